#include "NumberText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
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

namespace
{
/** A printed number without the zeros JUCE leaves out: those ending the decimals (one decimal
    is kept), and in the exponent its plus sign, its leading zeros, and all of it when it is 0. */
std::string shortened (const std::string& printed)
{
    const auto e = printed.find_first_of ("eE");
    auto mantissa = printed.substr (0, e);
    auto exponent = e == std::string::npos ? std::string() : printed.substr (e + 1);

    if (const auto point = mantissa.find ('.'); point != std::string::npos)
        mantissa.erase (std::max (mantissa.find_last_not_of ('0') + 1, point + 2));

    if (exponent.empty())
        return mantissa;

    const auto negative = exponent[0] == '-';
    const auto digits = exponent.find_first_not_of ("+-0");

    if (digits == std::string::npos)
        return mantissa;

    return mantissa + printed[e] + (negative ? "-" : "") + exponent.substr (digits);
}
} // namespace

std::string stateValue (double value)
{
    const auto magnitude = std::abs (value);

    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortened (format ("%.15e", value));

    if (value == std::trunc (value))
        return format ("%.1f", value);

    // As many decimals as give 16 significant digits at the number's magnitude.
    const auto decimals = magnitude < 1.0e-4   ? 20
                          : magnitude < 1.0e-3 ? 19
                          : magnitude < 1.0e-2 ? 18
                          : magnitude < 1.0e-1 ? 17
                          : magnitude < 1.0    ? 16
                          : magnitude < 1.0e1  ? 15
                          : magnitude < 1.0e2  ? 14
                          : magnitude < 1.0e3  ? 13
                          : magnitude < 1.0e4  ? 12
                          : magnitude < 1.0e5  ? 11
                                               : 10;

    return shortened (format ("%.*f", decimals, value));
}
} // namespace flintwick::numberText
