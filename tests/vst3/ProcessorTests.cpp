/*
 * Checks what the processor reports to a host and what it stores: its fixed answers, bus layouts,
 * parameters and the engine state around prepareToPlay. Expected values come from the shared
 * facts, from flintwick::parameterRanges and from tables in the tests. Parameter tests send a
 * value in through the parameter and read back the raw float that the processor holds. Engine
 * tests reach into the engine directly, overwrite its state and look at what preparing changes.
 */
#include "PluginFacts.h"
#include "TestHelpers.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace flintwick::test;

//==============================================================================
TEST (Processor, GivesTheFixedAnswers)
{
    FlintwickAudioProcessor p;
    flintwick::test::facts::expectFixedAnswers (p);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // Index 3 is outside the single program, so the call must leave the current program at 0.
    // Renaming is likewise ignored.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.changeProgramName (0, "Mine");
    EXPECT_EQ (p.getProgramName (0), "");
}

TEST (Processor, DefaultLayoutIsStereoInAndOut)
{
    FlintwickAudioProcessor p;

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    // The bus count is fixed in both directions: no input can be added and no output removed.
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    FlintwickAudioProcessor p;

    for (const auto& layout : flintwick::test::facts::layouts())
    {
        SCOPED_TRACE (layout.name);
        // Asks about a layout without applying it, so one processor can serve the whole table.
        EXPECT_EQ (p.checkBusesLayoutSupported (flintwick::test::facts::busesLayout (layout)), layout.accepted);
    }
}

//==============================================================================
TEST (Parameters, AreTheThreeOfTheLayoutInOrder)
{
    FlintwickAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& e = flintwick::test::facts::parameters[i];
        SCOPED_TRACE (e.id);

        // The range members checked below belong to this class; another parameter type would give
        // null and stop the test.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isDiscrete());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->range.start, e.start);
        EXPECT_EQ (param->range.end, e.end);
        EXPECT_EQ (param->range.interval, e.interval);
        EXPECT_EQ (param->range.skew, e.skew);
        EXPECT_FALSE (param->range.symmetricSkew);
        // AudioParameterFloat makes getDefaultValue private, so it is called through the base
        // class. It returns a 0..1 value, which is checked both as it is and converted to plain
        // units.
        auto* base = static_cast<juce::AudioProcessorParameter*> (param);
        EXPECT_NEAR (param->convertFrom0to1 (base->getDefaultValue()), e.defaultValue, 1.0e-4);
        EXPECT_NEAR (base->getDefaultValue(), e.normalisedDefault, 1.0e-4);
        EXPECT_NEAR (p.apvts.getRawParameterValue (e.id)->load(), e.defaultValue, 1.0e-4);
    }

    // Compares addresses, not values: the processor's cached pointers must refer to the same
    // atomics that the parameter tree updates, or a change would never reach them.
    EXPECT_EQ (p.materialParam, p.apvts.getRawParameterValue ("MATERIAL"));
    EXPECT_EQ (p.decayParam, p.apvts.getRawParameterValue ("DECAY"));
    EXPECT_EQ (p.sensitivityParam, p.apvts.getRawParameterValue ("SENSITIVITY"));
}

TEST (Parameters, DecayFollowsItsSkewedMapping)
{
    FlintwickAudioProcessor p;
    auto* decay = p.apvts.getParameter ("DECAY");

    // The skew gives more of the travel to short decays: halfway is 215.6, where a straight line
    // from 10 to 1500 would give 755. The values are already rounded to the 0.1 interval.
    const std::pair<float, float> points[] { { 0.0f, 10.0f }, { 0.25f, 38.4f }, { 0.5f, 215.6f }, { 0.75f, 665.0f }, { 1.0f, 1500.0f } };

    for (auto [normalised, ms] : points)
    {
        SCOPED_TRACE (normalised);
        decay->setValueNotifyingHost (normalised);
        EXPECT_NEAR (rawValue (p, "DECAY"), ms, 1.0e-3);
    }
}

TEST (Parameters, SnapToTheirIntervalAndClampToTheirRange)
{
    struct Case
    {
        const char* id;
        float given, stored;
    };

    // DECAY moves in steps of 0.1 and the other two in steps of 0.0001. So 250.04 falls back to
    // 250.0 and 250.06 goes up to 250.1, while 5 and 2000 end at the limits 10 and 1500.
    const Case cases[] {
        { "DECAY", 250.04f, 250.0f }, { "DECAY", 250.06f, 250.1f }, { "DECAY", 5.0f, 10.0f },          { "DECAY", 2000.0f, 1500.0f },
        { "MATERIAL", -0.5f, 0.0f },  { "MATERIAL", 1.5f, 1.0f },   { "MATERIAL", 0.12344f, 0.1234f }, { "SENSITIVITY", 0.98765f, 0.9877f },
    };

    FlintwickAudioProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.given));
        setParameter (p, c.id, c.given);
        EXPECT_NEAR (rawValue (p, c.id), c.stored, 1.0e-4);

        // The value the other formats, the tools and the fuzzers take as the one the processor
        // holds, exactly.
        for (const auto* range : flintwick::parameterRanges)
        {
            if (juce::String (range->id) == c.id)
            {
                // Exact equality, unlike the tolerance above: the table has to give the very same
                // float, not just a close one.
                EXPECT_EQ (rawValue (p, c.id), range->held (c.given));
            }
        }
    }
}

// The LV2 and CLAP plug-in reads a plain value through the JUCE-free table, and the renderer and
// the fuzzers take the engine's values from it: for every plain or 0..1 value a host can send it
// must give the float the VST3 processor holds once a host sets the parameter to that value, and
// the table's ranges must be the parameters'.
TEST (Parameters, TheTableHoldsWhatTheProcessorHolds)
{
    FlintwickAudioProcessor p;
    // The fixed seed repeats the same values in every run, so a mismatch can be reproduced.
    juce::Random random (17);

    for (const auto* range : flintwick::parameterRanges)
    {
        SCOPED_TRACE (range->id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter (range->id));
        ASSERT_NE (parameter, nullptr);
        // The table repeats the limits, interval and skew apart from the parameter, so the two are
        // compared before any conversion is tried.
        const auto& r = parameter->getNormalisableRange();
        EXPECT_EQ (parameter->getName (100), range->name);
        EXPECT_EQ (r.start, range->start);
        EXPECT_EQ (r.end, range->end);
        EXPECT_EQ (r.interval, range->interval);
        EXPECT_EQ (r.skew, range->skew);
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*parameter).getDefaultValue(), r.convertTo0to1 (range->defaultValue));

        // Values on the interval's grid and half-way between, the ends, beyond them, and random ones.
        std::vector<float> values { range->start,
                                    range->end,
                                    range->start - 1.0f,
                                    range->end + 1.0f,
                                    range->defaultValue,
                                    123.45f,
                                    250.05f,
                                    std::numeric_limits<float>::quiet_NaN() };
        // Walks the range in 997 steps. Each step adds the value itself and a point half an
        // interval above its snapped value, where the rounding direction could differ between the
        // two implementations.
        for (float v = range->start; v <= range->end; v += (range->end - range->start) / 997.0f)
            values.insert (values.end(), { v, range->snap (v) + range->interval / 2.0f });
        for (int i = 0; i < 20000; ++i)
            values.push_back (range->start + (range->end - range->start) * random.nextFloat());

        for (const auto v : values)
        {
            // A host converts a plain value to 0..1 through the parameter (which snaps it first).
            if (std::isnan (v))
            {
                // NaN is checked against the table alone, which answers with the start of the
                // range, and is not sent to the parameter.
                EXPECT_EQ (range->held (v), range->start);
                continue;
            }

            // The plain value takes the host's route to 0..1 and back, and the result must match
            // the table exactly. For a range of 0 to 1, the fixed value 123.45 tests clamping.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
            ASSERT_EQ (range->held (v), rawValue (p, range->id)) << "value " << v;
        }

        // 0..1 values as a host sends them: a fine grid, the ends, and random ones.
        std::vector<float> proportions { 0.0f, 1.0f, std::nextafter (0.0f, 1.0f), std::nextafter (1.0f, 0.0f) };
        // Counts to 10000 inclusive, so the grid has 10001 points and contains both ends.
        for (int i = 0; i <= 10000; ++i)
            proportions.push_back ((float) i / 10000.0f);
        for (int i = 0; i < 20000; ++i)
            proportions.push_back (random.nextFloat());

        for (const auto q : proportions)
        {
            // Sent as it is, without the snapping done for plain values, so this compares the
            // table's separate path for normalised input.
            parameter->setValueNotifyingHost (q);
            ASSERT_EQ (range->heldForNormalised (q), rawValue (p, range->id)) << "normalised " << q;
        }
    }
}

TEST (Parameters, HostTextShowsTheIntervalsDecimals)
{
    FlintwickAudioProcessor p;
    const auto& params = p.getParameters();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (params[i]->getCurrentValueAsText(), flintwick::test::facts::parameters[i].defaultText);

    // Typed text is read as a number.
    auto* decay = p.apvts.getParameter ("DECAY");
    // getValueForText returns a 0..1 value, so it is converted back to milliseconds before the
    // comparison.
    EXPECT_NEAR (decay->convertFrom0to1 (decay->getValueForText ("700")), 700.0f, 1.0e-3);
}

//==============================================================================
TEST (EngineState, StartsAtItsDeclaredValues)
{
    FlintwickAudioProcessor p;
    // A reference into the processor, so later changes to the engine show through it.
    auto& e = engine (p);

    EXPECT_EQ (e.detector.envelope, 0.0f);
    EXPECT_EQ (e.timing.attackCoeff, 0.0f);
    EXPECT_EQ (e.timing.releaseCoeff, 0.0f);
    EXPECT_TRUE (e.detector.armed);
    // Holds the value for 44100 Hz before any prepare call, 0.02 * 44100 = 882, while the two
    // coefficients above are still 0.
    EXPECT_EQ (e.timing.holdOffSamples, 882);
    EXPECT_EQ (e.detector.samplesSinceTrigger, 0);
    EXPECT_EQ (e.sampleRate, 44100.0);
    EXPECT_EQ (e.stealIndex, 0);
    EXPECT_EQ (e.noiseSeed, 0x9E3779B9u);

    for (int i = 0; i < flintwick::numVoices; ++i)
    {
        const auto v = e.voice (i);
        EXPECT_FALSE (v.active);
        EXPECT_EQ (v.velocity, 1.0f);
        EXPECT_EQ (v.rngState, 1u);
        EXPECT_EQ (v.amplitude, 0.0f);
        EXPECT_EQ (v.bodyFilter.k, 0.0f);
    }
}

TEST (EngineState, PrepareDerivesTheRateDependentValues)
{
    struct Case
    {
        double rate;
        float attack, release;
        int holdOff;
    };

    // The hold-off is 20 ms: 0.02 * 48000 = 960, and at 49 Hz the 0.98 samples come out as 1. The
    // coefficients fit exp (-1 / (rate * t)), with t = 0.0005 s for attack and 0.06 s for release.
    const Case cases[] {
        { 44100.0, 0.9556615f, 0.99962217f, 882 },
        { 48000.0, 0.9591895f, 0.99965286f, 960 },
        { 96000.0, 0.97938216f, 0.99982643f, 1920 },
        { 49.0, 1.8779957e-18f, 0.7116735f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        FlintwickAudioProcessor p;
        auto& e = engine (p);
        // The state is dirtied first, so the checks after prepareToPlay show a real reset and not
        // values left from construction.
        e.detector.envelope = 0.7f;
        e.detector.armed = false;
        e.noiseSeed = 42;
        // This is a copy. The changes reach the engine only through the setVoice call below.
        auto sounding = e.voice (3);
        sounding.active = true;
        sounding.amplitude = 0.5f;
        sounding.phase = 1.0f;
        sounding.noiseFilter.ic1eq = 0.25f;
        sounding.bodyFilter.ic2eq = 0.25f;
        sounding.decayCoeff = 0.9f;
        e.setVoice (3, sounding);

        p.prepareToPlay (c.rate, 512);

        EXPECT_EQ (e.sampleRate, c.rate);
        EXPECT_FLOAT_EQ (e.timing.attackCoeff, c.attack);
        EXPECT_FLOAT_EQ (e.timing.releaseCoeff, c.release);
        EXPECT_EQ (e.timing.holdOffSamples, c.holdOff);
        // Starts at the full hold-off, as if the last hit were long past, so a hit in the first
        // block is not held back.
        EXPECT_EQ (e.detector.samplesSinceTrigger, c.holdOff);
        EXPECT_EQ (e.detector.envelope, 0.0f);
        EXPECT_TRUE (e.detector.armed);
        EXPECT_EQ (e.noiseSeed, 0x9E3779B9u);

        const auto v = e.voice (3);
        EXPECT_FALSE (v.active);
        EXPECT_EQ (v.amplitude, 0.0f);
        EXPECT_EQ (v.phase, 0.0f);
        EXPECT_EQ (v.noiseFilter.ic1eq, 0.0f);
        EXPECT_EQ (v.bodyFilter.ic2eq, 0.0f);
        EXPECT_EQ (v.decayCoeff, 0.9f) << "fields a voice start rewrites are left alone";
    }
}

TEST (EngineState, StealIndexSurvivesPrepareAndRelease)
{
    FlintwickAudioProcessor p;
    auto& e = engine (p);
    // An arbitrary value that differs from the starting 0. Unlike the envelope or the noise seed,
    // it has to come through a release and two prepare calls at different rates.
    e.stealIndex = 9;
    p.prepareToPlay (48000.0, 256);
    p.releaseResources();
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (e.stealIndex, 9);
}
