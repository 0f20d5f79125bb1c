// The offline trigger list over ten minutes of stereo audio at 48000 Hz: one SENSITIVITY
// value of the renderer's --analyse or --sweep, the detector alone (the file is in memory).
#include "TriggerList.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numFrames = 10 * 60 * 48000;

/** Noise with a decaying hit every 0.2 to 0.5 s at random levels, like a drum track. */
std::vector<std::vector<float>> tenMinutesOfHits()
{
    std::vector<std::vector<float>> channels (2, std::vector<float> (numFrames));
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    auto level = 0.0f;
    auto nextHit = 0;

    for (int n = 0; n < numFrames; ++n)
    {
        if (n == nextHit)
        {
            level = 0.2f + 0.4f * (unit (random) + 1.0f);
            nextHit += (int) (sampleRate * (0.35 + 0.15 * unit (random)));
        }

        level *= 0.9995f;
        channels[0][(size_t) n] = level * unit (random);
        channels[1][(size_t) n] = level * unit (random);
    }

    return channels;
}

void tenMinutesStereo (benchmark::State& state)
{
    static const auto audio = tenMinutesOfHits();
    const float* channels[] { audio[0].data(), audio[1].data() };
    size_t triggers = 0;

    for (auto _ : state)
    {
        flintwick::analysis::Settings settings;
        settings.sampleRate = sampleRate;
        settings.sensitivity = 0.5f;
        flintwick::analysis::TriggerList list (settings);
        list.process (channels, 2, numFrames);
        triggers = list.triggers().size();
        benchmark::DoNotOptimize (triggers);
    }

    state.counters["triggers"] = (double) triggers;
    state.counters["ns_per_frame"] =
        benchmark::Counter ((double) state.iterations() * numFrames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (tenMinutesStereo)->Name ("triggerList/ten_minutes_stereo_48k")->Unit (benchmark::kMillisecond);
} // namespace
