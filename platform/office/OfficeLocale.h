#pragma once

#include <string>
#include <vector>

// The locale an office runs in. The office turns file names into text by its character type
// (LC_CTYPE): under the C locale a path with any non-ASCII character cannot be opened ("type
// detection failed"). A desktop session started without a locale, or a program launched from a
// service or over ssh, has just that, so an office always gets a UTF-8 character type, and the
// rest of the user's locale (messages, numbers, dates, sorting) is kept as it is.
class OfficeLocale
{
public:
    // The changes to environment ("NAME=value", as environ holds it) that give an office a UTF-8
    // character type: none when it has one already. "NAME=" with no value means NAME is removed.
    static std::vector<std::string> settingsFor(const std::vector<std::string> &environment);

    // Whether the locale name gives a UTF-8 character type on this machine (it exists and its
    // code set is UTF-8); "" is the C locale.
    static bool hasUtf8CharacterType(const std::string &localeName);
};
