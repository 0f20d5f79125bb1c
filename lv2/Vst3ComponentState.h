#pragma once

#include "ComponentState.h"
#include "Vst3Identity.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** The DPF build's VST3 component state in the JUCE build's bytes (presets/ComponentState.h),
    for the VST3 wrapper through the macros that DistrhoPluginInfo.h sets. The values are the ones
    the processor holds, one per parameter, the bypass last. */
namespace flintwick::vst3
{
/** The component state for the values the processor holds (the bypass last). */
inline void writeComponentState (const float* values, std::uint32_t count, std::vector<std::uint8_t>& state)
{
    if (count != bypassIndex + 1)
        return;

    ParameterValues held {};
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i] = values[i];

    state = presets::componentState (held, values[bypassIndex] >= 0.5f);
}

/** A component state read into the values the processor holds (the bypass last), which start as
    the current ones. */
inline void readComponentState (const std::uint8_t* data, std::size_t size, float* values, std::uint32_t count)
{
    if (count != bypassIndex + 1)
        return;

    presets::ComponentSettings current {};
    for (std::size_t i = 0; i < current.values.size(); ++i)
        current.values[i] = values[i];
    current.bypassed = values[bypassIndex] >= 0.5f;

    const auto after = presets::readComponentState (data, size, current);

    for (std::size_t i = 0; i < after.values.size(); ++i)
        values[i] = after.values[i];
    values[bypassIndex] = after.bypassed ? 1.0f : 0.0f;
}
} // namespace flintwick::vst3
