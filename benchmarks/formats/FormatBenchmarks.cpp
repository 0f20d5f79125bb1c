// The plug-in as hosts run it, in every format, at 48000 Hz stereo: the LV2 bundle through a
// plain lilv host (what jalv and the boards' hosts do), the CLAP file through our plain CLAP
// host and the VST3 bundle through JUCE's VST3 hosting, on the drum load at DECAY 250, on a quiet input, and on the drum load at DECAY 1500
// (16 long taps) at MATERIAL 0.2, 0.5 and 0.9, in blocks of 32, 64, 128 and 512 frames.
// Reports nanoseconds per sample frame; every format's blocks go through the one block loop, the
// input copied into the host's buffers afresh for every block.
#include "BenchmarkInputs.h"
#include "ClapPlugin.h"
#include "Lv2Plugin.h"
#include "PluginHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace flintwick::bench;

constexpr double sampleRate = 48000.0;
constexpr int blockSizes[] { 32, 64, 128, 512 };

/** One load: the input (the drums, or the quiet input) and the settings it runs at. */
struct Load
{
    const char* label;
    bool drums;
    float material, decayMs;
};

const Load loads[] {
    { "drums_decay250", true, 0.5f, 250.0f },
    { "silence", false, 0.5f, 250.0f },
    { "drums_decay1500_material0.2", true, 0.2f, 1500.0f },
    { "drums_decay1500_material0.5", true, 0.5f, 1500.0f },
    { "drums_decay1500_material0.9", true, 0.9f, 1500.0f },
};

Stereo inputFor (const Load& load) { return load.drums ? drumInput (sampleRate, 512) : quietInput (512); }

/** Runs the whole input once an iteration through the block loop, as our hosts feed a plug-in:
    each block copied afresh into the host's buffers and run in place. */
void runBlocks (benchmark::State& state, const Load& load, int blockSize, flintwick::blocks::Processor& plugin)
{
    const auto input = inputFor (load);
    flintwick::blocks::BlockFeed feed (plugin, 2, blockSize);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* const block[] { left.data(), right.data() };

    for (auto _ : state)
        flintwick::blocks::feedBlocks (
            feed, input.size(), blockSize,
            [&] (long long position, int frames)
            {
                for (int c = 0; c < 2; ++c)
                    std::memcpy (block[c], input.channel[c].data() + position, sizeof (float) * (size_t) frames);
                return block;
            },
            [] (float* const* channels, long long, int)
            {
                benchmark::DoNotOptimize (channels[0]);
                return true;
            });

    const auto frames = (double) state.iterations() * input.size();
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The LV2 bundle in the plain lilv host and the CLAP file in the plain CLAP host, set by
    symbol before they are activated. */
template <class Plugin, class Set>
void runPlain (benchmark::State& state, const Load& load, int blockSize, Plugin* plugin, const std::string& error, Set&& set)
{
    if (plugin == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }

    set (*plugin, "material", load.material);
    set (*plugin, "decay", load.decayMs);
    plugin->activate();
    runBlocks (state, load, blockSize, *plugin);
}

void runLv2 (benchmark::State& state, const Load& load, int blockSize)
{
    std::string error;
    const auto lv2 = flintwick::lv2host::Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, "urn:quend:flintwick", sampleRate, blockSize, error);
    runPlain (state, load, blockSize, lv2.get(), error,
              [] (flintwick::lv2host::Lv2Plugin& p, const char* symbol, float value) { p.setControl (symbol, value); });
}

void runClap (benchmark::State& state, const Load& load, int blockSize)
{
    std::string error;
    const auto clap = flintwick::claphost::ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", sampleRate, blockSize, error);
    runPlain (state, load, blockSize, clap.get(), error,
              [] (flintwick::claphost::ClapPlugin& p, const char* symbol, float value) { p.setParameter (symbol, value); });
}

/** The VST3 bundle in JUCE's VST3 hosting, set by name as the renderer sets it. */
void runVst3 (benchmark::State& state, const Load& load, int blockSize)
{
    juce::String error;
    auto plugin = flintwick::host::loadPlugin (juce::File (FLINTWICK_VST3_BUNDLE), sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    plugin->prepareToPlay (sampleRate, blockSize);
    flintwick::host::setParameterValue (*plugin, "Material", load.material);
    flintwick::host::setParameterValue (*plugin, "Decay", load.decayMs);
    flintwick::host::BlockProcessor processor (*plugin);
    runBlocks (state, load, blockSize, processor);
    plugin->releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& load : loads)
    {
        for (const int blockSize : blockSizes)
        {
            const auto suffix = std::string (load.label) + "/block:" + std::to_string (blockSize);
            benchmark::RegisterBenchmark (("LV2_lilv/" + suffix).c_str(), runLv2, load, blockSize);
            benchmark::RegisterBenchmark (("CLAP/" + suffix).c_str(), runClap, load, blockSize);
            benchmark::RegisterBenchmark (("VST3_juce/" + suffix).c_str(), runVst3, load, blockSize);
        }
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
