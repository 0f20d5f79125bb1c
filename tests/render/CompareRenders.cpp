// Prints the largest difference between two renders of the same length, sample for sample
// (NaNs equal each other, infinities must match), or says why they cannot be compared.
// Exit status 0 when they could be compared.
#include "AudioBuffers.h"

#include <cmath>
#include <cstdio>
#include <limits>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fputs ("usage: flintwick-compare-renders A.wav B.wav\n", stderr);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto a = flintwick::common::readAudioFile (cwd.getChildFile (argv[1]));
    const auto b = flintwick::common::readAudioFile (cwd.getChildFile (argv[2]));

    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
    {
        std::puts ("the renders differ in shape");
        return 1;
    }

    double largest = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const auto x = a.getSample (c, n), y = b.getSample (c, n);

            if (std::isnan (x) && std::isnan (y))
                continue;

            largest =
                std::max (largest, ! std::isfinite (x) || ! std::isfinite (y) ? (x == y ? 0.0 : std::numeric_limits<double>::infinity())
                                                                              : std::abs ((double) x - (double) y));
        }

    std::printf ("%.9g\n", largest);
    return 0;
}
