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
};
