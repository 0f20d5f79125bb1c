// The vector voice kernels on every instruction set against the direct form.
#include "DirectForm.h"
#include "EngineRig.h"
#include "LaneTargets.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

using namespace flintwick::test;

TEST (Lanes, SineIsTheKernelsOwnAndWithinOneUlpOfTheLibrarySineOnEveryInstructionSet)
{
    const auto targets = laneTargetsOnThisCpu();
    ASSERT_FALSE (targets.empty());

    std::cout << "instruction sets checked:";
    for (auto target : targets)
        std::cout << ' ' << hwy::TargetName (target);
    std::cout << std::endl;

    // Phases spread evenly, and spread by ratio towards zero where the sine is smallest.
    // Every float of [0, 2 pi) is checked by flintwick_sine_check, in the native trees.
    std::vector<float> phases;
    for (int i = 0; i < 100000; ++i)
        phases.push_back (6.2831855f * (float) i / 100000.0f);
    for (auto p = 1.0e-30f; p < 6.2831855f; p *= 1.0005f)
        phases.push_back (p);
    for (auto p : { 1.2603097f, 1.5707963f, 1.5707964f, 3.1415925f, 3.1415927f, 4.712389f, 6.283185f })
        phases.push_back (p);

    for (auto target : targets)
    {
        SCOPED_TRACE (hwy::TargetName (target));
        ScopedLaneTarget only (target);

        std::vector<float> sines (phases.size());
        flintwick::laneSines (phases.data(), sines.data(), phases.size());

        for (size_t i = 0; i < phases.size(); ++i)
        {
            const auto p = phases[i];
            ASSERT_EQ (orderedBits (sines[i]), orderedBits (directForm::kernelSine (p))) << "phase " << p;
            ASSERT_LE (std::abs (orderedBits (sines[i]) - orderedBits (std::sin (p))), 1) << "phase " << p;
        }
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
        double ringOutSeconds = 0.0; // silence after the hits, in which the taps die one by one
    };

    const Case cases[] {
        { "steals, long taps", 44100.0, 2, 0.5f, 1500.0f, 0.5f, { 512 }, false, true },
        { "steals, then rings out", 44100.0, 2, 0.45f, 1500.0f, 0.5f, { 512 }, false, true, 1.6 },
        { "noise, short taps", 48000.0, 1, 0.0f, 10.0f, 0.8f, { 1, 7, 64 }, false, false },
        { "body", 96000.0, 2, 0.45f, 300.0f, 0.9f, { 4096 }, false, false },
        { "ping and body at 8 kHz", 8000.0, 2, 0.85f, 1500.0f, 0.5f, { 3, 256, 1000 }, false, true },
        { "highest body tuning at 8 kHz", 8000.0, 1, 0.7f, 1500.0f, 0.7f, { 333 }, false, false },
        { "ping at 384 kHz", 384000.0, 1, 0.9f, 1500.0f, 1.0f, { 4096, 333 }, false, false },
        { "hostile input", 44100.0, 2, 0.7f, 1000.0f, 1.0f, { 100, 513 }, true, false },
    };

    const auto targets = laneTargetsOnThisCpu();
    ASSERT_FALSE (targets.empty());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Long enough for more than 16 taps at the lower rates, so that voices get stolen.
        const auto hits = (int) std::min (c.rate * 2.2, 120000.0);
        auto input = drumPattern (c.channels, hits + (int) (c.ringOutSeconds * c.rate), c.rate);

        for (int n = hits; n < input.getNumSamples(); ++n)
            for (int ch = 0; ch < c.channels; ++ch)
                input.setSample (ch, n, 0.0f);

        if (c.hostile)
        {
            const float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-45f };
            for (int n = 0; n < input.getNumSamples(); n += 997)
                input.setSample (n % c.channels, n, odd[(size_t) (n / 997) % 5]);
        }

        const auto block = flintwick::test::blockFor (c.material, c.decay, c.sensitivity);
        const auto direct = directForm::blockValues (c.material, c.decay, c.sensitivity);

        for (auto blockSize : c.blockSizes)
        {
            SCOPED_TRACE (blockSize);
            // The direct form with the kernels' sine gives the same bits; with the C library's,
            // the design's own formula, samples within 3e-7 (or 3 ulps of a loud sample).
            directForm::Engine model (c.rate), designModel (c.rate);
            auto expected = input, design = input;
            {
                const flintwick::ScopedFlushToZero flushToZero;
                forEachBlockOf (
                    input.getNumSamples(), { blockSize },
                    [&] (int start, int count, int)
                    {
                        float* at[2] { expected.getWritePointer (0) + start, expected.getWritePointer (c.channels - 1) + start };
                        float* designAt[2] { design.getWritePointer (0) + start, design.getWritePointer (c.channels - 1) + start };
                        directForm::process (model, at, c.channels, count, direct, directForm::kernelSine);
                        directForm::process (designModel, designAt, c.channels, count, direct, directForm::librarySine);
                    });
            }
            ASSERT_GT (largestDifference (expected, input), 0.01) << "the material should start taps";

            if (c.steals)
            {
                ASSERT_GT (model.stealIndex, 0) << "the material should steal voices";
            }

            const auto onEach = [&] (flintwick::LaneForm)
            {
                flintwick::TapEngine e;
                e.prepare (c.rate);
                const auto out = processEngine (e, input, blockSize, block);

                EXPECT_TRUE (bitIdentical (out, expected)) << "differs from the direct form by " << largestDifference (out, expected);
                EXPECT_TRUE (withinRoundingOf (out, design)) << "differs from the design's formulas by " << largestDifference (out, design);

                for (int v = 0; v < flintwick::numVoices; ++v)
                    EXPECT_TRUE (sameVoice (e.voice (v), model.voices[(size_t) v])) << "voice " << v << " differs from the direct form";

                EXPECT_EQ (e.stealIndex, model.stealIndex);
                EXPECT_EQ (e.noiseSeed, model.noiseSeed);
                EXPECT_EQ (e.detector.envelope, model.envelope);
                EXPECT_EQ (e.detector.samplesSinceTrigger, model.samplesSinceTrigger);
            };
            onEveryLaneTargetAndForm (targets, onEach);
        }
    }
}

TEST (Lanes, LeavingOutPartsWeighedAtZeroKeepsEveryBit)
{
    // MATERIAL around the weights' edges: the noise weighs zero from 0.4 up, the ping from 0.6
    // down, the body from 1 (and at 0). Each at a short and a long DECAY, the block sizes taken
    // in turn; and one run whose MATERIAL changes every block, so that voices weighing
    // different parts sound side by side in one vector.
    const std::vector<float> edges { 0.0f,
                                     0.2f,
                                     std::nextafter (0.4f, 0.0f),
                                     0.4f,
                                     std::nextafter (0.4f, 1.0f),
                                     0.5f,
                                     std::nextafter (0.6f, 0.0f),
                                     0.6f,
                                     std::nextafter (0.6f, 1.0f),
                                     0.9f,
                                     std::nextafter (1.0f, 0.0f),
                                     1.0f };
    const int blockSizes[] { 1, 7, 64, 333, 512, 4096 };

    struct Case
    {
        std::vector<float> materials; // one per block, in turn
        float decay;
        int blockSize;
    };

    std::vector<Case> cases;
    for (size_t i = 0; i < edges.size(); ++i)
        for (auto decay : { 10.0f, 1500.0f })
            cases.push_back ({ { edges[i] }, decay, blockSizes[(cases.size()) % std::size (blockSizes)] });
    cases.push_back ({ { 0.2f, 0.9f, 0.5f, 0.0f, 1.0f, 0.6f, 0.4f }, 1500.0f, 64 });

    // Hits, and between them silence of negative zeros: a tap's zero sum of the wrong sign
    // would turn a -0 into +0 where it is mixed in.
    constexpr double rate = 44100.0;
    auto input = drumPattern (2, 22050, rate);
    for (int n = 0; n < input.getNumSamples(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            if (input.getSample (ch, n) == 0.0f)
                input.setSample (ch, n, -0.0f);

    const auto targets = laneTargetsOnThisCpu();
    ASSERT_FALSE (targets.empty());

    for (const auto& c : cases)
    {
        std::ostringstream name;
        name << std::setprecision (9) << "MATERIAL " << c.materials[0] << (c.materials.size() > 1 ? " and others" : "") << ", DECAY "
             << c.decay << ", blocks of " << c.blockSize;
        SCOPED_TRACE (name.str());

        // Runs input in blocks, each at the next MATERIAL of the case, through process (at, frames, material).
        const auto run = [&] (auto&& process)
        {
            auto out = input;
            const flintwick::ScopedFlushToZero flushToZero;
            forEachBlockOf (out.getNumSamples(), { c.blockSize },
                            [&] (int start, int count, int block)
                            {
                                float* at[2] { out.getWritePointer (0) + start, out.getWritePointer (1) + start };
                                process (at, count, c.materials[(size_t) block % c.materials.size()]);
                            });
            return out;
        };

        directForm::Engine model (rate);
        const auto expected = run (
            [&] (float** at, int frames, float material)
            { directForm::process (model, at, 2, frames, directForm::blockValues (material, c.decay, 0.8f), directForm::kernelSine); });
        ASSERT_GT (largestDifference (expected, input), 0.01) << "the input should start taps";

        onEveryLaneTargetAndForm (
            targets,
            [&] (flintwick::LaneForm form)
            {
                // The kernels computing every part (as before parts were left out; in the form the
                // plug-in takes), then leaving out those weighed at zero.
                std::optional<Audio> everyPart;
                for (auto skip : { false, true })
                {
                    if (! skip && form != flintwick::LaneForm::automatic)
                        continue;

                    SCOPED_TRACE (skip ? "parts weighed at zero left out" : "every part computed");
                    flintwick::setPartSkipping (skip);
                    flintwick::TapEngine e;
                    e.prepare (rate);
                    const auto out = run ([&] (float** at, int frames, float material)
                                          { e.process (at, 2, frames, flintwick::test::blockFor (material, c.decay, 0.8f)); });
                    flintwick::setPartSkipping (true);

                    EXPECT_TRUE (bitIdentical (out, expected)) << "differs from the direct form by " << largestDifference (out, expected);
                    if (everyPart)
                    {
                        EXPECT_TRUE (bitIdentical (out, *everyPart)) << "differs from the kernels computing every part";
                    }
                    everyPart = out;

                    for (int v = 0; v < flintwick::numVoices; ++v)
                        EXPECT_TRUE (sameVoice (e.voice (v), model.voices[(size_t) v])) << "voice " << v << " differs from the direct form";
                }
            });
    }
}
