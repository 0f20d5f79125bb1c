// The plug-in as hosts run it, in every format, at 48000 Hz stereo: the LV2 bundle through a
// plain lilv host (what jalv and the boards' hosts do), the CLAP file through our plain CLAP
// host and the VST3 bundle through JUCE's VST3 hosting, on the drum load at DECAY 250, on a quiet input, and on the drum load at DECAY 1500
// (16 long taps) at MATERIAL 0.2, 0.5 and 0.9, in blocks of 32, 64, 128 and 512 frames.
// Reports nanoseconds per sample frame; the input is copied into the host's buffers afresh for
// every block in both.
#include "BenchmarkInputs.h"
#include "ClapPlugin.h"
#include "Lv2Plugin.h"
#include "PluginHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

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

void setCounters (benchmark::State& state, int blockSize)
{
    const auto frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The plain hosts' loop: the load's settings, then blocks copied in and run in place. */
template <class Plugin>
void runPlain (benchmark::State& state, const Load& load, int blockSize, Plugin* plugin, const std::string& error)
{
    if (plugin == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }

    plugin->set ("material", load.material);
    plugin->set ("decay", load.decayMs);
    plugin->activate();
    const auto input = inputFor (load);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    const float* ins[] { left.data(), right.data() };
    float* outs[] { left.data(), right.data() };
    int position = 0;

    for (auto _ : state)
    {
        std::memcpy (left.data(), input.channel[0].data() + position, sizeof (float) * (size_t) blockSize);
        std::memcpy (right.data(), input.channel[1].data() + position, sizeof (float) * (size_t) blockSize);
        plugin->run (ins, outs, blockSize);
        benchmark::DoNotOptimize (left.data());
        position = (position + blockSize) % input.size();
    }

    setCounters (state, blockSize);
}

/** The LV2 bundle in the lilv host and the CLAP file in the CLAP host, set by symbol. */
struct Lv2
{
    std::unique_ptr<flintwick::lv2host::Lv2Plugin> plugin;
    void set (const char* symbol, float value) { plugin->setControl (symbol, value); }
    void activate() { plugin->activate(); }
    void run (const float* const* in, float* const* out, int n) { plugin->run (in, out, n); }
};

struct Clap
{
    std::unique_ptr<flintwick::claphost::ClapPlugin> plugin;
    void set (const char* symbol, float value) { plugin->setParameter (symbol, value); }
    void activate() { plugin->activate(); }
    void run (const float* const* in, float* const* out, int n) { plugin->run (in, out, n); }
};

void runLv2 (benchmark::State& state, const Load& load, int blockSize)
{
    std::string error;
    Lv2 lv2 { flintwick::lv2host::Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, "urn:quend:flintwick", sampleRate, blockSize, error) };
    runPlain (state, load, blockSize, lv2.plugin != nullptr ? &lv2 : nullptr, error);
}

void runClap (benchmark::State& state, const Load& load, int blockSize)
{
    std::string error;
    Clap clap { flintwick::claphost::ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", sampleRate, blockSize, error) };
    runPlain (state, load, blockSize, clap.plugin != nullptr ? &clap : nullptr, error);
}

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
    const auto input = inputFor (load);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            std::memcpy (buffer.getWritePointer (c), input.channel[c].data() + position, sizeof (float) * (size_t) blockSize);
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position = (position + blockSize) % input.size();
    }

    plugin->releaseResources();
    setCounters (state, blockSize);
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
