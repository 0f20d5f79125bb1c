#include "NumberText.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <string>
#else
#include <locale.h>
#endif

namespace flintwick::numberText
{
namespace
{
#ifdef _WIN32
/** The calling thread in the "C" locale for numbers for the scope, then back in the one it was
    in: Windows' C library has a locale per thread once the thread asks for one, and no
    printf or strtod that takes a locale of its own. */
struct InCLocale
{
    InCLocale() : mode (_configthreadlocale (_ENABLE_PER_THREAD_LOCALE)), previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        std::setlocale (LC_NUMERIC, "C");
    }

    ~InCLocale()
    {
        std::setlocale (LC_NUMERIC, previous.c_str());
        _configthreadlocale (mode);
    }

    InCLocale (const InCLocale&) = delete;
    InCLocale& operator= (const InCLocale&) = delete;

    int mode;
    std::string previous;
};
#else
/** The "C" locale as an object of its own, made once and never changed: the functions taking a
    locale use it without touching the process's or the thread's. */
locale_t cLocale() noexcept
{
    static const locale_t locale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    return locale;
}

/** The calling thread in the "C" locale for the scope, then back in the one it was in: printf
    has no form that takes a locale. */
struct InCLocale
{
    InCLocale() noexcept : previous (uselocale (cLocale())) {}
    ~InCLocale() { uselocale (previous); }
    InCLocale (const InCLocale&) = delete;
    InCLocale& operator= (const InCLocale&) = delete;

    locale_t previous;
};
#endif
} // namespace

std::string format (const char* formatText, ...)
{
    const InCLocale inC;
    std::va_list args;

    va_start (args, formatText);
    char small[128];
    const auto length = std::vsnprintf (small, sizeof (small), formatText, args);
    va_end (args);

    if (length < 0)
        return {};

    if ((std::size_t) length < sizeof (small))
        return std::string (small, (std::size_t) length);

    std::string text ((std::size_t) length + 1, '\0');
    va_start (args, formatText);
    std::vsnprintf (text.data(), text.size(), formatText, args);
    va_end (args);
    text.resize ((std::size_t) length);
    return text;
}

#ifdef _WIN32
double toDouble (const char* text, char** end) noexcept
{
    const InCLocale inC;
    return std::strtod (text, end);
}

float toFloat (const char* text, char** end) noexcept
{
    const InCLocale inC;
    return std::strtof (text, end);
}
#else
double toDouble (const char* text, char** end) noexcept { return strtod_l (text, end, cLocale()); }

float toFloat (const char* text, char** end) noexcept { return strtof_l (text, end, cLocale()); }
#endif
} // namespace flintwick::numberText
