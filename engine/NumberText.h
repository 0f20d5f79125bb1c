#pragma once

#include <string>

/** Numbers as text the same way whatever locale the process or the calling thread is in: what
    printf writes and strtod reads under the "C" locale, with a decimal point and no grouping.
    A host may set any locale (a Qt host takes the user's, which may write a decimal comma),
    while saved states, presets, options and reports must read back everywhere. Free of JUCE. */
namespace flintwick::numberText
{
/** printf's text for the format and arguments under the "C" locale. */
[[nodiscard]] std::string format (const char* formatText, ...) __attribute__ ((format (printf, 1, 2)));

/** strtod and strtof under the "C" locale: the same grammar, the same values, the same end. */
[[nodiscard]] double toDouble (const char* text, char** end) noexcept;
[[nodiscard]] float toFloat (const char* text, char** end) noexcept;

/** A parameter value's text in a saved state, as JUCE writes a number into a value tree's XML
    under the "C" locale: from 1e-5 to 1e6 to 16 significant digits without the zeros that end
    them, one decimal kept ("1500.0", "0.2999999821186066"), the rest with an exponent
    ("1.0e-7"). Every format's state writer takes its numbers from here. */
[[nodiscard]] std::string stateValue (double value);
} // namespace flintwick::numberText
