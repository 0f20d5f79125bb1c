// The onset detector and the values a block derives from the parameters.
#include "EngineRig.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

using namespace flintwick::test;
using Block = flintwick::TapEngine::BlockValues;

// Checks one MATERIAL value at a time against weights and tunings worked out by hand: noise hands
// over to body up to 0.4, body stands alone to 0.6, and ping takes over from there to 1.
TEST (BlockValues, FollowTheMaterialRange)
{
    struct Case
    {
        float m, noise, body, ping, cutoff, pingHz;
    };

    // The rows fit straight ramps. At 0.35 the noise is 1 - 0.35 / 0.4 = 0.125 and the cutoff,
    // rising from 800 Hz at 0.3 to 1500 Hz at 0.7, is 800 + 0.05 / 0.4 * 700 = 887.5. At 0.8 the
    // ping weighs 0.2 / 0.4 = 0.5 and is tuned to 3000 + 0.5 * 5000 = 5500 Hz.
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
        const auto b = flintwick::test::blockFor (c.m, 250.0f, 0.5f);
        EXPECT_NEAR (b.noiseWeight, c.noise, 1.0e-6);
        EXPECT_NEAR (b.bodyWeight, c.body, 1.0e-6);
        EXPECT_NEAR (b.pingWeight, c.ping, 1.0e-6);
        EXPECT_NEAR (b.bodyCutoffHz, c.cutoff, 1.0e-3);
        // pingOmega is in radians per second, not per sample, so dividing by 2 pi gives Hz without
        // a sample rate.
        EXPECT_NEAR (b.pingOmega / 6.2831855f, c.pingHz, 1.0e-3);
    }

    // The exact float forms at the ends and the edges of the ramps.
    const auto one = flintwick::test::blockFor (1.0f, 250.0f, 0.5f);
    // In float, (1 - 0.6f) / 0.4f lands one step below 1, so the body keeps a weight of about 6e-8
    // and is not exactly zero here.
    EXPECT_EQ (one.pingWeight, 0.99999994f);
    EXPECT_GT (one.bodyWeight, 0.0f);
    // An exact zero matters, as the kernels leave out a part only when it weighs zero; a rounding
    // residue would keep the noise running.
    EXPECT_EQ (flintwick::test::blockFor (0.4f, 250.0f, 0.5f).noiseWeight, 0.0f);
    EXPECT_EQ (flintwick::test::blockFor (0.4f, 250.0f, 0.5f).bodyWeight, 1.0f);
    EXPECT_EQ (flintwick::test::blockFor (0.7f, 250.0f, 0.5f).bodyCutoffHz, 1500.0);
}

TEST (BlockValues, MapSensitivityAndDecay)
{
    struct Case
    {
        float s, threshold, rearm;
    };

    // The threshold falls from 0.5 by 0.48 times the sensitivity, clamped to 0..1, so 0.5 gives
    // 0.26. The re-arm level is half of it. The last digits at 1 are float rounding and are
    // compared exactly.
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
        const auto b = flintwick::test::blockFor (0.5f, 250.0f, c.s);
        EXPECT_EQ (b.threshold, c.threshold);
        EXPECT_EQ (b.rearmLevel, c.rearm);
    }

    // Milliseconds become seconds with a floor of 1 ms, so 0.5, zero and negative decays all give
    // 0.001.
    const std::pair<float, float> decays[] { { 250.0f, 0.25f }, { 10.0f, 0.01f }, { 1500.0f, 1.5f },
                                             { 0.5f, 0.001f },  { 0.0f, 0.001f }, { -20.0f, 0.001f } };

    for (auto [ms, seconds] : decays)
    {
        SCOPED_TRACE (ms);
        EXPECT_FLOAT_EQ (flintwick::test::blockFor (0.5f, ms, 0.5f).decaySeconds, seconds);
    }
}

// With a full-scale step the envelope after n samples is 1 - 0.9556615^n: about 0.238 after six,
// under the default threshold of 0.26, and 0.272 after seven.
TEST (OnsetDetector, StepFiresOnItsSeventhSample)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    auto step = constant (1, 7, 1.0f);
    std::vector<float> envelopes;

    // The callback looks at the engine after each single sample, so n == 6 is the seventh.
    processFrameByFrame (*p, step,
                         [&] (int n)
                         {
                             envelopes.push_back (e.detector.envelope);
                             EXPECT_EQ (e.voice (0).active, n == 6) << "sample " << n + 1;
                         });

    EXPECT_FLOAT_EQ (envelopes[5], 0.2382287f);
    EXPECT_EQ (envelopes[6], 0.27200443f);
    // Firing disarms the detector and restarts the hold-off count, read here before another sample
    // can advance it.
    EXPECT_FALSE (e.detector.armed);
    EXPECT_EQ (e.detector.samplesSinceTrigger, 0);
    EXPECT_EQ (e.voice (0).velocity, 0.27200443f * 0.6f + 0.4f);
    EXPECT_FLOAT_EQ (e.voice (0).velocity, 0.5632027f);
}

// One full-scale sample lifts the envelope to 1 - 0.9556615, about 0.044: above the threshold of
// 0.02 at full sensitivity, below 0.26 at the default.
TEST (OnsetDetector, ImpulseFiresOnlyAtHighSensitivity)
{
    for (auto [sensitivity, fires] : { std::pair { 0.5f, false }, std::pair { 1.0f, true } })
    {
        SCOPED_TRACE (sensitivity);
        auto p = makePreparedRig (44100.0);
        setParameter (*p, "SENSITIVITY", sensitivity);

        auto impulse = constant (1, 100);
        impulse.setSample (0, 0, 1.0f);
        EXPECT_EQ (firstTriggerSample (*p, impulse), fires ? std::optional (0) : std::nullopt);
    }

    auto p = makePreparedRig (44100.0);
    processFrame (*p, { 1.0f });
    EXPECT_NEAR (engine (*p).detector.envelope, 0.0443385f, 1.0e-7);
}

// A full-scale sample in one of two channels must drive the detector exactly as 0.5 does in mono.
TEST (OnsetDetector, StereoClickCountsAsHalf)
{
    auto stereo = makePreparedRig (44100.0, 2);
    auto mono = makePreparedRig (44100.0, 1);

    auto click = constant (2, 1);
    click.setSample (1, 0, 1.0f);
    process (*stereo, click, 1);

    processFrame (*mono, { 0.5f });

    EXPECT_EQ (engine (*stereo).detector.envelope, engine (*mono).detector.envelope);
    EXPECT_NEAR (engine (*stereo).detector.envelope, 0.5f * (1.0f - 0.9556615f), 1.0e-7);
}

TEST (OnsetDetector, ThresholdIsInclusiveAndRearmIsStrict)
{
    auto p = makePreparedRig (44100.0);
    const auto b = defaultBlock();

    // An input equal to the envelope leaves the envelope unchanged: (e - e) * coeff + e.
    engine (*p).detector.envelope = b.threshold;
    processFrame (*p, { b.threshold });
    EXPECT_EQ (engine (*p).detector.envelope, b.threshold);
    EXPECT_TRUE (engine (*p).voice (0).active) << "an envelope exactly at the threshold fires";

    // The second half starts afresh; the detector is set by hand after prepare, so that nothing
    // prepare writes can replace these values.
    p->engine.prepare (44100.0);
    engine (*p).detector.armed = false;
    engine (*p).detector.envelope = b.rearmLevel;
    processFrame (*p, { b.rearmLevel });
    EXPECT_EQ (engine (*p).detector.envelope, b.rearmLevel);
    EXPECT_FALSE (engine (*p).detector.armed) << "an envelope exactly at the re-arm level does not re-arm";
}

TEST (OnsetDetector, RearmsAfterTheEnvelopeFallsBelowHalfTheThreshold)
{
    // The reading in which the full-scale step lasts until the envelope is close to 1,
    // then silence begins: 5399 silent samples until the detector is armed again.
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);

    auto loud = constant (1, 2000, 1.0f);
    process (*p, loud, 512);
    ASSERT_EQ (countActiveVoices (*p), 1) << "a sound that stays loud fires once";
    ASSERT_FALSE (e.detector.armed);

    int silent = 0;
    // The limit ends the loop with a failed count, rather than a hang, should the detector never
    // re-arm.
    while (! e.detector.armed && silent < 100000)
    {
        processFrame (*p, { 0.0f });
        ++silent;
    }

    EXPECT_EQ (silent, 5399);
}

TEST (OnsetDetector, HoldOffSpacesTriggers)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    // At full sensitivity the very first loud sample crosses the threshold; at the default the
    // envelope would need seven, and the first trigger would not be at 0.
    setParameter (*p, "SENSITIVITY", 1.0f);

    // A loud sample every sample; force re-arming so that only the hold-off decides.
    std::vector<int> triggers;
    for (int n = 0; n < 3000; ++n)
    {
        const auto before = e.noiseSeed;
        e.detector.armed = true;
        processFrame (*p, { 1.0f });

        // A trigger changes the noise seed, which shows each one even when earlier taps are still
        // sounding.
        if (e.noiseSeed != before)
            triggers.push_back (n);
    }

    // The hold-off is 882 samples, 20 ms at 44100 Hz, and a freshly prepared engine does not have
    // to wait for it. The next trigger would come at 3528, past the end of the loop.
    ASSERT_EQ (triggers.size(), 4u);
    EXPECT_EQ (triggers[0], 0);
    EXPECT_EQ (triggers[1], 882);
    EXPECT_EQ (triggers[2], 1764);
    EXPECT_EQ (triggers[3], 2646);
}

TEST (OnsetDetector, LevelAboveOneIsHandedOnAsOne)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    e.detector.envelope = 3.0f;
    processFrame (*p, { 3.0f });
    ASSERT_TRUE (e.voice (0).active);
    EXPECT_EQ (e.voice (0).velocity, 1.0f);
}

TEST (OnsetDetector, HoldOffCounterNeverOverflows)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    // Ten samples short of the maximum, so the 100 silent ones would run past it. The count has to
    // stop there: signed overflow is undefined, and a count wrapped to negative would look like a
    // hold-off still running.
    e.detector.samplesSinceTrigger = std::numeric_limits<int32_t>::max() - 10;
    process (*p, constant (1, 100), 100);
    EXPECT_EQ (e.detector.samplesSinceTrigger, std::numeric_limits<int32_t>::max());

    auto loud = constant (1, 20, 1.0f);
    process (*p, loud, 20);
    EXPECT_EQ (countActiveVoices (*p), 1) << "still fires after the counter saturated";
}

// A NaN or infinity taken into a recursive envelope would stay in it for good, so each bad value
// gets a fresh engine, and then a normal hit to show that the detector still works.
TEST (OnsetDetector, RecoversFromNonFiniteInput)
{
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };

    for (auto value : bad)
    {
        SCOPED_TRACE (value);
        auto p = makePreparedRig (44100.0);

        auto poisoned = constant (1, 64, value);
        const auto out = process (*p, poisoned, 64);

        EXPECT_TRUE (std::isfinite (engine (*p).detector.envelope));
        EXPECT_EQ (countActiveVoices (*p), 0);

        // The next onset fires as usual and its tap is finite.
        auto hit = constant (1, 4096);
        // A hundred loud samples are ample for the seven the envelope needs, yet shorter than the
        // hold-off, so exactly one tap is due.
        for (int n = 100; n < 200; ++n)
            hit.setSample (0, n, 1.0f);
        const auto after = process (*p, hit, 512);

        // Counted after the whole buffer, so the tap must also still be sounding at its end.
        EXPECT_EQ (countActiveVoices (*p), 1);
        for (int n = 0; n < after.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (after.getSample (0, n))) << n;
    }
}
