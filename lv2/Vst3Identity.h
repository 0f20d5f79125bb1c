#pragma once

#include "NumberText.h"
#include "ParameterRanges.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** What the DPF build's VST3 shows a host of its parameters, made equal to what the JUCE build's
    VST3 shows: their IDs, normalised values and texts as JUCE's parameters give them. The VST3
    wrapper calls these through the macros that DistrhoPluginInfo.h sets (its component state is
    Vst3ComponentState.h's). A parameter index is the table's (ParameterIndex), the bypass after it. */
namespace flintwick::vst3
{
inline constexpr std::uint32_t bypassIndex = parameterCount;

/** The parameter's VST3 ID: the table's parameters by their IDs, the bypass as 'byps'. */
constexpr std::uint32_t parameterId (std::uint32_t index) noexcept
{
    return index < (std::uint32_t) parameterCount ? vst3ParameterId (parameterRanges[index]->id) : vst3BypassParameterId;
}

/** The value the JUCE build's processor holds for a parameter it has not yet been given: the
    default mapped to 0..1 and back, not snapped. */
inline float freshValue (std::uint32_t index) noexcept
{
    const auto& r = *parameterRanges[index];
    return r.fromNormalised (r.normalisedFor (r.defaultValue));
}

/** The value the processor holds, and the engine reads, once the host sets the normalised value:
    the parameter keeps the host's value as a float, the bypass as it is. */
inline float valueForNormalised (std::uint32_t index, double normalised) noexcept
{
    const auto p = (float) normalised;
    return index < (std::uint32_t) parameterCount ? parameterRanges[index]->heldForNormalised (p) : p;
}

/** The normalised value a parameter reports for a value it holds. */
inline double normalisedForValue (std::uint32_t index, float value) noexcept
{
    return index < (std::uint32_t) parameterCount ? (double) parameterRanges[index]->normalisedFor (value) : (double) value;
}

/** A parameter's text for a normalised value: the snapped value with the interval's decimals and
    no unit ("250.0"), the bypass "On" or "Off". */
inline void valueText (std::uint32_t index, double normalised, char* text, std::size_t size)
{
    std::string t;

    if (index < (std::uint32_t) parameterCount)
    {
        const auto& r = *parameterRanges[index];
        t = numberText::format ("%.*f", r.decimals(), (double) r.snap (r.fromNormalised ((float) normalised)));
    }
    else
    {
        t = (float) normalised >= 0.5f ? "On" : "Off";
    }

    if (size == 0)
        return;

    const auto length = t.size() < size ? t.size() : size - 1;
    std::memcpy (text, t.data(), length);
    text[length] = 0;
}

namespace detail
{
inline bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

inline bool equalsIgnoringCase (const char* a, const char* b) noexcept
{
    for (; *a != 0 && *b != 0; ++a, ++b)
        if ((*a >= 'A' && *a <= 'Z' ? *a + ('a' - 'A') : *a) != *b)
            return false;
    return *a == *b;
}

/** The number a typed text starts with, as JUCE's String::getFloatValue reads it after a
    decimal comma has become a point: white space, a sign, "nan" or "inf", or digits with a point
    and an exponent; 0 for none. */
inline double leadingNumber (const char* text)
{
    while (isSpace (*text))
        ++text;

    std::string number;
    if (*text == '-' || *text == '+')
        number += *text++;

    if (equalsIgnoringCase (std::string (text, strnlen (text, 3)).c_str(), "nan"))
        return numberText::toDouble ("nan", nullptr);
    if (equalsIgnoringCase (std::string (text, strnlen (text, 3)).c_str(), "inf"))
        return numberText::toDouble ((number + "inf").c_str(), nullptr);

    bool point = false, digits = false;
    for (; isDigit (*text) || (*text == '.' && ! point); ++text)
    {
        point = point || *text == '.';
        digits = digits || isDigit (*text);
        number += *text;
    }

    if (! digits)
        return 0.0;

    if ((*text == 'e' || *text == 'E') && (isDigit (text[1]) || ((text[1] == '-' || text[1] == '+') && isDigit (text[2]))))
    {
        number += *text++;
        if (*text == '-' || *text == '+')
            number += *text++;
        while (isDigit (*text))
            number += *text++;
    }

    return numberText::toDouble (number.c_str(), nullptr);
}

/** What JUCE's String::getIntValue reads from the text's start: whether it is a number other than 0. */
inline bool leadingIntegerIsNonZero (const char* text) noexcept
{
    while (isSpace (*text))
        ++text;
    if (*text == '-' || *text == '+')
        ++text;
    for (; isDigit (*text); ++text)
        if (*text != '0')
            return true;
    return false;
}
} // namespace detail

/** The normalised value a typed text stands for: a parameter's number with a decimal point or
    comma, snapped; the bypass's "on", "yes", "true", "off", "no", "false" in any case, or a number. */
inline double normalisedForText (std::uint32_t index, const char* text)
{
    if (index < (std::uint32_t) parameterCount)
    {
        std::string typed (text);
        for (auto& c : typed)
            if (c == ',')
                c = '.';
        return (double) parameterRanges[index]->normalisedFor ((float) detail::leadingNumber (typed.c_str()));
    }

    for (const auto* on : { "on", "yes", "true" })
        if (detail::equalsIgnoringCase (text, on))
            return 1.0;
    for (const auto* off : { "off", "no", "false" })
        if (detail::equalsIgnoringCase (text, off))
            return 0.0;
    return detail::leadingIntegerIsNonZero (text) ? 1.0 : 0.0;
}
} // namespace flintwick::vst3
