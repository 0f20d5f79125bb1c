// The tap engine's block at 48000 Hz, stereo, as the processor's processBlock hands it over:
// with no voice sounding, one voice, all 16 busy (at MATERIAL 0.2, 0.5 and 0.9: the ping, the
// noise or both weighed at zero), and a drum-like track at DECAY 250 and 1500, in blocks of
// 512; the drum track at DECAY 250 and the silent input also in the blocks live players run
// (16, 32 and 64 frames). For each instruction set the CPU offers (forced) and for the engine
// in its direct form (blocks of 512); the 16 voices also with every part computed, parts
// weighed at zero included (setPartSkipping (false)). Reports nanoseconds per sample frame,
// the multiple of real time and, for the vector engine, the speed-up over the direct form
// measured in the same run, the cost relative to computing every part and, at small blocks,
// the cost per frame relative to blocks of 512.
#include "BenchmarkInputs.h"
#include "DirectForm.h"
#include "FlushToZero.h"
#include "LaneTargets.h"
#include "TapEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace flintwick::bench;

constexpr double sampleRate = 48000.0;
constexpr int longBlock = 512;
constexpr int liveBlocks[] { 16, 32, 64 };

/** One load: the input fed (looped block by block), MATERIAL, DECAY, and how many voices are
    kept sounding by starting them directly (the detector starts none on the quiet input). */
struct Load
{
    const char* label;
    bool drums;
    float material, decayMs;
    int voicesKept;
};

const Load loads[] {
    { "no_voice", false, 0.5f, 1500.0f, 0 },
    { "one_voice", false, 0.5f, 1500.0f, 1 },
    { "sixteen_voices_material0.2", false, 0.2f, 1500.0f, 16 },
    { "sixteen_voices", false, 0.5f, 1500.0f, 16 },
    { "sixteen_voices_material0.9", false, 0.9f, 1500.0f, 16 },
    // A drum-like burst every 125 ms: at DECAY 250 two or three taps sound, at 1500 all 16.
    { "drums_decay250", true, 0.5f, 250.0f, 0 },
    { "drums_decay1500", true, 0.5f, 1500.0f, 0 },
};

/** The loads that also run in the blocks live players use: the typical drum load and silence. */
bool runsLive (const Load& load) { return std::string (load.label) == "no_voice" || std::string (load.label) == "drums_decay250"; }

/** The loads that also run with every part computed: the 16 voices at each MATERIAL. */
bool comparesParts (const Load& load) { return load.voicesKept == flintwick::numVoices; }

/** ns per frame of the direct form, by load, for the speed-up column; of each instruction set
    at blocks of 512, by instruction set and load, for the small blocks' ratio; and with every
    part computed, by instruction set and load. */
std::map<std::string, double> directFormNs, longBlockNs, everyPartNs;

/** target 0 runs the direct form; any other lets the kernels use only that instruction set.
    everyPart: the kernels compute every part, weighed at zero or not. */
void runProcessBlock (benchmark::State& state, const Load& load, int64_t target, int blockSize, bool everyPart = false)
{
    namespace directForm = flintwick::test::directForm;
    const flintwick::test::ScopedLaneTarget only (target);
    flintwick::setPartSkipping (! everyPart);
    flintwick::TapEngine engine;
    engine.prepare (sampleRate);
    directForm::Engine model (sampleRate);

    const auto block = flintwick::TapEngine::blockValues (load.material, load.decayMs, 0.5f);
    const auto modelBlock = directForm::blockValues (load.material, load.decayMs, 0.5f);
    // The input is copied in afresh for every block (the copy is part of the measured time,
    // as a host's buffer handling would be).
    const auto input = load.drums ? drumInput (sampleRate, longBlock) : quietInput (longBlock);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* const channels[2] { left.data(), right.data() };
    int position = 0;

    // Flush-to-zero on, as the processor has it.
    const flintwick::ScopedFlushToZero flushToZero;
    const auto began = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        // Voices kept sounding that ran out are restarted, so the count stays fixed.
        for (int v = 0; v < load.voicesKept; ++v)
        {
            if (target == 0 && ! model.voices[(size_t) v].active)
                directForm::startVoice (model, 1.0f, modelBlock);
            else if (target != 0 && ! engine.voice (v).active)
                engine.startVoice (1.0f, block);
        }

        std::memcpy (left.data(), input.channel[0].data() + position, sizeof (float) * (size_t) blockSize);
        std::memcpy (right.data(), input.channel[1].data() + position, sizeof (float) * (size_t) blockSize);
        position = (position + blockSize) % input.size();

        if (target == 0)
            directForm::process (model, channels, 2, blockSize, modelBlock);
        else
            engine.process (channels, 2, blockSize, block);

        benchmark::DoNotOptimize (left.data());
    }

    const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - began).count();
    flintwick::setPartSkipping (true);

    const auto frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);

    // The speed-up over the direct form's case with the same load, measured earlier in this run.
    const auto nsPerFrame = elapsed / std::max (frames, 1.0);

    const auto key = std::to_string (target) + "/" + load.label;

    if (everyPart)
    {
        everyPartNs[key] = nsPerFrame;
        return;
    }

    if (target != 0 && everyPartNs.count (key) != 0)
        state.counters["vs_every_part"] = nsPerFrame / everyPartNs[key];

    if (target == 0)
        directFormNs[load.label] = nsPerFrame;
    else if (blockSize == longBlock && directFormNs.count (load.label) != 0)
        state.counters["speedup"] = directFormNs[load.label] / nsPerFrame;

    if (target != 0 && blockSize == longBlock)
        longBlockNs[key] = nsPerFrame;
    else if (target != 0 && longBlockNs.count (key) != 0)
        state.counters["vs_512"] = nsPerFrame / longBlockNs[key];
}

/** Registers every case: the direct form first, then each instruction set, best last. */
void registerAll()
{
    std::vector<std::pair<std::string, int64_t>> engines { { "direct_form", 0 } };
    const auto targets = flintwick::test::laneTargetsOnThisCpu();

    for (auto target = targets.rbegin(); target != targets.rend(); ++target)
        engines.emplace_back (hwy::TargetName (*target), *target);

    for (const auto& [name, target] : engines)
    {
        for (const auto& load : loads)
        {
            std::vector<int> blockSizes { longBlock };
            if (target != 0 && runsLive (load))
                blockSizes.insert (blockSizes.end(), std::begin (liveBlocks), std::end (liveBlocks));

            if (target != 0 && comparesParts (load))
                benchmark::RegisterBenchmark ((std::string ("processBlock/") + name + "/" + load.label + "/every_part").c_str(),
                                              [target = target, &load] (benchmark::State& s)
                                              { runProcessBlock (s, load, target, longBlock, true); })
                    ->Unit (benchmark::kMicrosecond);

            for (auto blockSize : blockSizes)
            {
                const auto label = std::string ("processBlock/") + name + "/" + load.label
                                   + (blockSize == longBlock ? "" : "/block" + std::to_string (blockSize));
                benchmark::RegisterBenchmark (label.c_str(), [target = target, &load, blockSize] (benchmark::State& s)
                                              { runProcessBlock (s, load, target, blockSize); })
                    ->Unit (benchmark::kMicrosecond);
            }
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
