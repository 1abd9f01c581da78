#include "platform/office/OfficeLocale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

// Every category LC_ALL stands for but the character type.
constexpr const char *otherCategories[] = {
    "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC",   "LC_TIME",        "LC_MESSAGES",      "LC_PAPER",
    "LC_NAME",    "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

std::string valueOf(const std::vector<std::string> &environment, const std::string &name)
{
    const std::string prefix = name + "=";
    for (const std::string &entry : environment)
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
    return {};
}

// The C library's order: a set LC_ALL wins, then the category's own variable, then LANG; an empty
// value counts as unset.
std::string characterTypeOf(const std::vector<std::string> &environment)
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string value = valueOf(environment, name);
        if (!value.empty())
            return value;
    }
    return {};
}

// The UTF-8 form of the user's own language where the machine has it (de_DE.ISO-8859-1 becomes
// de_DE.UTF-8), else the C library's UTF-8 locale.
std::string utf8CharacterType(const std::string &current)
{
    std::vector<std::string> candidates;
    const std::string language = current.substr(0, current.find_first_of(".@"));
    if (!language.empty() && language != "C" && language != "POSIX") {
        const std::size_t modifier = current.find('@');
        const std::string suffix = modifier == std::string::npos ? "" : current.substr(modifier);
        candidates.push_back(language + ".UTF-8" + suffix);
        candidates.push_back(language + ".UTF-8");
    }
    candidates.insert(candidates.end(), {"C.UTF-8", "C.utf8", "en_US.UTF-8"});
    for (const std::string &candidate : candidates)
        if (OfficeLocale::hasUtf8CharacterType(candidate))
            return candidate;
    return "C.UTF-8"; // none found: still the name every current C library knows
}

} // namespace

bool OfficeLocale::hasUtf8CharacterType(const std::string &localeName)
{
    locale_t locale = newlocale(LC_CTYPE_MASK, localeName.c_str(), locale_t(nullptr));
    if (locale == locale_t(nullptr))
        return false;
    const char *codeSet = nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeSet && (std::strcmp(codeSet, "UTF-8") == 0);
    freelocale(locale);
    return utf8;
}

std::vector<std::string> OfficeLocale::settingsFor(const std::vector<std::string> &environment)
{
    const std::string current = characterTypeOf(environment);
    // An unset or empty value is the C locale; newlocale would read it as "from the environment".
    if (!current.empty() && hasUtf8CharacterType(current))
        return {};
    std::vector<std::string> settings{"LC_CTYPE=" + utf8CharacterType(current)};
    const std::string all = valueOf(environment, "LC_ALL");
    if (!all.empty()) {
        // LC_ALL would override the character type: it goes, and every other category keeps the
        // value it gave.
        settings.push_back("LC_ALL=");
        for (const char *category : otherCategories)
            settings.push_back(std::string(category) + "=" + all);
    }
    return settings;
}
