#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace flintwick::test
{
/** The locales a host may run the plug-in and the programs in: "C", and two that write a decimal
    comma and group digits (scripts/deps.sh generates them). */
inline constexpr const char* hostLocales[] { "C", "de_DE.UTF-8", "fr_FR.UTF-8" };

/** The whole process in a locale for the scope, as a host that takes the user's locale puts it:
    the C locale (printf, strtod) and the global C++ locale (streams) both; "C" again after. */
class InLocale
{
public:
    explicit InLocale (const char* name)
    {
        if (std::setlocale (LC_ALL, name) == nullptr)
            throw std::runtime_error (std::string ("the locale ") + name + " is not installed (scripts/deps.sh generates it)");

        std::locale::global (std::locale (name));
    }

    ~InLocale()
    {
        std::locale::global (std::locale::classic());
        std::setlocale (LC_ALL, "C");
    }

    InLocale (const InLocale&) = delete;
    InLocale& operator= (const InLocale&) = delete;
};
} // namespace flintwick::test
