// The tap engine's block at 48000 Hz, stereo, blocks of 512, as the processor's processBlock
// hands it over: with no voice sounding, one voice, and all 16 busy; for each instruction set
// the CPU offers (forced) and for the engine in its direct form. Reports nanoseconds per sample frame, the multiple of real time and, for the
// vector engine, the speed-up over the direct form measured in the same run.
#include "DirectForm.h"
#include "LaneTargets.h"
#include "TapEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** ns per frame of the direct form, by voice count, for the speed-up column. */
std::map<int, double> directFormNs;

/** target 0 runs the direct form; any other lets the kernels use only that instruction set. */
void runProcessBlock (benchmark::State& state, int voicesSounding, int64_t target)
{
    const flintwick::test::ScopedLaneTarget only (target);
    flintwick::TapEngine engine;
    engine.prepare (sampleRate);

    // Long taps, started directly so that the count stays fixed while the loop runs.
    const auto block = flintwick::TapEngine::blockValues (0.5f, 1500.0f, 0.5f);
    // A quiet input that never reaches the threshold, copied in afresh for every block
    // (the copy is part of the measured time, as a host's buffer handling would be).
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < blockSize; ++n)
            input.setSample (c, n, 0.01f * (float) ((n * 7 + c) % 13 - 6));

    // Flush-to-zero on, as the processor has it.
    juce::ScopedNoDenormals noDenormals;
    const auto began = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        // Voices that ran out are restarted, so the count stays fixed.
        for (int v = 0; v < voicesSounding; ++v)
            if (! engine.voices[(size_t) v].active)
                engine.startVoice (1.0f, block);

        buffer.copyFrom (0, 0, input, 0, 0, blockSize);
        buffer.copyFrom (1, 0, input, 1, 0, blockSize);

        if (target == 0)
            flintwick::test::directForm::process (engine, buffer, block);
        else
            engine.process (buffer.getArrayOfWritePointers(), 2, blockSize, block);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - began).count();

    const auto frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);

    // The speed-up over the direct form's case with as many voices, measured earlier in this run.
    const auto nsPerFrame = elapsed / std::max (frames, 1.0);

    if (target == 0)
        directFormNs[voicesSounding] = nsPerFrame;
    else if (directFormNs.count (voicesSounding) != 0)
        state.counters["speedup"] = directFormNs[voicesSounding] / nsPerFrame;
}

/** Registers every case: the direct form first, then each instruction set, best last. */
void registerAll()
{
    std::vector<std::pair<std::string, int64_t>> engines { { "direct_form", 0 } };
    const auto targets = flintwick::test::laneTargetsOnThisCpu();

    for (auto target = targets.rbegin(); target != targets.rend(); ++target)
        engines.emplace_back (hwy::TargetName (*target), *target);

    for (const auto& [name, target] : engines)
        for (const auto& [label, voices] : { std::pair { "no_voice", 0 }, { "one_voice", 1 }, { "sixteen_voices", 16 } })
            benchmark::RegisterBenchmark ((std::string ("processBlock/") + name + "/" + label).c_str(),
                                          [target = target, voices = voices] (benchmark::State& s) { runProcessBlock (s, voices, target); })
                ->Unit (benchmark::kMicrosecond);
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
