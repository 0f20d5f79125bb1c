#pragma once

#include "NumberText.h"
#include "PortableMath.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

/** The plug-in's parameters as plain numbers, free of JUCE: IDs, names, ranges, intervals, skews,
    defaults, short names, units, descriptions and hints written here once. The VST3 build
    makes its JUCE parameters from this table; the DPF build makes its LV2 control ports and
    CLAP parameters from it and holds each value exactly as the VST3 parameter holds the same
    value. */
namespace flintwick
{
struct ParameterRange
{
    const char* id;     // saved in the state; the VST3 parameter's ID
    const char* name;   // what hosts show
    const char* symbol; // the LV2 control port's symbol: never changes once released
    float start, end, interval, skew, defaultValue;
    const char* shortName;   // where a host has little room
    const char* unit;        // of the plain value, or empty
    const char* description; // a host's tooltip
    bool logarithmic;        // a generic control spends most of its travel on the low values
    const char* optionHelp;  // the renderer's --help for its option: {range} and {default} stand for the numbers

    /** A value in the parameter's units to the host's 0..1, as the VST3 parameter maps it. The
        skew's pow, exp and log are the engine's own (PortableMath.h): the bits the VST3
        parameter computes with glibc's, on every system. */
    [[nodiscard]] float toNormalised (float v) const noexcept
    {
        const auto proportion = clamp01 ((v - start) / (end - start));
        return skew == 1.0f ? proportion : portable::powf (proportion, skew);
    }

    /** The host's 0..1 to a value in the parameter's units, before snapping. */
    [[nodiscard]] float fromNormalised (float proportion) const noexcept
    {
        proportion = clamp01 (proportion);

        if (skew != 1.0f && proportion > 0.0f)
            proportion = portable::expf (portable::logf (proportion) / skew);

        return start + (end - start) * proportion;
    }

    /** A value snapped to the interval, counted from the start, and kept inside the range. */
    [[nodiscard]] float snap (float v) const noexcept
    {
        if (interval > 0.0f)
            v = start + interval * std::floor ((v - start) / interval + 0.5f);

        return (v <= start || end <= start || std::isnan (v)) ? start : (v >= end ? end : v);
    }

    /** The host's 0..1 for a value, as the VST3 parameter gives it (from its text, say): the
        value snapped, then mapped. */
    [[nodiscard]] float normalisedFor (float v) const noexcept { return toNormalised (snap (v)); }

    /** The value the VST3 processor holds, and its engine reads, once a host sets the parameter
        to the 0..1 value p: the parameter keeps p as a snapped value in its units, reports it
        as 0..1 again, and the processor's value state reads that back in its units, snapped. */
    [[nodiscard]] float heldForNormalised (float p) const noexcept
    {
        return snap (fromNormalised (toNormalised (snap (fromNormalised (p)))));
    }

    /** How many decimals the parameter's text shows: as many as its interval has (0.1: one),
        as JUCE's parameters show their values. */
    [[nodiscard]] int decimals() const noexcept
    {
        int places = 0;
        for (auto step = (double) interval; places < 9 && step > 0.0 && step < 0.999; step *= 10.0)
            ++places;
        return places;
    }

    /** The parameter's own text for a value in its units, as both editors show it: the value
        with its decimals, then the unit ("250.0 ms", "0.5000"), with a decimal point in every
        locale. */
    [[nodiscard]] std::string text (float v) const
    {
        return numberText::format ("%.*f%s%s", decimals(), (double) v, *unit != 0 ? " " : "", unit);
    }

    /** The value the engine reads once a host sets the parameter to v, in every format: the DPF
        build reads its LV2 control ports and CLAP parameters through this, the renderer's
        analysis and the fuzzers take the engine's values from it, and the tests check it
        against what the VST3 processor holds. A value that is no number reads as the start. */
    [[nodiscard]] float held (float v) const noexcept { return heldForNormalised (normalisedFor (v)); }

private:
    static float clamp01 (float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
};

/** Where each parameter sits: in the table, in every format's order and in a preset's values. */
enum ParameterIndex : int
{
    materialIndex,
    decayIndex,
    sensitivityIndex,
    parameterCount
};

// One parameter a row, its fields in the struct's order. Decay is logarithmic, as the editor's
// knob: most of a generic control's travel goes to short times.
// clang-format off
inline constexpr ParameterRange materialRange { "MATERIAL", "Material", "material", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f,
    "Mat", "", "The tap's character: noise, body and ping blended and tuned, 0 to 1", false,
    "{range} (noise, body, ping); the plug-in's default is {default}" };
inline constexpr ParameterRange decayRange { "DECAY", "Decay", "decay", 10.0f, 1500.0f, 0.1f, 0.35f, 250.0f,
    "Dec", "ms", "How long a tap rings, in milliseconds", true,
    "{range} milliseconds; default {default}" };
inline constexpr ParameterRange sensitivityRange { "SENSITIVITY", "Sensitivity", "sensitivity", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f,
    "Sens", "", "How easily onsets are detected, 0 to 1", false,
    "{range}; default {default}" };
// clang-format on

/** In the processor's parameter order, which is ParameterIndex's. */
inline constexpr const ParameterRange* parameterRanges[] { &materialRange, &decayRange, &sensitivityRange };
static_assert (std::size (parameterRanges) == parameterCount, "a row for every parameter index");

/** One value for each parameter, in the table's order and the parameters' own units. */
using ParameterValues = std::array<float, parameterCount>;

/** Every parameter at its default. */
constexpr ParameterValues defaultValues() noexcept
{
    ParameterValues values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = parameterRanges[i]->defaultValue;
    return values;
}

/** The index of the parameter whose ID is id, or parameterCount for none. */
constexpr int parameterIndexOf (const char* id) noexcept
{
    for (int i = 0; i < parameterCount; ++i)
    {
        auto a = parameterRanges[i]->id;
        auto b = id;
        while (*a != 0 && *a == *b)
            ++a, ++b;
        if (*a == *b)
            return i;
    }
    return parameterCount;
}

/** The VST3 parameter ID hosts know a parameter by, made from its ID as JUCE's VST3 client makes
    it (String::hashCode over the characters, in the form Studio One accepts): automation and host
    controllers saved with one VST3 build find the parameter in every other. */
constexpr std::uint32_t vst3ParameterId (const char* id) noexcept
{
    std::uint32_t hash = 0;
    for (; *id != 0; ++id)
        hash = 31u * hash + (std::uint32_t) (unsigned char) *id;
    return hash & 0x7fffffffu;
}

/** The VST3 parameter ID of the bypass JUCE's VST3 client adds: 'byps'. */
inline constexpr std::uint32_t vst3BypassParameterId = 0x62797073u;

static_assert (parameterIndexOf ("MATERIAL") == materialIndex && parameterIndexOf ("DECAY") == decayIndex
                   && parameterIndexOf ("SENSITIVITY") == sensitivityIndex,
               "each named index is its row's place in the table");
} // namespace flintwick
