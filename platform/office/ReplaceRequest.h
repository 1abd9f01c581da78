#pragma once

#include <string>

// One replace-all as the bridge library carries it out: the search and its options, in the
// office's own terms. Strings are UTF-8.
struct ReplaceRequest
{
    std::string searchText;
    std::string replacementText; // taken literally unless regularExpression is set
    bool caseSensitive = false;
    bool wholeWords = false;
    bool regularExpression = false;
    bool similarity = false;
    bool backwards = false;

    // Whether the options (all but the two texts) are the same.
    bool sameOptions(const ReplaceRequest &other) const
    {
        return caseSensitive == other.caseSensitive && wholeWords == other.wholeWords &&
               regularExpression == other.regularExpression && similarity == other.similarity &&
               backwards == other.backwards;
    }
};
