// Voice allocation, voice set-up and the rendering of single taps.
#include "DirectForm.h"
#include "LaneTargets.h"
#include "TestHelpers.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

using namespace flintwick::test;
using Block = flintwick::TapEngine::BlockValues;

// Fills all 16 voices, steals through one full round and one more, then frees two voices to check
// that idle ones still come first.
TEST (Voices, IdleVoicesAreTakenInOrderAndBusyOnesStolenRoundRobin)
{
    auto p = makePrepared (44100.0);
    auto& e = engine (*p);
    const auto b = defaultBlock();

    // Nothing is rendered between starts, so no voice can fall idle and start i must land on voice
    // i.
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
        // The 17th steal, i = 16, comes back to voice 0 and leaves stealIndex at 1.
        const auto expected = (size_t) (i % 16);
        // A fresh voice already has amplitude 1, so it is lowered first; otherwise a restart of
        // this voice could not be told from no change.
        e.voices[expected].amplitude = 0.5f;
        e.startVoice (1.0f, b);
        EXPECT_EQ (e.voices[expected].amplitude, 1.0f) << "start " << i;
        EXPECT_EQ (e.stealIndex, (i + 1) % 16);
    }

    // An idle voice is used before stealing, and leaves stealIndex alone.
    e.stealIndex = 9;
    // With stealIndex at 9, a search starting there would find voice 12 first. Expecting voice 5
    // pins the search to the lowest idle index.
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
    auto& e = engine (*p);
    // These are 2 to 6 times 0x9E3779B9, modulo 2^32, with the lowest bit set: twice it is
    // 0x3C6EF372, which becomes 0x3C6EF373. Three times it is 0xDAA66D2B, already odd. An odd seed
    // can never be zero.
    const uint32_t expected[] { 0x3C6EF373, 0xDAA66D2B, 0x78DDE6E5, 0x1715609D, 0xB54CDA57 };

    for (size_t i = 0; i < 5; ++i)
    {
        e.startVoice (1.0f, defaultBlock());
        EXPECT_EQ (e.voices[i].rngState, expected[i]) << i;
    }

    // The first noise values of the first tap.
    auto& v = e.voices[0];
    // Each rendered frame advances the state once. Scaling by 2^-31 and subtracting 1 maps it to
    // about -1 to 1: 0xA21CAC13 gives 1.2665 - 1 = 0.2665, and states below 0x80000000 come out
    // negative.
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
        // The coefficient is 0.001^(1 / (rate * decaySeconds)), so the amplitude falls to a
        // thousandth in decaySeconds. For 0.25 s at 44100 Hz that is 0.001^(1 / 11025) =
        // 0.99937361.
        float decaySeconds, decayCoeff, noiseG;
        std::optional<std::array<float, 3>> noiseA; // a1, a2, a3 where the worked numbers give them
        std::optional<float> bodyG;                 // for the body at 1150 Hz
        float phaseIncrement;
    };

    const std::array<float, 3> noiseAAt44k { 0.738513f, 0.160278f, 0.0347849f };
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
        // The filter has a1 = 1 / (1 + g * (g + k)), a2 = g * a1 and a3 = g * a2, so a2 / a1
        // recovers g. With g = 0.217028 and k = 1.4144272, a1 is 1 / 1.354072 = 0.738513.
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

    // Velocity is 0.4 + 0.6 * level, so even a level of 0 gives an audible 0.4.
    const std::pair<float, float> velocities[] { { 0.0f, 0.4f }, { 1.0f, 1.0f }, { 0.27200443f, 0.5632027f } };

    for (auto [level, velocity] : velocities)
    {
        auto p = makePrepared (44100.0);
        engine (*p).startVoice (level, defaultBlock());
        EXPECT_FLOAT_EQ (engine (*p).voices[0].velocity, velocity) << level;
    }
}

// Pins the summed output of a tap. This relies on a newly prepared processor giving its first tap
// the same noise seed every time.
TEST (Rendering, FirstSamplesOfTheFirstTap)
{
    struct Case
    {
        float material;
        float y[5];
    };

    const Case cases[] {
        { 0.0f, { 0.070853f, 0.099748f, -0.12694f, 0.11459f, -0.28315f } },
        { 0.5f, { 0.045183f, 0.17857f, 0.24897f, 0.33191f, 0.31889f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.material);
        auto p = makePrepared (44100.0);
        engine (*p).startVoice (1.0f, flintwick::TapEngine::blockValues (c.material, 250.0f, 0.5f));

        for (int n = 0; n < 5; ++n)
            EXPECT_NEAR (renderFrame (*p), c.y[n], 1.0e-5) << n;
    }
}

TEST (Rendering, TapLengths)
{
    // The lengths match a voice stopping once its amplitude drops below 0.0001, which takes 4/3 of
    // the decay time: 11025 * 4/3 = 14700, and 44.1 * 4/3 = 58.8 becomes 59. For 1500 ms the exact
    // figure is 88200; single-precision decay shifts the count slightly.
    const std::pair<float, int> cases[] { { 250.0f, 14700 }, { 1.0f, 59 }, { 1500.0f, 88194 } };

    for (auto [decayMs, length] : cases)
    {
        SCOPED_TRACE (decayMs);
        auto p = makePrepared (44100.0);
        auto& e = engine (*p);
        e.startVoice (1.0f, flintwick::TapEngine::blockValues (0.5f, decayMs, 0.5f));

        int rendered = 0;
        // The cap lies well above the longest expected tap, so a voice that never ends fails the
        // comparison instead of hanging the test.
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
    auto& e = engine (*p);
    e.startVoice (1.0f, flintwick::TapEngine::blockValues (1.0f, 250.0f, 0.5f));
    auto& v = e.voices[0];

    // Phases are read before each frame is rendered, hence the leading 0. The step is 1.1398069,
    // and the sixth reaches 6.8388411, from which 2 pi is subtracted to leave 0.5556555.
    const float expected[] { 0.0f, 1.1398069f, 2.2796137f, 3.4194207f, 4.5592275f, 5.6990342f, 0.5556555f };

    for (auto phase : expected)
    {
        EXPECT_FLOAT_EQ (v.phase, phase);
        (void) renderFrame (*p);
    }

    // A pure ping starts at phase 0, so the first sample is silent.
    auto q = makePrepared (44100.0);
    auto block = flintwick::TapEngine::blockValues (1.0f, 250.0f, 0.5f);
    // Removes the body's share of the sample, so the exact comparison with zero sees the sine at
    // phase 0 alone.
    block.bodyWeight = 0.0f;
    engine (*q).startVoice (1.0f, block);
    EXPECT_EQ (renderFrame (*q), 0.0f);
}
