#pragma once

#include <cstdint>
#include <vector>

/** The benchmarks' inputs, the same for the engine's and the formats' benchmarks. */
namespace flintwick::bench
{
/** Stereo audio: two channels of equal length. */
struct Stereo
{
    std::vector<float> channel[2];
    int size() const { return (int) channel[0].size(); }
};

/** A tiny fixed noise source for the inputs. */
struct Noise
{
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * 0x1p-23f - 1.0f;
    }
};

/** A quiet input that never reaches the threshold: one block of the given length, repeated. */
inline Stereo quietInput (int length)
{
    Stereo input;
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < length; ++n)
            input.channel[c].push_back (0.01f * (float) ((n * 7 + c) % 13 - 6));
    return input;
}

/** Four seconds of drum-like bursts every 125 ms: noise under a 1 ms rise to about 0.8 and a
    fall to nothing 80 ms after the start, on quiet noise; a whole number of blocks. At DECAY
    250 two or three taps sound, at 1500 all 16. */
inline Stereo drumInput (double sampleRate, int blockSize)
{
    const auto length = (int) (4.0 * sampleRate) / blockSize * blockSize;
    const auto period = (int) (0.125 * sampleRate), rise = (int) (0.001 * sampleRate), burst = (int) (0.08 * sampleRate);
    Stereo input;
    Noise random { 125 };

    for (int n = 0; n < length; ++n)
    {
        const auto t = n % period;
        const auto envelope =
            t < rise ? 0.8f * (float) t / (float) rise : (t < burst ? 0.8f * (float) (burst - t) / (float) (burst - rise) : 0.0f);

        for (int c = 0; c < 2; ++c)
            input.channel[c].push_back ((envelope + 0.002f) * random.next());
    }

    return input;
}
} // namespace flintwick::bench
