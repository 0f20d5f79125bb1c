// The engine over blocks: block sizes, parameter values, preparation and pass-through.
#include "DirectForm.h"
#include "EngineRig.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

using namespace flintwick::test;
using Block = flintwick::TapEngine::BlockValues;

// The whole input as one block of 132300 samples is the reference, and smaller blocks must
// reproduce it bit for bit, so state carried across block boundaries has to be complete.
TEST (Processing, SplittingIntoBlocksChangesNothing)
{
    const auto input = drumPattern (2, 3 * 44100, 44100.0);

    auto reference = makePreparedRig (44100.0, 2);
    setParameter (*reference, "DECAY", 1500.0f); // long taps, so voices pile up and get stolen
    const auto expected = process (*reference, input, input.getNumSamples());
    // Without a steal the comparison below would leave voice stealing across block boundaries
    // untested, so the test stops here.
    ASSERT_GT (engine (*reference).stealIndex, 0) << "the pattern should force steals";

    for (int blockSize : { 1, 7, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // A fresh rig for each size, so that no voice, envelope or noise seed carries over from
        // the previous one.
        auto p = makePreparedRig (44100.0, 2);
        setParameter (*p, "DECAY", 1500.0f);
        EXPECT_TRUE (bitIdentical (process (*p, input, blockSize), expected));
    }
}

TEST (Processing, SameInputAfterPrepareGivesSameOutput)
{
    const auto input = drumPattern (1, 22050, 44100.0);
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);

    const auto first = process (*p, input, 512);
    // Copied before the second run, so the check below speaks of the first run alone. The index is
    // then zeroed by hand, and both runs start from 0 whatever prepare leaves in it.
    const auto steal = e.stealIndex;
    p->engine.prepare (44100.0);
    e.stealIndex = 0;
    const auto second = process (*p, input, 512);

    EXPECT_EQ (steal, 0) << "no steals in this pattern at the default decay";
    EXPECT_TRUE (bitIdentical (first, second));
}

TEST (Processing, PrepareSilencesSoundingTaps)
{
    auto p = makePreparedRig (44100.0);
    process (*p, drumPattern (1, 4410, 44100.0), 512);
    // Guards the premise: with no tap sounding at this point, the check after prepare would pass
    // without proving anything.
    ASSERT_GT (countActiveVoices (*p), 0);

    p->engine.prepare (44100.0);
    const auto out = process (*p, constant (1, 512), 512);
    EXPECT_TRUE (bitIdentical (out, constant (1, 512)));
}

TEST (Processing, SamplesWithoutTapsPassThroughBitForBit)
{
    auto p = makePreparedRig (44100.0, 2);

    auto input = constant (2, 256);
    // Values that needless arithmetic would alter: -0.0f + 0.0f gives +0.0f, which loses the sign
    // bit, and the subnormals become zero under flush-to-zero.
    const float specials[] { -0.0f, 1.0e-40f, -1.0e-42f, 0.001f, -0.002f, std::numeric_limits<float>::denorm_min() };
    for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, n, specials[(size_t) (n + c) % 6]);

    EXPECT_TRUE (bitIdentical (process (*p, input, 64), input));
    EXPECT_EQ (countActiveVoices (*p), 0);
}

TEST (Processing, AddsTheSameTapToEveryChannel)
{
    auto p = makePreparedRig (44100.0, 2);

    auto input = constant (2, 2048);
    // Only channel 0 carries the hit. Channel 1 gets a quiet sine, so a tap found there must come
    // from the shared voices.
    for (int n = 100; n < 120; ++n)
        input.setSample (0, n, 1.0f);
    for (int n = 0; n < 2048; ++n)
        input.setSample (1, n, 0.25f * std::sin ((float) n * 0.01f));

    const auto out = process (*p, input, 512);

    int withTap = 0;
    for (int n = 0; n < 2048; ++n)
    {
        const auto y0 = out.getSample (0, n) - input.getSample (0, n);
        const auto y1 = out.getSample (1, n) - input.getSample (1, n);
        // Not bit equality: the tap is added to different input values in the two channels, so the
        // sum and the subtraction round differently.
        EXPECT_NEAR (y0, y1, 1.0e-6) << n;
        withTap += y0 != 0.0f ? 1 : 0;
    }
    // Two silent channels would also agree, so this makes sure there was a tap to compare.
    EXPECT_GT (withTap, 1000);
}

TEST (Processing, ParametersAreReadOncePerBlockAndFrozenIntoVoices)
{
    auto hit = constant (1, 4096);
    for (int n = 0; n < 40; ++n)
        hit.setSample (0, n, 1.0f);

    // The tap started under MATERIAL 0 keeps its sound when MATERIAL moves afterwards.
    auto steady = makePreparedRig (44100.0);
    setParameter (*steady, "MATERIAL", 0.0f);
    const auto a = process (*steady, hit, 512);

    auto moved = makePreparedRig (44100.0);
    setParameter (*moved, "MATERIAL", 0.0f);
    // The cut falls on a block boundary and the remaining 3584 samples are seven blocks of 512, so
    // both rigs see the same blocks and differ only in the parameters.
    const auto firstBlock = hit.slice (0, 512), rest = hit.slice (512, 4096 - 512);
    const auto b1 = process (*moved, firstBlock, 512);
    setParameter (*moved, "MATERIAL", 1.0f);
    // A sounding voice that still read DECAY would now die away much sooner than in the steady
    // rig.
    setParameter (*moved, "DECAY", 10.0f);
    const auto b2 = process (*moved, rest, 512);

    for (int n = 0; n < 512; ++n)
        ASSERT_EQ (a.getSample (0, n), b1.getSample (0, n)) << n;
    for (int n = 0; n < rest.getNumSamples(); ++n)
        ASSERT_EQ (a.getSample (0, 512 + n), b2.getSample (0, n)) << n;

    // The new values apply to the next tap that starts.
    auto next = makePreparedRig (44100.0);
    setParameter (*next, "MATERIAL", 1.0f);
    process (*next, hit, 512);
    EXPECT_FLOAT_EQ (engine (*next).voice (0).pingWeight, 0.99999994f);
}

TEST (Processing, ZeroSampleBlockChangesNoState)
{
    auto p = makePreparedRig (44100.0, 2);
    auto& e = engine (*p);
    process (*p, drumPattern (2, 3000, 44100.0), 512);

    std::vector<flintwick::Voice> voicesBefore;
    for (int v = 0; v < flintwick::numVoices; ++v)
        voicesBefore.push_back (e.voice (v));
    const auto envelope = e.detector.envelope;
    const auto counter = e.detector.samplesSinceTrigger;
    const auto seed = e.noiseSeed;
    const auto armed = e.detector.armed;

    // Null channel pointers: with zero samples the engine must not read or write through them.
    float* none[2] {};
    e.process (none, 2, 0, p->block());

    for (int v = 0; v < flintwick::numVoices; ++v)
        EXPECT_TRUE (sameVoice (voicesBefore[(size_t) v], e.voice (v))) << v;
    EXPECT_EQ (e.detector.envelope, envelope);
    EXPECT_EQ (e.detector.samplesSinceTrigger, counter);
    EXPECT_EQ (e.noiseSeed, seed);
    EXPECT_EQ (e.detector.armed, armed);
}

TEST (Processing, OutOfRangeParameterValuesAreClamped)
{
    // Values beyond the parameters' ranges, as a host could write them into the raw values.
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    p->material = 4.0f;
    p->decay = -100.0f;
    p->sensitivity = 9.0f;

    auto hit = constant (1, 512);
    hit.setSample (0, 0, 1.0f);
    process (*p, hit, 512);

    ASSERT_FALSE (e.voice (0).active) << "a 1 ms tap is over within the block";
    // The decay is held to 1 ms, not to the 10 ms where DECAY's own range starts: 0.001 s * 44100
    // Hz is 44.1 samples, and exp (-6.9077554 / 44.1) is about 0.855. At 10 ms it would be about
    // 0.984.
    EXPECT_FLOAT_EQ (e.voice (0).decayCoeff, 0.85501313f);
    // The weight MATERIAL 1 gives in the test above, so 4 was held to 1.
    EXPECT_FLOAT_EQ (e.voice (0).pingWeight, 0.99999994f);
}

TEST (Processing, LowSampleRatesStayFiniteAndBounded)
{
    for (double rate : { 22050.0, 16000.0, 11025.0, 8000.0, 6000.0, 4000.0, 1000.0 })
    {
        for (float material : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, material " + std::to_string (material));
            auto p = makePreparedRig (rate);
            setParameter (*p, "MATERIAL", material);
            setParameter (*p, "DECAY", 1500.0f);

            const auto out = process (*p, drumPattern (1, (int) rate * 2, rate), 256);

            for (int n = 0; n < out.getNumSamples(); ++n)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (0, n))) << n;
                ASSERT_LT (std::abs (out.getSample (0, n)), 50.0f) << n;
            }

            for (int i = 0; i < flintwick::numVoices; ++i)
            {
                const auto v = engine (*p).voice (i);
                EXPECT_GE (v.phase, 0.0f);
                // 2 pi as a float. The lower the rate, the further a given frequency moves the
                // phase per sample, so wrapping is tested hardest here. SineCheck.cpp checks the
                // kernels' sine for phases in this range only.
                EXPECT_LT (v.phase, 6.2831855f);
            }
        }
    }
}
