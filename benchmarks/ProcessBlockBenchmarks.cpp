// The tap engine's block at 48000 Hz, stereo, blocks of 512, as the processor's processBlock
// hands it over: with no voice sounding, one voice, all 16 busy, and a drum-like track at
// DECAY 250 and 1500; for each instruction set the CPU offers (forced) and for the engine in
// its direct form. Reports nanoseconds per sample frame, the multiple of real time and, for the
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

/** One load: the input fed (looped block by block), DECAY, and how many voices are kept
    sounding by starting them directly (the detector starts none on the quiet input). */
struct Load
{
    const char* label;
    bool drums;
    float decayMs;
    int voicesKept;
};

const Load loads[] {
    { "no_voice", false, 1500.0f, 0 },
    { "one_voice", false, 1500.0f, 1 },
    { "sixteen_voices", false, 1500.0f, 16 },
    // A drum-like burst every 125 ms: at DECAY 250 two or three taps sound, at 1500 all 16.
    { "drums_decay250", true, 250.0f, 0 },
    { "drums_decay1500", true, 1500.0f, 0 },
};

/** A quiet input that never reaches the threshold: one block, repeated. */
juce::AudioBuffer<float> quietInput()
{
    juce::AudioBuffer<float> input (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < blockSize; ++n)
            input.setSample (c, n, 0.01f * (float) ((n * 7 + c) % 13 - 6));
    return input;
}

/** Four seconds of drum-like bursts every 125 ms: noise under a 1 ms rise to about 0.8 and a
    fall to nothing 80 ms after the start, on quiet noise; a whole number of blocks. */
juce::AudioBuffer<float> drumInput()
{
    const auto length = (int) (4.0 * sampleRate) / blockSize * blockSize;
    const auto period = (int) (0.125 * sampleRate), rise = (int) (0.001 * sampleRate), burst = (int) (0.08 * sampleRate);
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (125);

    for (int n = 0; n < length; ++n)
    {
        const auto t = n % period;
        const auto envelope =
            t < rise ? 0.8f * (float) t / (float) rise : (t < burst ? 0.8f * (float) (burst - t) / (float) (burst - rise) : 0.0f);

        for (int c = 0; c < 2; ++c)
            input.setSample (c, n, (envelope + 0.002f) * (random.nextFloat() * 2.0f - 1.0f));
    }

    return input;
}

/** ns per frame of the direct form, by load, for the speed-up column. */
std::map<std::string, double> directFormNs;

/** target 0 runs the direct form; any other lets the kernels use only that instruction set. */
void runProcessBlock (benchmark::State& state, const Load& load, int64_t target)
{
    const flintwick::test::ScopedLaneTarget only (target);
    flintwick::TapEngine engine;
    engine.prepare (sampleRate);

    const auto block = flintwick::TapEngine::blockValues (0.5f, load.decayMs, 0.5f);
    // The input is copied in afresh for every block (the copy is part of the measured time,
    // as a host's buffer handling would be).
    const auto input = load.drums ? drumInput() : quietInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    int position = 0;

    // Flush-to-zero on, as the processor has it.
    juce::ScopedNoDenormals noDenormals;
    const auto began = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        // Voices kept sounding that ran out are restarted, so the count stays fixed.
        for (int v = 0; v < load.voicesKept; ++v)
            if (! engine.voices[(size_t) v].active)
                engine.startVoice (1.0f, block);

        buffer.copyFrom (0, 0, input, 0, position, blockSize);
        buffer.copyFrom (1, 0, input, 1, position, blockSize);
        position = (position + blockSize) % input.getNumSamples();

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

    // The speed-up over the direct form's case with the same load, measured earlier in this run.
    const auto nsPerFrame = elapsed / std::max (frames, 1.0);

    if (target == 0)
        directFormNs[load.label] = nsPerFrame;
    else if (directFormNs.count (load.label) != 0)
        state.counters["speedup"] = directFormNs[load.label] / nsPerFrame;
}

/** Registers every case: the direct form first, then each instruction set, best last. */
void registerAll()
{
    std::vector<std::pair<std::string, int64_t>> engines { { "direct_form", 0 } };
    const auto targets = flintwick::test::laneTargetsOnThisCpu();

    for (auto target = targets.rbegin(); target != targets.rend(); ++target)
        engines.emplace_back (hwy::TargetName (*target), *target);

    for (const auto& [name, target] : engines)
        for (const auto& load : loads)
            benchmark::RegisterBenchmark ((std::string ("processBlock/") + name + "/" + load.label).c_str(),
                                          [target = target, &load] (benchmark::State& s) { runProcessBlock (s, load, target); })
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
