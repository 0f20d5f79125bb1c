// Writes a 32-bit float WAV of what a damaged or hostile file can hold: hits of short noise
// and sines to start taps, between them NaN, infinities, subnormals, signed zeros and values
// far beyond full scale. The render checks run it through the plug-in on every architecture.
#include "AudioBuffers.h"

#include <cstdio>
#include <limits>

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::fputs ("usage: flintwick-hostile-input OUTPUT.wav SAMPLE_RATE CHANNELS\n", stderr);
        return 2;
    }

    const auto sampleRate = juce::String (argv[2]).getDoubleValue();
    const auto channels = juce::jlimit (1, 2, juce::String (argv[3]).getIntValue());
    const auto frames = (int) (sampleRate * 3.0);

    const float odd[] { std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::denorm_min(),
                        -1.0e-40f,
                        -0.0f,
                        1.0e30f,
                        -7.5f };

    juce::AudioBuffer<float> buffer (channels, frames);
    juce::Random random (20261212);

    for (int n = 0; n < frames; ++n)
    {
        // A hit every 90 ms: 4 ms of loud noise and a decaying sine.
        const auto inHit = n % (int) (sampleRate * 0.09);
        const auto t = inHit / sampleRate;
        const auto hit = inHit < (int) (sampleRate * 0.004) ? (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        const auto ring = (float) (0.6 * std::sin (2.0 * 3.141592653589793 * 180.0 * t) * std::exp (-t / 0.02));

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, n, hit + ring);

        // Every 61st frame of one channel or the other, something hostile.
        if (n % 61 == 0)
            buffer.setSample ((n / 61) % channels, n, odd[(size_t) (n / 61) % std::size (odd)]);
    }

    if (auto r = flintwick::common::writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), buffer, sampleRate);
        r.failed())
    {
        std::fprintf (stderr, "flintwick-hostile-input: %s\n", r.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
