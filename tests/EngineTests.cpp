/*
 * Checks the tap engine against worked numbers, and its vector kernels against a plain direct
 * form. A test drives the engine either with input, whose envelope must reach the threshold to
 * start a tap, or by calling startVoice by hand and feeding silence, so that the output is the
 * taps alone. engine (p) gives access to the live state of the processor: what is read through e
 * after a frame is current, and what is written counts from the next frame.
 */
#include "LaneTargets.h"
#include "ReferenceEngine.h"
#include "TestHelpers.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

using namespace flintwick::test;
using Block = ProcessorTestAccess::BlockValues;

namespace
{
// With these values the threshold is 0.26 and the re-arm level 0.13, and a tap is pure body at
// 1150 Hz: noise and ping both weigh 0.
Block defaultBlock() { return ProcessorTestAccess::computeBlockValues (0.5f, 250.0f, 0.5f); }

/** Renders one frame of silence through the plug-in: the taps' sum times 0.6. */
float renderFrame (FlintwickAudioProcessor& p) { return processFrame (p, { 0.0f }); }

/** Feeds a mono input one sample at a time: the sample at which voice 0 started, if any. */
std::optional<int> firstTriggerSample (FlintwickAudioProcessor& p, juce::AudioBuffer<float> input)
{
    std::optional<int> first;
    processFrameByFrame (p, input,
                         [&] (int n)
                         {
                             if (! first && engine (p).voices[0].active)
                                 first = n;
                         });
    return first;
}
} // namespace

//==============================================================================
TEST (BlockValues, FollowTheMaterialRange)
{
    struct Case
    {
        float m, noise, body, ping, cutoff, pingHz;
    };

    // Noise falls from 1 at 0 to 0 at 0.4 with body taking the rest; ping rises from 0 at 0.6 to 1
    // at 1 at the expense of body. The cutoff climbs from 800 Hz at 0.3 to 1500 Hz at 0.7: 0.35
    // gives 800 + 0.05 / 0.4 * 700 = 887.5. The ping's pitch follows its weight: 0.7 gives 3000 +
    // 0.25 * 5000 = 4250.
    const Case cases[] {
        { 0.0f, 1.0f, 0.0f, 0.0f, 800.0f, 3000.0f },
        { 0.2f, 0.5f, 0.5f, 0.0f, 800.0f, 3000.0f },
        { 0.35f, 0.125f, 0.875f, 0.0f, 887.5f, 3000.0f },
        { 0.4f, 0.0f, 1.0f, 0.0f, 975.0f, 3000.0f },
        { 0.5f, 0.0f, 1.0f, 0.0f, 1150.0f, 3000.0f },
        { 0.6f, 0.0f, 1.0f, 0.0f, 1325.0f, 3000.0f },
        { 0.7f, 0.0f, 1.0f - (0.7f - 0.6f) / 0.4f, (0.7f - 0.6f) / 0.4f, 1500.0f, 4250.0f },
        { 0.8f, 0.0f, 0.5f, 0.5f, 1500.0f, 5500.0f },
        { 1.0f, 0.0f, 0.0f, 1.0f, 1500.0f, 8000.0f },
        { -0.3f, 1.0f, 0.0f, 0.0f, 800.0f, 3000.0f }, // clamped to 0
        { 1.7f, 0.0f, 0.0f, 1.0f, 1500.0f, 8000.0f }, // clamped to 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.m);
        const auto b = ProcessorTestAccess::computeBlockValues (c.m, 250.0f, 0.5f);
        EXPECT_NEAR (b.noiseWeight, c.noise, 1.0e-6);
        EXPECT_NEAR (b.bodyWeight, c.body, 1.0e-6);
        EXPECT_NEAR (b.pingWeight, c.ping, 1.0e-6);
        EXPECT_NEAR (b.bodyCutoffHz, c.cutoff, 1.0e-3);
        EXPECT_NEAR (b.pingOmega / 6.2831855f, c.pingHz, 1.0e-3);
    }

    // The exact float forms at the ends and the edges of the ramps.
    const auto one = ProcessorTestAccess::computeBlockValues (1.0f, 250.0f, 0.5f);
    // 1.0f - 0.6f is slightly under 0.4f, so the quotient ends one float step below 1 and body
    // keeps the tiny remainder. Code must not count on body being exactly 0 at MATERIAL 1.
    EXPECT_EQ (one.pingWeight, 0.99999994f);
    EXPECT_GT (one.bodyWeight, 0.0f);
    EXPECT_EQ (ProcessorTestAccess::computeBlockValues (0.4f, 250.0f, 0.5f).noiseWeight, 0.0f);
    EXPECT_EQ (ProcessorTestAccess::computeBlockValues (0.4f, 250.0f, 0.5f).bodyWeight, 1.0f);
    EXPECT_EQ (ProcessorTestAccess::computeBlockValues (0.7f, 250.0f, 0.5f).bodyCutoffHz, 1500.0);
}

TEST (BlockValues, MapSensitivityAndDecay)
{
    struct Case
    {
        float s, threshold, rearm;
    };

    // The threshold is 0.5 - 0.48 * s with s clamped to 0..1, and the re-arm level is half of it.
    // At s = 1 float rounding leaves 0.020000011, and the comparison is exact, so computing the
    // formula in another order can fail here.
    const Case thresholds[] {
        { 0.0f, 0.5f, 0.25f },
        { 0.5f, 0.26f, 0.13f },
        { 1.0f, 0.020000011f, 0.010000005f },
        { -1.0f, 0.5f, 0.25f },
        { 3.0f, 0.020000011f, 0.010000005f },
    };

    for (const auto& c : thresholds)
    {
        SCOPED_TRACE (c.s);
        const auto b = ProcessorTestAccess::computeBlockValues (0.5f, 250.0f, c.s);
        EXPECT_EQ (b.threshold, c.threshold);
        EXPECT_EQ (b.rearmLevel, c.rearm);
    }

    const std::pair<float, float> decays[] { { 250.0f, 0.25f }, { 10.0f, 0.01f }, { 1500.0f, 1.5f },
                                             { 0.5f, 0.001f },  { 0.0f, 0.001f }, { -20.0f, 0.001f } };

    for (auto [ms, seconds] : decays)
    {
        SCOPED_TRACE (ms);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::computeBlockValues (0.5f, ms, 0.5f).decaySeconds, seconds);
    }
}

//==============================================================================
TEST (OnsetDetector, StepFiresOnItsSeventhSample)
{
    // A step to 1 brings the envelope to 1 - 0.9556615^n after n samples: 0.2382 after six, still
    // under the threshold of 0.26, and 0.2720 after seven. The input ends on that sample, so the
    // state checked below is the state right at the trigger, before the counter moves on.
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    auto step = constant (1, 7, 1.0f);
    std::vector<float> envelopes;

    processFrameByFrame (*p, step,
                         [&] (int n)
                         {
                             envelopes.push_back (e.envelope);
                             EXPECT_EQ (e.voices[0].active, n == 6) << "sample " << n + 1;
                         });

    EXPECT_FLOAT_EQ (envelopes[5], 0.2382287f);
    EXPECT_EQ (envelopes[6], 0.27200443f);
    EXPECT_FALSE (e.armed);
    EXPECT_EQ (e.samplesSinceTrigger, 0);
    EXPECT_EQ (e.voices[0].velocity, 0.27200443f * 0.6f + 0.4f);
    EXPECT_FLOAT_EQ (e.voices[0].velocity, 0.5632027f);
}

TEST (OnsetDetector, ImpulseFiresOnlyAtHighSensitivity)
{
    for (auto [sensitivity, fires] : { std::pair { 0.5f, false }, std::pair { 1.0f, true } })
    {
        SCOPED_TRACE (sensitivity);
        auto p = makePrepared (44100.0);
        setParameter (*p, "SENSITIVITY", sensitivity);

        auto impulse = constant (1, 100);
        impulse.setSample (0, 0, 1.0f);
        EXPECT_EQ (firstTriggerSample (*p, impulse), fires ? std::optional (0) : std::nullopt);
    }

    auto p = makePrepared (44100.0);
    processFrame (*p, { 1.0f });
    EXPECT_NEAR (engine (*p).envelope, 0.0443385f, 1.0e-7);
}

TEST (OnsetDetector, StereoClickCountsAsHalf)
{
    auto stereo = makePrepared (44100.0, 2);
    auto mono = makePrepared (44100.0, 1);

    auto click = constant (2, 1);
    click.setSample (1, 0, 1.0f);
    process (*stereo, click, 1);

    processFrame (*mono, { 0.5f });

    EXPECT_EQ (engine (*stereo).envelope, engine (*mono).envelope);
    EXPECT_NEAR (engine (*stereo).envelope, 0.5f * (1.0f - 0.9556615f), 1.0e-7);
}

TEST (OnsetDetector, ThresholdIsInclusiveAndRearmIsStrict)
{
    auto p = makePrepared (44100.0);
    const auto b = defaultBlock();

    // An input equal to the envelope leaves the envelope unchanged: (e - e) * coeff + e.
    engine (*p).envelope = b.threshold;
    processFrame (*p, { b.threshold });
    EXPECT_EQ (engine (*p).envelope, b.threshold);
    EXPECT_TRUE (engine (*p).voices[0].active) << "an envelope exactly at the threshold fires";

    p->prepareToPlay (44100.0, 512);
    engine (*p).armed = false;
    engine (*p).envelope = b.rearmLevel;
    processFrame (*p, { b.rearmLevel });
    EXPECT_EQ (engine (*p).envelope, b.rearmLevel);
    EXPECT_FALSE (engine (*p).armed) << "an envelope exactly at the re-arm level does not re-arm";
}

TEST (OnsetDetector, RearmsAfterTheEnvelopeFallsBelowHalfTheThreshold)
{
    // The reading in which the full-scale step lasts until the envelope is close to 1,
    // then silence begins: 5399 silent samples until the detector is armed again.
    auto p = makePrepared (44100.0);
    auto e = engine (*p);

    auto loud = constant (1, 2000, 1.0f);
    process (*p, loud, 512);
    ASSERT_EQ (countActiveVoices (*p), 1) << "a sound that stays loud fires once";
    ASSERT_FALSE (e.armed);

    int silent = 0;
    while (! e.armed && silent < 100000)
    {
        processFrame (*p, { 0.0f });
        ++silent;
    }

    // A fall with a time constant of 60 ms (2646 samples) takes 2646 * ln (1 / 0.13) = 5398.4
    // samples from 1 down to the re-arm level of 0.13, so the 5399th is the first strictly below
    // it.
    EXPECT_EQ (silent, 5399);
}

TEST (OnsetDetector, HoldOffSpacesTriggers)
{
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    setParameter (*p, "SENSITIVITY", 1.0f);

    // A loud sample every sample; force re-arming so that only the hold-off decides.
    std::vector<int> triggers;
    // The hold-off is 882 samples, 20 ms at 44100 Hz. The first sample already gives 0.0443, over
    // the threshold of 0.02, and after 2646 the next trigger would come at 3528, beyond the loop.
    // A changed noiseSeed marks a trigger, because a voice start moves the seed on.
    for (int n = 0; n < 3000; ++n)
    {
        const auto before = e.noiseSeed;
        e.armed = true;
        processFrame (*p, { 1.0f });

        if (e.noiseSeed != before)
            triggers.push_back (n);
    }

    ASSERT_EQ (triggers.size(), 4u);
    EXPECT_EQ (triggers[0], 0);
    EXPECT_EQ (triggers[1], 882);
    EXPECT_EQ (triggers[2], 1764);
    EXPECT_EQ (triggers[3], 2646);
}

TEST (OnsetDetector, LevelAboveOneIsHandedOnAsOne)
{
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    // An input equal to the envelope holds it at 3. Handed on unlimited, that level would give a
    // velocity of 3 * 0.6 + 0.4 = 2.2.
    e.envelope = 3.0f;
    processFrame (*p, { 3.0f });
    ASSERT_TRUE (e.voices[0].active);
    EXPECT_EQ (e.voices[0].velocity, 1.0f);
}

TEST (OnsetDetector, HoldOffCounterNeverOverflows)
{
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    // This is ten samples short of the limit, so the 100 silent ones would run past it. A counter
    // that wrapped would turn negative and hold off triggers for a very long time.
    e.samplesSinceTrigger = std::numeric_limits<int32_t>::max() - 10;
    process (*p, constant (1, 100), 100);
    EXPECT_EQ (e.samplesSinceTrigger, std::numeric_limits<int32_t>::max());

    auto loud = constant (1, 20, 1.0f);
    process (*p, loud, 20);
    EXPECT_EQ (countActiveVoices (*p), 1) << "still fires after the counter saturated";
}

TEST (OnsetDetector, RecoversFromNonFiniteInput)
{
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };

    for (auto value : bad)
    {
        SCOPED_TRACE (value);
        auto p = makePrepared (44100.0);

        // A NaN that got into the envelope would stay there, since each new value is computed from
        // the last, and no comparison with the threshold would hold from then on.
        auto poisoned = constant (1, 64, value);
        const auto out = process (*p, poisoned, 64);

        EXPECT_TRUE (std::isfinite (engine (*p).envelope));
        EXPECT_EQ (countActiveVoices (*p), 0);

        // The next onset fires as usual and its tap is finite.
        auto hit = constant (1, 4096);
        for (int n = 100; n < 200; ++n)
            hit.setSample (0, n, 1.0f);
        const auto after = process (*p, hit, 512);

        EXPECT_EQ (countActiveVoices (*p), 1);
        for (int n = 0; n < after.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (after.getSample (0, n))) << n;
    }
}

//==============================================================================
TEST (Voices, IdleVoicesAreTakenInOrderAndBusyOnesStolenRoundRobin)
{
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    const auto b = defaultBlock();

    for (int i = 0; i < 16; ++i)
    {
        e.startVoice (1.0f, b);
        EXPECT_EQ (countActiveVoices (*p), i + 1);
        EXPECT_TRUE (e.voices[(size_t) i].active);
    }
    EXPECT_EQ (e.stealIndex, 0);

    // All busy: each start takes voice stealIndex and moves it on, wrapping after 15.
    for (int i = 0; i < 17; ++i)
    {
        const auto expected = (size_t) (i % 16);
        // 0.5 marks the voice that should be taken: a start writes amplitude 1, so the value shows
        // whether this very voice was restarted. The 17th start wraps round to voice 0 and leaves
        // stealIndex at 1.
        e.voices[expected].amplitude = 0.5f;
        e.startVoice (1.0f, b);
        EXPECT_EQ (e.voices[expected].amplitude, 1.0f) << "start " << i;
        EXPECT_EQ (e.stealIndex, (i + 1) % 16);
    }

    // An idle voice is used before stealing, and leaves stealIndex alone.
    e.stealIndex = 9;
    e.voices[5].active = false;
    e.voices[12].active = false;
    e.voices[5].amplitude = 0.0f;
    e.startVoice (1.0f, b);
    EXPECT_TRUE (e.voices[5].active);
    EXPECT_FALSE (e.voices[12].active);
    EXPECT_EQ (e.stealIndex, 9);
}

TEST (Voices, NoiseSeedFollowsTheGoldenRatioSequence)
{
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    // These are the multiples 2 to 6 of 0x9E3779B9, cut to 32 bits and with the lowest bit set:
    // twice that number is 0x13C6EF372, which becomes 0x3C6EF373. The set bit keeps the state from
    // being 0, a value an xorshift generator can't leave.
    const uint32_t expected[] { 0x3C6EF373, 0xDAA66D2B, 0x78DDE6E5, 0x1715609D, 0xB54CDA57 };

    for (size_t i = 0; i < 5; ++i)
    {
        e.startVoice (1.0f, defaultBlock());
        EXPECT_EQ (e.voices[i].rngState, expected[i]) << i;
    }

    // The first noise values of the first tap.
    auto& v = e.voices[0];
    // A frame moves the voice's state on by one xorshift step (13 left, 17 right, 5 left), and
    // state * 2^-31 - 1 maps it to -1..1: 0xA21CAC13 gives 1.2665 - 1 = 0.2665. The state moves
    // even though noise weighs 0 in this block.
    const std::pair<uint32_t, float> draws[] { { 0xA21CAC13u, 0.2665f }, { 0xC4442C5Cu, 0.53333044f }, { 0x783E1BDBu, -0.060604572f } };

    for (auto [state, noise] : draws)
    {
        (void) renderFrame (*p);
        EXPECT_EQ (v.rngState, state);
        EXPECT_FLOAT_EQ ((float) state * 0x1p-31f - 1.0f, noise);
    }
}

TEST (Voices, VelocityAndCoefficients)
{
    struct Case
    {
        double rate;
        float decaySeconds, decayCoeff, noiseG;
        std::optional<std::array<float, 3>> noiseA; // a1, a2, a3 where the worked numbers give them
        std::optional<float> bodyG;                 // for the body at 1150 Hz
        float phaseIncrement;
    };

    const std::array<float, 3> noiseAAt44k { 0.738513f, 0.160278f, 0.0347849f };
    // At 44100 Hz a decay of 0.25 s gives exp (-6.9078 / 11025) = 0.99937. The noise filter's g is
    // tan (pi * 3000 / 44100) = 0.2170, and from it a1 = 1 / (1 + g * (g + k)) = 0.7385, a2 = g *
    // a1 and a3 = g * a2, so a2 / a1 gives g back. The phase increment is 2 pi * 3000 / 44100 =
    // 0.4274.
    const Case cases[] {
        { 44100.0, 0.25f, 0.99937361f, 0.217028f, noiseAAt44k, 0.0821074f, 0.42742759f },
        { 44100.0, 0.001f, 0.85501313f, 0.217028f, noiseAAt44k, 0.0821074f, 0.42742759f },
        { 48000.0, 0.25f, 0.99942452f, 0.198912f, std::nullopt, std::nullopt, 0.39269909f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto p = makePrepared (c.rate);
        auto block = defaultBlock();
        block.decaySeconds = c.decaySeconds;
        engine (*p).startVoice (1.0f, block);
        const auto& v = engine (*p).voices[0];

        EXPECT_FLOAT_EQ (v.decayCoeff, c.decayCoeff);
        EXPECT_NEAR (v.noiseFilter.a2 / v.noiseFilter.a1, c.noiseG, 2.0e-6);
        EXPECT_EQ (v.noiseFilter.k, 1.4144272f);
        EXPECT_EQ (v.bodyFilter.k, 0.125f);

        if (c.noiseA)
        {
            EXPECT_NEAR (v.noiseFilter.a1, (*c.noiseA)[0], 1.0e-6);
            EXPECT_NEAR (v.noiseFilter.a2, (*c.noiseA)[1], 1.0e-6);
            EXPECT_NEAR (v.noiseFilter.a3, (*c.noiseA)[2], 1.0e-7);
        }

        if (c.bodyG)
        {
            EXPECT_NEAR (v.bodyFilter.a2 / v.bodyFilter.a1, *c.bodyG, 2.0e-6);
        }

        EXPECT_FLOAT_EQ (v.phaseIncrement, c.phaseIncrement);
        EXPECT_EQ (v.amplitude, 1.0f);
        EXPECT_EQ (v.phase, 0.0f);
    }

    // Velocity is 0.4 + 0.6 * level, so even a level of 0 starts a tap at 0.4.
    const std::pair<float, float> velocities[] { { 0.0f, 0.4f }, { 1.0f, 1.0f }, { 0.27200443f, 0.5632027f } };

    for (auto [level, velocity] : velocities)
    {
        auto p = makePrepared (44100.0);
        engine (*p).startVoice (level, defaultBlock());
        EXPECT_FLOAT_EQ (engine (*p).voices[0].velocity, velocity) << level;
    }
}

//==============================================================================
TEST (Rendering, FirstSamplesOfTheFirstTap)
{
    struct Case
    {
        float material;
        float y[5];
    };

    // MATERIAL 0 is pure noise and 0.5 pure body, so the two rows check the two filter paths
    // apart. The numbers include the output gain of 0.6 and depend on the first noise seed, so
    // each case needs a fresh processor.
    const Case cases[] {
        { 0.0f, { 0.070853f, 0.099748f, -0.12694f, 0.11459f, -0.28315f } },
        { 0.5f, { 0.045183f, 0.17857f, 0.24897f, 0.33191f, 0.31889f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.material);
        auto p = makePrepared (44100.0);
        engine (*p).startVoice (1.0f, ProcessorTestAccess::computeBlockValues (c.material, 250.0f, 0.5f));

        for (int n = 0; n < 5; ++n)
            EXPECT_NEAR (renderFrame (*p), c.y[n], 1.0e-5) << n;
    }
}

TEST (Rendering, TapLengths)
{
    // A voice stops once its amplitude is down 80 dB, at 0.0001. The decay time covers 60 dB, so a
    // tap lasts 4/3 of it: 250 ms is 11025 samples and gives 14700; 1 ms is 44.1 samples and gives
    // 58.8, so 59. At 1500 ms the exact figure is 88200, and float rounding over that many
    // products ends the tap six samples sooner.
    const std::pair<float, int> cases[] { { 250.0f, 14700 }, { 1.0f, 59 }, { 1500.0f, 88194 } };

    for (auto [decayMs, length] : cases)
    {
        SCOPED_TRACE (decayMs);
        auto p = makePrepared (44100.0);
        auto e = engine (*p);
        e.startVoice (1.0f, ProcessorTestAccess::computeBlockValues (0.5f, decayMs, 0.5f));

        int rendered = 0;
        while (e.voices[0].active && rendered < 200000)
        {
            (void) renderFrame (*p);
            ++rendered;
        }

        EXPECT_EQ (rendered, length);
    }
}

TEST (Rendering, PingPhaseWrapsOncePerTurn)
{
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    e.startVoice (1.0f, ProcessorTestAccess::computeBlockValues (1.0f, 250.0f, 0.5f));
    auto& v = e.voices[0];

    // 8000 Hz at 44100 Hz is 1.13981 radians a frame. Six steps make 6.83884, past 2 pi, so 2 pi
    // comes off and leaves about 0.5557. The phase is read before its frame is rendered, so the
    // first value is 0.
    const float expected[] { 0.0f, 1.1398069f, 2.2796137f, 3.4194207f, 4.5592275f, 5.6990342f, 0.5556555f };

    for (auto phase : expected)
    {
        EXPECT_FLOAT_EQ (v.phase, phase);
        (void) renderFrame (*p);
    }

    // A pure ping starts at phase 0, so the first sample is silent.
    auto q = makePrepared (44100.0);
    auto block = ProcessorTestAccess::computeBlockValues (1.0f, 250.0f, 0.5f);
    block.bodyWeight = 0.0f;
    engine (*q).startVoice (1.0f, block);
    EXPECT_EQ (renderFrame (*q), 0.0f);
}

//==============================================================================
namespace
{
/** A drum-like test input: short noisy hits of varied level every 95 to 115 ms, close
    enough that long taps pile up and force steals. */
juce::AudioBuffer<float> drumPattern (int numChannels, int numSamples, double sampleRate)
{
    auto s = constant (numChannels, numSamples);
    juce::Random random (1234);
    int next = 0;

    while (next < numSamples)
    {
        // The smallest peak is 0.3 * 0.9 = 0.27, above the default block's threshold of 0.26. The
        // loudest hits average about 0.57, and the envelope needs some 60 ms * ln (0.57 / 0.13) =
        // 89 ms to fall from there to the re-arm level; the pause of at least 92 ms between hits
        // leaves room for that.
        const auto level = 0.3f + 0.3f * random.nextFloat();
        const auto length = (int) (sampleRate * 0.003);

        for (int n = next; n < std::min (numSamples, next + length); ++n)
            for (int c = 0; c < numChannels; ++c)
                s.setSample (c, n, level * (0.9f + 0.1f * random.nextFloat()) * ((n & 1) != 0 ? 1.0f : -1.0f));

        next += (int) (sampleRate * (0.095 + 0.02 * random.nextDouble()));
    }
    return s;
}

// Compares bytes rather than values: -0.0 and 0.0 count as different, and a NaN matches a NaN of
// the same bits, both the opposite of what == says. Sizes are checked first, so that memcmp stays
// within both buffers.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

// At DECAY 1500 a tap lasts about 2 s and a hit comes about every 105 ms, so some 19 taps would
// overlap in 16 voices. Blocks of 1 and 7 leave frames that do not fill a vector, and 4096 is more
// than the 256 frames one renderVoiceLanes call takes.
TEST (Processing, SplittingIntoBlocksChangesNothing)
{
    const auto input = drumPattern (2, 3 * 44100, 44100.0);

    auto reference = makePrepared (44100.0, 2);
    setParameter (*reference, "DECAY", 1500.0f); // long taps, so voices pile up and get stolen
    const auto expected = process (*reference, input, input.getNumSamples());
    ASSERT_GT (engine (*reference).stealIndex, 0) << "the pattern should force steals";

    for (int blockSize : { 1, 7, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        auto p = makePrepared (44100.0, 2);
        setParameter (*p, "DECAY", 1500.0f);
        EXPECT_TRUE (bitIdentical (process (*p, input, blockSize), expected));
    }
}

TEST (Processing, SameInputAfterPrepareGivesSameOutput)
{
    const auto input = drumPattern (1, 22050, 44100.0);
    auto p = makePrepared (44100.0);
    auto e = engine (*p);

    const auto first = process (*p, input, 512);
    const auto steal = e.stealIndex;
    p->prepareToPlay (44100.0, 512);
    // stealIndex is put back by hand, so the second run starts from the same value whatever
    // prepareToPlay does with it. Equal output then also needs the noise seed and the detector to
    // start over.
    e.stealIndex = 0;
    const auto second = process (*p, input, 512);

    EXPECT_EQ (steal, 0) << "no steals in this pattern at the default decay";
    EXPECT_TRUE (bitIdentical (first, second));
}

TEST (Processing, PrepareSilencesSoundingTaps)
{
    auto p = makePrepared (44100.0);
    process (*p, drumPattern (1, 4410, 44100.0), 512);
    ASSERT_GT (countActiveVoices (*p), 0);

    p->prepareToPlay (44100.0, 512);
    const auto out = process (*p, constant (1, 512), 512);
    EXPECT_TRUE (bitIdentical (out, constant (1, 512)));
}

TEST (Processing, SamplesWithoutTapsPassThroughBitForBit)
{
    auto p = makePrepared (44100.0, 2);

    auto input = constant (2, 256);
    // Adding a tap sum of 0 would not be neutral here: -0.0 + 0.0 is 0.0, and denormals become 0
    // where the CPU flushes them. Frames without a tap must therefore keep their samples as they
    // are. The largest value, 0.002, stays far below the threshold.
    const float specials[] { -0.0f, 1.0e-40f, -1.0e-42f, 0.001f, -0.002f, std::numeric_limits<float>::denorm_min() };
    for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, n, specials[(size_t) (n + c) % 6]);

    EXPECT_TRUE (bitIdentical (process (*p, input, 64), input));
    EXPECT_EQ (countActiveVoices (*p), 0);
}

TEST (Processing, AddsTheSameTapToEveryChannel)
{
    auto p = makePrepared (44100.0, 2);

    auto input = constant (2, 2048);
    for (int n = 100; n < 120; ++n)
        input.setSample (0, n, 1.0f);
    for (int n = 0; n < 2048; ++n)
        input.setSample (1, n, 0.25f * std::sin ((float) n * 0.01f));

    const auto out = process (*p, input, 512);

    int withTap = 0;
    for (int n = 0; n < 2048; ++n)
    {
        // The tap is recovered as output minus input. The output was rounded to float at a
        // different input level in each channel, so the two recovered taps agree closely but not
        // bit for bit.
        const auto y0 = out.getSample (0, n) - input.getSample (0, n);
        const auto y1 = out.getSample (1, n) - input.getSample (1, n);
        EXPECT_NEAR (y0, y1, 1.0e-6) << n;
        withTap += y0 != 0.0f ? 1 : 0;
    }
    EXPECT_GT (withTap, 1000);
}

TEST (Processing, ParametersAreReadOncePerBlockAndFrozenIntoVoices)
{
    auto hit = constant (1, 4096);
    for (int n = 0; n < 40; ++n)
        hit.setSample (0, n, 1.0f);

    // The tap started under MATERIAL 0 keeps its sound when MATERIAL moves afterwards.
    auto steady = makePrepared (44100.0);
    setParameter (*steady, "MATERIAL", 0.0f);
    const auto a = process (*steady, hit, 512);

    auto moved = makePrepared (44100.0);
    setParameter (*moved, "MATERIAL", 0.0f);
    // The 40 loud samples lie within the first block, so the rest is silence and both runs get the
    // same input. If a sounding voice read the parameters again, DECAY 10 would cut its tap short
    // and b2 would part from a.
    auto firstBlock = constant (1, 512), rest = constant (1, 4096 - 512);
    firstBlock.copyFrom (0, 0, hit, 0, 0, 512);
    const auto b1 = process (*moved, firstBlock, 512);
    setParameter (*moved, "MATERIAL", 1.0f);
    setParameter (*moved, "DECAY", 10.0f);
    const auto b2 = process (*moved, rest, 512);

    for (int n = 0; n < 512; ++n)
        ASSERT_EQ (a.getSample (0, n), b1.getSample (0, n)) << n;
    for (int n = 0; n < rest.getNumSamples(); ++n)
        ASSERT_EQ (a.getSample (0, 512 + n), b2.getSample (0, n)) << n;

    // The new values apply to the next tap that starts.
    auto next = makePrepared (44100.0);
    setParameter (*next, "MATERIAL", 1.0f);
    process (*next, hit, 512);
    EXPECT_FLOAT_EQ (engine (*next).voices[0].pingWeight, 0.99999994f);
}

TEST (Processing, ZeroSampleBlockChangesNoState)
{
    auto p = makePrepared (44100.0, 2);
    auto e = engine (*p);
    process (*p, drumPattern (2, 3000, 44100.0), 512);

    const auto voicesBefore = e.voices;
    const auto envelope = e.envelope;
    const auto counter = e.samplesSinceTrigger;
    const auto seed = e.noiseSeed;
    const auto armed = e.armed;

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);

    EXPECT_EQ (std::memcmp (voicesBefore.data(), e.voices.data(), sizeof (Voice) * 16), 0);
    EXPECT_EQ (e.envelope, envelope);
    EXPECT_EQ (e.samplesSinceTrigger, counter);
    EXPECT_EQ (e.noiseSeed, seed);
    EXPECT_EQ (e.armed, armed);
}

TEST (Processing, OutOfRangeParameterValuesAreClamped)
{
    // Values written straight into the raw parameter values, beyond the ranges.
    auto p = makePrepared (44100.0);
    auto e = engine (*p);
    *p->materialParam = 4.0f;
    *p->decayParam = -100.0f;
    *p->sensitivityParam = 9.0f;

    // SENSITIVITY 9 counts as 1, so the threshold is 0.02 and this single sample, which lifts the
    // envelope to 0.0443, fires. DECAY -100 becomes 1 ms, a tap of 59 samples.
    auto hit = constant (1, 512);
    hit.setSample (0, 0, 1.0f);
    process (*p, hit, 512);

    // Alone this would also hold if no tap had started; the coefficient and weight left in the
    // record show that one did.
    ASSERT_FALSE (e.voices[0].active) << "a 1 ms tap is over within the block";
    EXPECT_FLOAT_EQ (e.voices[0].decayCoeff, 0.85501313f);
    EXPECT_FLOAT_EQ (e.voices[0].pingWeight, 0.99999994f);
}

TEST (Processing, LowSampleRatesStayFiniteAndBounded)
{
    // The lower rates put filter cutoffs and the ping above half the rate. At MATERIAL 1 the ping
    // is about 8000 Hz, so at a rate of 1000 Hz the phase moves some eight turns a frame. Taking
    // off 2 pi once would not bring it back into [0, 2 pi), the range laneSine is made for.
    for (double rate : { 22050.0, 16000.0, 11025.0, 8000.0, 6000.0, 4000.0, 1000.0 })
    {
        for (float material : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, material " + juce::String (material));
            auto p = makePrepared (rate);
            setParameter (*p, "MATERIAL", material);
            setParameter (*p, "DECAY", 1500.0f);

            const auto out = process (*p, drumPattern (1, (int) rate * 2, rate), 256);

            for (int n = 0; n < out.getNumSamples(); ++n)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (0, n))) << n;
                ASSERT_LT (std::abs (out.getSample (0, n)), 50.0f) << n;
            }

            for (const auto& v : engine (*p).voices)
            {
                EXPECT_GE (v.phase, 0.0f);
                EXPECT_LT (v.phase, 6.2831855f);
            }
        }
    }
}

//==============================================================================
namespace
{
/** process(), through the direct form instead of the plug-in's processBlock. */
juce::AudioBuffer<float> processDirectForm (FlintwickAudioProcessor& p, juce::AudioBuffer<float> buffer, int blockSize)
{
    flintwick::forEachBlock (buffer, { blockSize }, [&] (juce::AudioBuffer<float>& block) { reference::processBlock (p, block); });
    return buffer;
}

/** Largest difference between two signals; a NaN or infinity must be matched exactly. */
double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const auto x = a.getSample (c, n), y = b.getSample (c, n);

            // Infinity minus infinity is NaN, which std::max would drop here without a trace, so
            // such samples are compared on their own. A mismatch returns infinity, which no finite
            // tolerance lets through.
            if (! std::isfinite (x) || ! std::isfinite (y))
            {
                if (! (x == y || (std::isnan (x) && std::isnan (y))))
                    return std::numeric_limits<double>::infinity();
                continue;
            }

            largest = std::max (largest, std::abs ((double) x - (double) y));
        }

    return largest;
}

} // namespace

TEST (Lanes, SineIsWithinTwoUlpOfTheLibrarySineOnEveryInstructionSet)
{
    const auto targets = laneTargetsOnThisCpu();
    ASSERT_FALSE (targets.empty());

    std::cout << "instruction sets checked:";
    for (auto target : targets)
        std::cout << ' ' << hwy::TargetName (target);
    std::cout << std::endl;

    // Phases spread evenly, and spread by ratio towards zero where the sine is smallest.
    std::vector<float> phases;
    for (int i = 0; i < 100000; ++i)
        phases.push_back (6.2831855f * (float) i / 100000.0f);
    // Growing by a ratio gives about 1390 phases to each octave, down to 1e-30, where the even
    // steps above leave almost nothing near 0.
    for (auto p = 1.0e-30f; p < 6.2831855f; p *= 1.0005f)
        phases.push_back (p);
    for (auto p : { 1.2603097f, 1.5707963f, 1.5707964f, 3.1415925f, 3.1415927f, 4.712389f, 6.283185f })
        phases.push_back (p);

    std::vector<float> first;

    for (auto target : targets)
    {
        SCOPED_TRACE (hwy::TargetName (target));
        ScopedLaneTarget only (target);
        std::vector<float> values;

        for (auto p : phases)
        {
            const auto ours = laneSine (p), library = std::sin (p);
            EXPECT_LE (std::abs (orderedBits (ours) - orderedBits (library)), 2) << "phase " << p;
            values.push_back (ours);
        }

        // The first target's values are the yardstick: the others must equal them exactly, not
        // just stay within 2 steps of the library.
        if (first.empty())
            first = values;
        else
            EXPECT_TRUE (values == first) << "the sine differs between instruction sets";
    }
}

TEST (Lanes, EveryInstructionSetMatchesTheDirectForm)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        float material, decay, sensitivity;
        std::vector<int> blockSizes;
        bool hostile, steals;
    };

    // Steals need taps of about 2 s and an input long enough for more than 16 hits: 2.2 s at 44100
    // Hz are 97020 samples and some 21 hits, while at 384 kHz the cap of 120000 samples leaves
    // 0.31 s and about three. Block sizes such as 3, 7 and 333 leave frames that do not fill a
    // vector.
    const Case cases[] {
        { "steals, long taps", 44100.0, 2, 0.5f, 1500.0f, 0.5f, { 512 }, false, true },
        { "noise, short taps", 48000.0, 1, 0.0f, 10.0f, 0.8f, { 1, 7, 64 }, false, false },
        { "body", 96000.0, 2, 0.45f, 300.0f, 0.9f, { 4096 }, false, false },
        { "ping and body at 8 kHz", 8000.0, 2, 0.85f, 1500.0f, 0.5f, { 3, 256, 1000 }, false, true },
        { "ping at 384 kHz", 384000.0, 1, 0.9f, 1500.0f, 1.0f, { 4096, 333 }, false, false },
        { "hostile input", 44100.0, 2, 0.7f, 1000.0f, 1.0f, { 100, 513 }, true, false },
    };

    const auto targets = laneTargetsOnThisCpu();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Long enough for more than 16 taps at the lower rates, so that voices get stolen.
        auto input = drumPattern (c.channels, (int) std::min (c.rate * 2.2, 120000.0), c.rate);

        if (c.hostile)
        {
            const float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-45f };
            // n / 997 counts the odd values, so the five take turns, and with two channels n %
            // c.channels places them in one and the other alternately.
            for (int n = 0; n < input.getNumSamples(); n += 997)
                input.setSample (n % c.channels, n, odd[(size_t) (n / 997) % 5]);
        }

        // Each run gets a fresh processor, because voices, seed and envelope carry over from block
        // to block.
        auto makeProcessor = [&c]
        {
            auto p = makePrepared (c.rate, c.channels);
            setParameter (*p, "MATERIAL", c.material);
            setParameter (*p, "DECAY", c.decay);
            setParameter (*p, "SENSITIVITY", c.sensitivity);
            return p;
        };

        for (auto blockSize : c.blockSizes)
        {
            SCOPED_TRACE (blockSize);
            auto direct = makeProcessor();
            const auto expected = processDirectForm (*direct, input, blockSize);
            ASSERT_GT (largestDifference (expected, input), 0.01) << "the material should start taps";
            if (c.steals)
            {
                ASSERT_GT (engine (*direct).stealIndex, 0) << "the material should steal voices";
            }

            std::optional<juce::AudioBuffer<float>> first;

            for (auto target : targets)
            {
                SCOPED_TRACE (hwy::TargetName (target));
                ScopedLaneTarget only (target);
                auto p = makeProcessor();
                const auto out = process (*p, input, blockSize);

                // Against the direct form the samples may differ by rounding, up to 3e-7, but
                // between instruction sets not one bit may differ. A kernel therefore can't fuse
                // or reorder float operations on one target only, if that changes a result.
                EXPECT_LE (largestDifference (out, expected), 3.0e-7);
                EXPECT_TRUE (sameVoiceRecords (*p, *direct)) << "voice states differ from the direct form";
                EXPECT_EQ (engine (*p).stealIndex, engine (*direct).stealIndex);

                if (! first)
                    first = out;
                else
                    EXPECT_TRUE (bitIdentical (out, *first)) << "output differs between instruction sets";
            }
        }
    }
}
