#pragma once

#include "ComponentState.h"
#include "Vst3Identity.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/** The DPF build's VST3 component state in the JUCE build's bytes (presets/ComponentState.h),
    for the VST3 wrapper through the macros that DistrhoPluginInfo.h sets. The values are the ones
    the processor holds, one per parameter, the bypass last. */
namespace flintwick::vst3
{
/** What the component keeps of its state between a host's calls, as the JUCE build's processor
    keeps its value tree: the document its last load left, written back as that build writes
    it, and each parameter's marks (presets::ParameterMarks). A value's change is marked on
    whichever thread changes it, the audio thread too (atomics, no lock, no allocation); the
    state is written and read on the host's main thread. */
class KeptComponentState
{
public:
    /** A parameter's value changed: a host's or the editor's setting. */
    void valueChanged (std::uint32_t index) noexcept
    {
        if (index < (std::uint32_t) parameterCount)
        {
            set[index].store (true, std::memory_order_relaxed);
            moved[index].store (true, std::memory_order_release);
        }
    }

    /** The component state for the values the processor holds (the bypass last). */
    void write (const float* values, std::uint32_t count, std::vector<std::uint8_t>& state)
    {
        if (count != bypassIndex + 1)
            return;

        ParameterValues held {};
        std::array<bool, parameterCount> movedNow {};

        for (std::size_t i = 0; i < held.size(); ++i)
        {
            held[i] = values[i];
            movedNow[i] = moved[i].exchange (false, std::memory_order_acq_rel); // written into the tree now
        }

        const auto bypassed = values[bypassIndex] >= 0.5f;
        state =
            document.has_value() ? presets::componentState (*document, held, movedNow, bypassed) : presets::componentState (held, bypassed);
    }

    /** A component state read into the values the processor holds (the bypass last), which start
        as the current ones. A state whose outcome cannot be told, or a block the processor
        ignores, leaves the document as it was. */
    void read (const std::uint8_t* data, std::size_t size, float* values, std::uint32_t count)
    {
        if (count != bypassIndex + 1)
            return;

        presets::ComponentSettings current {};
        presets::ParameterMarks marks;

        for (std::size_t i = 0; i < current.values.size(); ++i)
        {
            current.values[i] = values[i];
            marks.set[i] = set[i].load (std::memory_order_relaxed);
            marks.moved[i] = moved[i].load (std::memory_order_acquire);
        }
        current.bypassed = values[bypassIndex] >= 0.5f;

        auto load = presets::loadComponentState (data, size, current, marks);

        if (! load.has_value())
            return;

        if (load->document.has_value())
        {
            document = std::move (load->document);

            for (std::size_t i = 0; i < current.values.size(); ++i)
            {
                if (marks.moved[i])
                    moved[i].store (false, std::memory_order_release); // written into the loaded tree
                set[i].store (load->marks.set[i], std::memory_order_relaxed);
            }
        }

        for (std::size_t i = 0; i < load->settings.values.size(); ++i)
            values[i] = load->settings.values[i];
        values[bypassIndex] = load->settings.bypassed ? 1.0f : 0.0f;
    }

private:
    std::optional<presets::StateDocument> document;
    std::array<std::atomic<bool>, parameterCount> moved {}, set {};
};
} // namespace flintwick::vst3
