// flintwick-clap-render CLAP_FILE OUT_DIR [--states-from DIR] [--locale NAME]: renders one fixed stereo input
// through a .clap file at each of a list of settings, rates and block sizes, in one process,
// and writes for each case NAME its output (OUT_DIR/NAME.raw, interleaved 32-bit floats as the
// machine stores them) and the state the plug-in saved (OUT_DIR/NAME.state). With
// --states-from, each case loads DIR/NAME.state instead of setting the parameters: a state
// saved by another build of the plug-in. With --locale, the process runs in that locale, which
// must write a decimal comma, as a host in it does. Built for Linux and for Windows, so that the two
// builds' files can be compared byte for byte.
#include "ClapPlugin.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    double material, decay, sensitivity;
    double rate;
    int block;
};

// Every parameter's edges and middle, the rates hosts run at, blocks from one frame to more
// than a host's usual largest, one not a power of two.
constexpr Case cases[] {
    { "defaults-44100-512", 0.5, 250.0, 0.5, 44100.0, 512 },         { "m0-d10-s0.9-48000-64", 0.0, 10.0, 0.9, 48000.0, 64 },
    { "m0.45-d1500-s1-48000-480", 0.45, 1500.0, 1.0, 48000.0, 480 }, { "m1-d1500-s0.7-44100-333", 1.0, 1500.0, 0.7, 44100.0, 333 },
    { "m0.7-d1500-s0.7-96000-32", 0.7, 1500.0, 0.7, 96000.0, 32 },   { "m0.3-d80-s0.8-8000-1", 0.3, 80.0, 0.8, 8000.0, 1 },
    { "m0.42-d18-s0.65-22050-100", 0.42, 18.0, 0.65, 22050.0, 100 }, { "m0.88-d150-s0.65-192000-4096", 0.88, 150.0, 0.65, 192000.0, 4096 },
    { "m0.1-d28.5-s0.6-48000-256", 0.1, 28.5, 0.6, 48000.0, 256 },
};

/** The input at a rate: hits of decaying noise over a low resonance at several levels, four a
    second, the right channel another mix of the same; then what a damaged file holds (NaN,
    infinities, subnormals, values far beyond full scale) and one more hit. Plain multiplies
    and adds of float constants only, so that every build computes the same samples. */
std::vector<float> makeInput (double rate, int channels)
{
    const auto frames = (size_t) (rate * 2.0);
    const auto hitSpacing = (size_t) (rate / 4.0);
    constexpr float levels[] { 1.0f, 0.3f, 0.7f, 0.05f, 0.9f, 0.5f, 0.15f };
    const float hostile[] { std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1.0e30f,
                            -3.0e38f,
                            1.0e-40f,
                            -0.0f,
                            4.0f };
    std::vector<float> input (frames * (size_t) channels, 0.0f);
    uint32_t noise = 12345;
    float envelope = 0.0f, level = 0.0f, low = 0.0f, lowVelocity = 0.0f;

    for (size_t frame = 0; frame < frames; ++frame)
    {
        if (frame % hitSpacing == 0)
        {
            level = levels[(frame / hitSpacing) % std::size (levels)];
            envelope = 1.0f;
            lowVelocity = 0.05f;
        }

        noise = noise * 1664525u + 1013904223u;
        const auto white = (float) (int32_t) noise * (1.0f / 2147483648.0f);
        lowVelocity = lowVelocity * 0.999f - low * 0.002f;
        low = low + lowVelocity;
        const auto sample = level * envelope * (0.6f * white + 2.0f * low);
        envelope = envelope * 0.9985f;

        input[frame * (size_t) channels] = sample;
        if (channels > 1)
            input[frame * (size_t) channels + 1] = 0.8f * sample - 0.1f * level * envelope * white;
    }

    // The damaged stretch two thirds in, each value held for a few frames on every channel.
    const auto damaged = frames * 2 / 3;
    for (size_t i = 0; i < std::size (hostile) * 4; ++i)
        for (int c = 0; c < channels; ++c)
            input[(damaged + i) * (size_t) channels + (size_t) c] = hostile[i / 4];

    return input;
}

bool readFile (const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in (path, std::ios::binary);
    bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return ! in.bad() && in.is_open();
}

bool writeFile (const std::string& path, const void* data, size_t size)
{
    std::ofstream out (path, std::ios::binary);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
    return out.good();
}

/** One case: false, with a line on the error output, when any step fails. */
bool render (const std::string& file, const Case& c, const std::string& outDir, const std::string& statesFrom)
{
    const auto fail = [&] (const std::string& why)
    {
        std::fprintf (stderr, "%s: %s\n", c.name, why.c_str());
        return false;
    };

    std::string error;
    // DPF asks for a largest block of at least two frames; a host may still run blocks of one.
    auto plugin = flintwick::claphost::ClapPlugin::load (file, "", c.rate, std::max (c.block, 2), error);

    if (plugin == nullptr)
        return fail (error);

    const auto channels = plugin->numAudioOutputs();
    if (channels < 1 || plugin->numAudioInputs() != channels)
        return fail ("the plug-in has " + std::to_string (plugin->numAudioInputs()) + " inputs and " + std::to_string (channels)
                     + " outputs");

    if (statesFrom.empty())
    {
        if (! plugin->setParameter ("material", c.material) || ! plugin->setParameter ("decay", c.decay)
            || ! plugin->setParameter ("sensitivity", c.sensitivity))
            return fail ("the plug-in lacks a parameter");
    }
    else
    {
        std::vector<uint8_t> state;
        if (! readFile (statesFrom + "/" + c.name + ".state", state) || state.empty())
            return fail ("no state in " + statesFrom);
        if (! plugin->loadState (state))
            return fail ("the plug-in refused the state from " + statesFrom);
    }

    std::vector<uint8_t> saved;
    if (! plugin->saveState (saved) || ! writeFile (outDir + "/" + c.name + ".state", saved.data(), saved.size()))
        return fail ("the state was not saved");

    if (! plugin->activate())
        return fail ("the plug-in did not activate");

    const auto input = makeInput (c.rate, channels);
    const auto frames = input.size() / (size_t) channels;
    std::vector<float> output (input.size());
    std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> ((size_t) c.block));
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) c.block));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;

    for (int ch = 0; ch < channels; ++ch)
    {
        inPointers.push_back (in[(size_t) ch].data());
        outPointers.push_back (out[(size_t) ch].data());
    }

    for (size_t start = 0; start < frames; start += (size_t) c.block)
    {
        const auto n = std::min ((size_t) c.block, frames - start);

        for (size_t i = 0; i < n; ++i)
            for (size_t ch = 0; ch < (size_t) channels; ++ch)
                in[ch][i] = input[(start + i) * (size_t) channels + ch];

        plugin->run (inPointers.data(), outPointers.data(), (int) n);

        for (size_t i = 0; i < n; ++i)
            for (size_t ch = 0; ch < (size_t) channels; ++ch)
                output[(start + i) * (size_t) channels + ch] = out[ch][i];
    }

    plugin->deactivate();

    if (! writeFile (outDir + "/" + c.name + ".raw", output.data(), output.size() * sizeof (float)))
        return fail ("the output was not written");

    std::printf ("%s: %zu frames, %d channels, state of %zu bytes\n", c.name, frames, channels, saved.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::string statesFrom, locale;
    auto usable = argc >= 3;

    for (int i = 3; usable && i < argc; i += 2)
    {
        if (i + 1 < argc && std::strcmp (argv[i], "--states-from") == 0)
            statesFrom = argv[i + 1];
        else if (i + 1 < argc && std::strcmp (argv[i], "--locale") == 0)
            locale = argv[i + 1];
        else
            usable = false;
    }

    if (! usable)
    {
        std::fprintf (stderr, "usage: %s CLAP_FILE OUT_DIR [--states-from DIR] [--locale NAME]\n", argv[0]);
        return 2;
    }

    // The whole process in a locale that writes a decimal comma, as a host in it may be.
    if (! locale.empty()
        && (std::setlocale (LC_ALL, locale.c_str()) == nullptr || std::strcmp (std::localeconv()->decimal_point, ",") != 0))
    {
        std::fprintf (stderr, "the locale %s cannot be set, or writes no decimal comma\n", locale.c_str());
        return 1;
    }

    auto failed = 0;

    for (const auto& c : cases)
        failed += render (argv[1], c, argv[2], statesFrom) ? 0 : 1;

    return failed == 0 ? 0 : 1;
}
