// Voice allocation, voice set-up and the rendering of single taps.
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

// Sixteen starts fill sixteen idle voices from index 0 up. The 16 here, in the stealing loop and
// in its modulo is written out, so another voice count means changing all of them.
TEST (Voices, IdleVoicesAreTakenInOrderAndBusyOnesStolenRoundRobin)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    const auto b = defaultBlock();

    for (int i = 0; i < 16; ++i)
    {
        e.startVoice (1.0f, b);
        EXPECT_EQ (countActiveVoices (*p), i + 1);
        EXPECT_TRUE (e.voice (i).active);
    }
    // Starts that find an idle voice must not move stealIndex, so it is still 0 after all sixteen.
    EXPECT_EQ (e.stealIndex, 0);

    // All busy: each start takes voice stealIndex and moves it on, wrapping after 15.
    for (int i = 0; i < 17; ++i)
    {
        // Seventeen starts go once round and one further: start 15 takes voice 15 and puts
        // stealIndex back to 0, and start 16 takes voice 0 again, leaving it at 1.
        const auto expected = i % 16;
        auto v = e.voice (expected);
        // No frame is rendered between the starts, so the amplitude would still be 1 from the
        // first start. Marking the voice with 0.5 is what shows that this very voice was
        // restarted.
        v.amplitude = 0.5f;
        e.setVoice (expected, v);
        e.startVoice (1.0f, b);
        EXPECT_EQ (e.voice (expected).amplitude, 1.0f) << "start " << i;
        EXPECT_EQ (e.stealIndex, (i + 1) % 16);
    }

    // An idle voice is used before stealing, and leaves stealIndex alone.
    e.stealIndex = 9;
    // With stealIndex at 9, a search that began there would meet voice 12 first. Expecting voice 5
    // pins the search to start from voice 0.
    for (int idle : { 5, 12 })
    {
        auto v = e.voice (idle);
        v.active = false;
        v.amplitude = 0.0f;
        e.setVoice (idle, v);
    }
    e.startVoice (1.0f, b);
    EXPECT_TRUE (e.voice (5).active);
    EXPECT_FALSE (e.voice (12).active);
    EXPECT_EQ (e.stealIndex, 9);
}

TEST (Voices, NoiseSeedFollowsTheGoldenRatioSequence)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    // Each seed is the next multiple of 0x9E3779B9 modulo 2^32 with its lowest bit set. The second
    // multiple, 0x3C6EF372, becomes 0x3C6EF373; the third, 0xDAA66D2B, is odd already and stays.
    // The order holds only on a fresh engine, where the five starts land in voices 0 to 4.
    const uint32_t expected[] { 0x3C6EF373, 0xDAA66D2B, 0x78DDE6E5, 0x1715609D, 0xB54CDA57 };

    for (size_t i = 0; i < 5; ++i)
    {
        e.startVoice (1.0f, defaultBlock());
        EXPECT_EQ (e.voice ((int) i).rngState, expected[i]) << i;
    }

    // The first noise values of the first tap.
    const std::pair<uint32_t, float> draws[] { { 0xA21CAC13u, 0.2665f }, { 0xC4442C5Cu, 0.53333044f }, { 0x783E1BDBu, -0.060604572f } };

    // Every rendered frame moves the voice's state on by one draw, so the order of these rows
    // matters.
    for (auto [state, noise] : draws)
    {
        (void) renderFrame (*p);
        EXPECT_EQ (e.voice (0).rngState, state);
        // The state is scaled from 0..2^32 to -1..1: 0xA21CAC13 times 2^-31 is about 1.2665, less
        // 1 gives 0.2665. This checks the mapping written here; the engine's own noise value is
        // not read.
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
    // The decay coefficient brings the amplitude to a thousandth in decaySeconds: 0.25 s at 44100
    // Hz is 11025 frames, and exp(-ln(1000) / 11025) is about 0.999374. The phase increment is 2
    // pi times 3000 Hz over the rate, 0.3927 at 48000 Hz.
    const Case cases[] {
        { 44100.0, 0.25f, 0.99937361f, 0.217028f, noiseAAt44k, 0.0821074f, 0.42742759f },
        { 44100.0, 0.001f, 0.85501313f, 0.217028f, noiseAAt44k, 0.0821074f, 0.42742759f },
        { 48000.0, 0.25f, 0.99942452f, 0.198912f, std::nullopt, std::nullopt, 0.39269909f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto p = makePreparedRig (c.rate);
        auto block = defaultBlock();
        block.decaySeconds = c.decaySeconds;
        engine (*p).startVoice (1.0f, block);
        const auto v = engine (*p).voice (0);

        EXPECT_FLOAT_EQ (v.decayCoeff, c.decayCoeff);
        // The filter stores no g, but a2 is g times a1, so their ratio gives it back: 0.160278 /
        // 0.738513 is 0.217028, the tangent of pi * 3000 / 44100.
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

    // Velocity is 0.4 + 0.6 * level, so the quietest start still sounds: 0.27200443 gives
    // 0.5632027.
    const std::pair<float, float> velocities[] { { 0.0f, 0.4f }, { 1.0f, 1.0f }, { 0.27200443f, 0.5632027f } };

    for (auto [level, velocity] : velocities)
    {
        auto p = makePreparedRig (44100.0);
        engine (*p).startVoice (level, defaultBlock());
        EXPECT_FLOAT_EQ (engine (*p).voice (0).velocity, velocity) << level;
    }
}

TEST (Voices, FilterCoefficientsAreExact)
{
    // Pinned bit for bit: the filters' a1, a2 and a3 at a few rates and MATERIAL values, the
    // first where the C libraries' tanf rounds the body's tangent otherwise.
    struct Pin
    {
        double rate;
        float material;
        std::array<float, 3> noise, body;
    };

    const Pin pins[] {
        { 8000, 0.7f, { 0x1.8fe07p-4f, 0x1.e2b1a4p-3f, 0x1.2354ep-1f }, { 0x1.4ea4d2p-1f, 0x1.bf3426p-2f, 0x1.2acfdcp-2f } },
        { 44100, 0.5f, { 0x1.7a1e7p-1f, 0x1.483fe8p-3f, 0x1.1cf52p-5f }, { 0x1.f7706p-1f, 0x1.4ab04p-4f, 0x1.b26e74p-8f } },
        { 48000, 0.61f, { 0x1.839c52p-1f, 0x1.3466f6p-3f, 0x1.eac294p-6f }, { 0x1.f690d6p-1f, 0x1.622e62p-4f, 0x1.f3372cp-8f } },
        { 96000, 0.0f, { 0x1.bd99e8p-1f, 0x1.5f1a66p-4f, 0x1.14a526p-7f }, { 0x1.fdfb24p-1f, 0x1.ab56ap-6f, 0x1.661688p-11f } },
        { 192000, 0.7f, { 0x1.dda816p-1f, 0x1.7773c6p-5f, 0x1.271dd8p-9f }, { 0x1.fe2092p-1f, 0x1.90bbc6p-6f, 0x1.3acc7p-11f } },
    };

    // Leaves out k, so the pins cover only the values that depend on the tangent.
    const auto coefficients = [] (const flintwick::Svf& f) { return std::array<float, 3> { f.a1, f.a2, f.a3 }; };

    for (const auto& pin : pins)
    {
        SCOPED_TRACE (std::to_string (pin.rate) + " Hz, material " + std::to_string (pin.material));
        flintwick::TapEngine e;
        e.prepare (pin.rate);
        e.startVoice (1.0f, flintwick::test::blockFor (pin.material, 250.0f, 0.5f));
        EXPECT_EQ (coefficients (e.voice (0).noiseFilter), pin.noise);
        EXPECT_EQ (coefficients (e.voice (0).bodyFilter), pin.body);
    }

    // And everywhere else the formulas written out again, with the correctly rounded tangent.
    for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 384000.0 })
    {
        for (int step = 0; step <= 20; ++step)
        {
            const auto material = (float) step * 0.05f;
            SCOPED_TRACE (std::to_string (rate) + " Hz, material " + std::to_string (material));
            flintwick::TapEngine e;
            e.prepare (rate);
            e.startVoice (1.0f, flintwick::test::blockFor (material, 250.0f, 0.5f));

            // The model must get the same rate, level and raw settings as the engine, since
            // sameVoice compares the two voices and not just their filters.
            directForm::Engine model (rate);
            directForm::startVoice (model, 1.0f, directForm::blockValues (material, 250.0f, 0.5f));
            EXPECT_TRUE (sameVoice (e.voice (0), model.voices[0]));
        }
    }
}

TEST (Rendering, FirstSamplesOfTheFirstTap)
{
    struct Case
    {
        float material;
        std::optional<std::array<float, 5>> y; // the design's worked numbers, where it gives them
    };

    // The same samples bit for bit from the direct form, and near the design's numbers.
    const Case cases[] {
        { 0.0f, std::array { 0.070853f, 0.099748f, -0.12694f, 0.11459f, -0.28315f } },
        { 0.5f, std::array { 0.045183f, 0.17857f, 0.24897f, 0.33191f, 0.31889f } },
        { 0.85f, std::nullopt }, // ping, body and their sine
        { 1.0f, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.material);
        auto p = makePreparedRig (44100.0);
        engine (*p).startVoice (1.0f, flintwick::test::blockFor (c.material, 250.0f, 0.5f));

        directForm::Engine model (44100.0);
        directForm::startVoice (model, 1.0f, directForm::blockValues (c.material, 250.0f, 0.5f));

        for (int n = 0; n < 5; ++n)
        {
            // The direct form works in place: a zero goes in, which starts no tap of its own, and
            // after the call the variable holds the tap's sample.
            float silence = 0.0f;
            float* frame[1] { &silence };
            directForm::process (model, frame, 1, 1, directForm::blockValues (c.material, 250.0f, 0.5f), directForm::kernelSine);

            const auto y = renderFrame (*p);
            EXPECT_EQ (orderedBits (y), orderedBits (silence)) << n << ": " << y << " where the direct form gives " << silence;
            if (c.y)
            {
                // The design's numbers carry about five digits, so they get a tolerance; the exact
                // check is the one against the direct form.
                EXPECT_NEAR (y, (*c.y)[(size_t) n], 1.0e-5) << n;
            }
        }
    }
}

TEST (Rendering, TapLengths)
{
    // A tap ends once its amplitude is below 0.0001, which takes 4/3 of the time to a thousandth.
    // For 1 ms that is 44.1 * 4/3 = 58.8, so 59 frames. For 1500 ms exact arithmetic would give
    // 88200; the pinned 88194 includes the rounding of single precision.
    const std::pair<float, int> cases[] { { 250.0f, 14700 }, { 1.0f, 59 }, { 1500.0f, 88194 } };

    for (auto [decayMs, length] : cases)
    {
        SCOPED_TRACE (decayMs);
        auto p = makePreparedRig (44100.0);
        auto& e = engine (*p);
        e.startVoice (1.0f, flintwick::test::blockFor (0.5f, decayMs, 0.5f));

        int rendered = 0;
        // The cap lies well above the longest case, so a tap that never ends fails the length
        // check instead of hanging the test.
        while (e.voice (0).active && rendered < 200000)
        {
            (void) renderFrame (*p);
            ++rendered;
        }

        EXPECT_EQ (rendered, length);
    }
}

TEST (Rendering, PingPhaseWrapsOncePerTurn)
{
    auto p = makePreparedRig (44100.0);
    auto& e = engine (*p);
    e.startVoice (1.0f, flintwick::test::blockFor (1.0f, 250.0f, 0.5f));
    // The step is 2 pi * 8000 / 44100, about 1.1398, and the phase is read before each frame, so
    // the list starts at 0. The sixth step reaches 6.8388, past a full turn, and 2 pi comes off to
    // leave 0.5557.
    const float expected[] { 0.0f, 1.1398069f, 2.2796137f, 3.4194207f, 4.5592275f, 5.6990342f, 0.5556555f };

    for (auto phase : expected)
    {
        EXPECT_FLOAT_EQ (e.voice (0).phase, phase);
        (void) renderFrame (*p);
    }

    // A pure ping starts at phase 0, so the first sample is silent.
    auto q = makePreparedRig (44100.0);
    auto block = flintwick::test::blockFor (1.0f, 250.0f, 0.5f);
    // With the body weight forced to 0 only the ping can sound, and the sine of phase 0 makes the
    // first sample exactly 0.
    block.bodyWeight = 0.0f;
    engine (*q).startVoice (1.0f, block);
    EXPECT_EQ (renderFrame (*q), 0.0f);
}
