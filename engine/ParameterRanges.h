#pragma once

#include <cmath>

/** The three parameters as plain numbers, free of JUCE: IDs, names, ranges, intervals, skews
    and defaults written here once. The VST3 build makes its JUCE parameters from this table;
    the LV2 build makes its control ports from it and holds each port's value exactly as the
    VST3 parameter holds the same value. */
namespace flintwick
{
struct ParameterRange
{
    const char* id;     // saved in the state; the VST3 parameter's ID
    const char* name;   // what hosts show
    const char* symbol; // the LV2 control port's symbol: never changes once released
    float start, end, interval, skew, defaultValue;

    /** A value in the parameter's units to the host's 0..1, as the VST3 parameter maps it. */
    [[nodiscard]] float toNormalised (float v) const noexcept
    {
        const auto proportion = clamp01 ((v - start) / (end - start));
        return skew == 1.0f ? proportion : std::pow (proportion, skew);
    }

    /** The host's 0..1 to a value in the parameter's units, before snapping. */
    [[nodiscard]] float fromNormalised (float proportion) const noexcept
    {
        proportion = clamp01 (proportion);

        if (skew != 1.0f && proportion > 0.0f)
            proportion = std::exp (std::log (proportion) / skew);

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

    /** The value the engine reads once a host sets the parameter to v. The LV2 build reads its
        control ports through this, so that the same setting reaches the engine as the same
        float in both formats. A value that is no number reads as the start. */
    [[nodiscard]] float held (float v) const noexcept { return heldForNormalised (normalisedFor (v)); }

private:
    static float clamp01 (float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
};

inline constexpr ParameterRange materialRange { "MATERIAL", "Material", "material", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f };
inline constexpr ParameterRange decayRange { "DECAY", "Decay", "decay", 10.0f, 1500.0f, 0.1f, 0.35f, 250.0f };
inline constexpr ParameterRange sensitivityRange { "SENSITIVITY", "Sensitivity", "sensitivity", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f };

/** In the processor's parameter order. */
inline constexpr const ParameterRange* parameterRanges[] { &materialRange, &decayRange, &sensitivityRange };
} // namespace flintwick
