// Taps alone: a one-frame click, then silence, so that every later sample is the taps' own sum
// and no input hides its last bits; on every instruction set against the direct form.
#include "DirectForm.h"
#include "EngineRig.h"
#include "FloatBits.h"
#include "LaneTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

using namespace flintwick::test;

TEST (Lanes, TapsAloneMatchTheDirectFormBitForBit)
{
    // A click is one frame of the given level; at SENSITIVITY 1 (threshold 0.02) it starts a tap
    // whose velocity follows the level the detector's envelope reaches in that frame.
    struct Click
    {
        int frame;
        float level;
    };

    struct Case
    {
        const char* name;
        double rate;
        float material, decay;
        std::vector<Click> clicks;
        int frames, blockSize;
        bool ends = false;                    // every tap ends within the frames
        bool amplitudeLandsOnSilence = false; // a tap's amplitude becomes exactly the silence level
    };

    const Case cases[] {
        // Each part of the tap alone and in the blends, quiet and loud clicks, short and long
        // decays. Some DECAY and MATERIAL values are chosen so that the last bits of the decay
        // coefficient's and of the body tuning's constants reach the voices' numbers.
        { "noise alone, short tap to its end", 44100.0, 0.0f, 20.5f, { { 0, 1.0f } }, 1300, 256, true },
        { "noise alone, long loud tap", 48000.0, 0.0f, 1500.0f, { { 0, 16.0f } }, 1024, 100 },
        { "body alone", 44100.0, 0.5f, 250.0f, { { 0, 1.0f } }, 1536, 512 },
        { "body alone, long loud tap", 96000.0, 0.5f, 1000.0f, { { 0, 30.0f } }, 1024, 64 },
        { "ping alone", 96000.0, 1.0f, 100.0f, { { 0, 1.5f } }, 1024, 333 },
        { "ping alone, long loud tap", 44100.0, 1.0f, 1500.0f, { { 0, 16.0f } }, 1024, 1024 },
        { "noise and body", 48000.0, 0.32f, 250.0f, { { 0, 9.0f } }, 1024, 128 },
        { "body and ping", 48000.0, 0.65f, 250.0f, { { 0, 1.0f } }, 1024, 77 },
        { "body and ping, another tuning", 44100.0, 0.66f, 400.0f, { { 0, 4.0f } }, 1024, 256 },
        // MATERIAL beyond its range, as a host can write it: held to 1.
        { "MATERIAL beyond its range", 44100.0, 4.0f, 100.0f, { { 0, 1.0f } }, 1024, 256 },
        // The voices' sum and the output gain: a loud tap over a quiet one.
        { "two taps overlapping, noise and body", 44100.0, 0.2f, 250.0f, { { 0, 1.0f }, { 4500, 16.0f } }, 5500, 512 },
        { "two taps overlapping at 6 kHz, body and ping", 6000.0, 0.8f, 250.0f, { { 0, 0.1f }, { 700, 3.0f } }, 1300, 200 },
        // At 6 kHz the noise filter's 3 kHz is half the rate: its ratio is held at the limit.
        { "noise at 6 kHz, the filter at its ratio limit", 6000.0, 0.1f, 100.0f, { { 0, 1.0f } }, 900, 50, true },
        // DECAY 1 ms is the shortest tap; just above it the decay time is the DECAY's own.
        { "shortest tap at 6 kHz", 6000.0, 0.45f, 1.0f, { { 0, 1.0f } }, 64, 16, true },
        { "just over the shortest tap at 6 kHz", 6000.0, 0.45f, std::nextafter (1.0f, 2.0f), { { 0, 1.0f } }, 64, 16, true },
        // The amplitude reaches the silence level exactly, so the level decides the last frame.
        { "tap whose amplitude lands on the silence level", 48000.0, 0.3f, 5.0f, { { 0, 1.0f } }, 400, 256, true, true },
        // 3000 Hz over this rate lies on a rounding edge between two floats: the noise filter's
        // ratio depends on the last bit of its frequency.
        { "noise filter tuned on a rounding edge", 47999.997138977218, 0.35f, 100.0f, { { 0, 1.0f } }, 512, 512 },
    };

    const auto targets = laneTargetsOnThisCpu();
    ASSERT_FALSE (targets.empty());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr float sensitivity = 1.0f;

        Audio input = constant (1, c.frames);
        for (const auto& click : c.clicks)
            input.setSample (0, click.frame, click.level);

        // The direct form one frame at a time, counting the taps that start and sound together.
        directForm::Engine model (c.rate);
        auto expected = input;
        int taps = 0, mostSounding = 0;
        {
            const flintwick::ScopedFlushToZero flushToZero;
            const auto direct = directForm::blockValues (c.material, c.decay, sensitivity);

            for (int n = 0; n < c.frames; ++n)
            {
                const auto seed = model.noiseSeed;
                float* at[1] { expected.getWritePointer (0) + n };
                directForm::process (model, at, 1, 1, direct, directForm::kernelSine);
                taps += model.noiseSeed != seed ? 1 : 0;

                int sounding = 0;
                for (const auto& v : model.voices)
                    sounding += v.active ? 1 : 0;
                mostSounding = std::max (mostSounding, sounding);
            }
        }

        ASSERT_EQ (taps, (int) c.clicks.size()) << "every click starts one tap";
        ASSERT_GT (largestDifference (expected, input), 0.001) << "the taps sound";

        if (c.clicks.size() > 1)
        {
            ASSERT_GE (mostSounding, 2) << "the taps overlap";
        }

        if (c.ends)
        {
            for (const auto& v : model.voices)
                ASSERT_FALSE (v.active) << "the taps end within the frames";
        }

        if (c.amplitudeLandsOnSilence)
        {
            // The direct form's amplitude from 1 down, frame by frame, as the tap took it.
            auto lands = false;
            for (auto a = 1.0f; a >= 0.0001f;)
            {
                a = model.voices[0].decayCoeff * a;
                lands = lands || a == 0.0001f;
            }
            ASSERT_TRUE (lands) << "the amplitude lands on the silence level exactly; find a DECAY where it does";
        }

        const auto block = flintwick::test::blockFor (c.material, c.decay, sensitivity);

        const auto onEach = [&] (flintwick::LaneForm)
        {
            flintwick::TapEngine e;
            e.prepare (c.rate);
            const auto out = processEngine (e, input, c.blockSize, block);

            int firstDifference = -1;
            for (int n = 0; n < c.frames && firstDifference < 0; ++n)
                if (bitsOf (out.getSample (0, n)) != bitsOf (expected.getSample (0, n)))
                    firstDifference = n;

            if (firstDifference >= 0)
            {
                ADD_FAILURE() << "the taps alone must have the direct form's bits in every frame; frame " << firstDifference << " has "
                              << std::hexfloat << out.getSample (0, firstDifference) << " where the direct form has "
                              << expected.getSample (0, firstDifference);
            }

            for (int v = 0; v < flintwick::numVoices; ++v)
                EXPECT_TRUE (sameVoice (e.voice (v), model.voices[(size_t) v])) << "voice " << v << " differs from the direct form";

            EXPECT_EQ (e.noiseSeed, model.noiseSeed) << "the taps' noise seeds follow the direct form's";
        };
        onEveryLaneTargetAndForm (targets, onEach);
    }
}
