// The VST3 component state without JUCE, in every tree (under Wine in the Windows tree): a state
// reads back as the settings it was written from, and damaged states leave every value a value
// of its parameter. The release tree's tests/vst3 checks hold both to the JUCE VST3 byte for byte.
#include "ComponentState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace flintwick;

namespace
{
struct Setting
{
    const char* name;
    float material, decay, sensitivity;
};

// The last row lies outside the ranges on purpose, so these numbers must pass through heldValues
// before they are compared with anything read back.
const Setting settings[] {
    { "defaults", 0.5f, 250.0f, 0.5f },
    { "starts of the ranges", 0.0f, 10.0f, 0.0f },
    { "ends of the ranges", 1.0f, 1500.0f, 1.0f },
    { "values whose float is not their decimal", 0.3f, 28.5f, 0.7f },
    { "between the intervals", 0.123456f, 777.77f, 0.654321f },
    { "beyond the ranges", -3.0f, 1.0e9f, 2.0f },
};

ParameterValues heldValues (const Setting& s)
{
    return { materialRange.held (s.material), decayRange.held (s.decay), sensitivityRange.held (s.sensitivity) };
}

// Comparing bytes is stricter than ==: 0.0f and -0.0f differ here, and a value off by its last bit
// fails.
bool sameBits (const ParameterValues& a, const ParameterValues& b) { return std::memcmp (a.data(), b.data(), sizeof (a)) == 0; }
} // namespace

TEST (ComponentStates, ReadBackAsWritten)
{
    // The reader is given the settings in force before the load. The second start differs from the
    // defaults in every value and in bypass, so a setting left over from the start, rather than
    // taken from the state, shows up even for the "defaults" row.
    const presets::ComponentSettings starts[] { { defaultValues(), false }, { heldValues ({ "moved", 0.25f, 700.0f, 0.75f }), true } };

    for (const auto& s : settings)
    {
        for (const auto bypassed : { false, true })
        {
            for (const auto& start : starts)
            {
                SCOPED_TRACE (std::string (s.name) + (bypassed ? ", bypassed" : ", not bypassed")
                              + (start.bypassed ? ", from moved settings" : ""));
                const auto values = heldValues (s);
                const auto state = presets::componentState (values, bypassed);
                const auto read = presets::readComponentStateIfKnown (state.data(), state.size(), start);

                ASSERT_TRUE (read.has_value()) << "the reader tells the outcome of every state the writer writes";
                EXPECT_TRUE (sameBits (read->values, values)) << "a state reads back as the values it was written from, bit for bit";
                EXPECT_EQ (read->bypassed, bypassed) << "a state reads back as the bypass it was written with";
                EXPECT_EQ (presets::componentState (read->values, read->bypassed), state) << "what is read writes the same state again";
            }
        }
    }
}

TEST (ComponentStates, DamagedStatesLeaveEveryValueInItsRange)
{
    // Cut, with bits flipped, with markup inserted: whatever is read is a value each parameter can hold.
    std::uint64_t sequence = 0x2545f4914f6cdd1du;
    // A xorshift generator with a fixed seed, so a failing case number gives the same damage on
    // every run. The seed must not be zero, or the sequence would stay at zero, and below must not
    // be zero because it is a divisor.
    const auto next = [&] (std::size_t below)
    {
        sequence ^= sequence << 13;
        sequence ^= sequence >> 7;
        sequence ^= sequence << 17;
        return (std::size_t) (sequence % below);
    };
    const char* const inserts[] { "<", ">", "\"", "&", "<PARAM id=\"DECAY\" value=\"", "\xff\xfe", "1e39", "nan", "-inf" };

    for (int i = 0; i < 3000; ++i)
    {
        // The case number picks everything: i = 7 takes settings[1], not bypassed, and flips bits.
        auto state = presets::componentState (heldValues (settings[(std::size_t) i % std::size (settings)]), i % 2 == 0);

        // A cut keeps 0 to size - 1 bytes, so it always removes something and may leave an empty
        // state. The other branches make one to eight bit flips, or one insertion.
        if (i % 3 == 0)
            state.resize (next (state.size()));
        else if (i % 3 == 1)
            for (auto flips = 1 + next (8); flips-- > 0;)
                state[next (state.size())] ^= (std::uint8_t) (1u << next (8));
        else
        {
            const std::string text = inserts[next (std::size (inserts))];
            state.insert (state.begin() + (std::ptrdiff_t) next (state.size()), text.begin(), text.end());
        }

        // This reader returns settings directly, not an optional, so even an unreadable state
        // gives values to check.
        const auto read = presets::readComponentState (state.data(), state.size(), { defaultValues(), false });

        for (int p = 0; p < parameterCount; ++p)
        {
            const auto& range = *parameterRanges[p];
            const auto v = read.values[(std::size_t) p];
            // NaN fails both range comparisons, so it is caught too; the snap test rejects a value
            // that is in range but between steps.
            ASSERT_TRUE (v >= range.start && v <= range.end && range.snap (v) == v)
                << range.id << " holds " << v << " after damaged state " << i << ": not a value of its parameter";
        }
    }
}
