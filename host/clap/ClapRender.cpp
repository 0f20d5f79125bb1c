// flintwick-clap-render CLAP_FILE OUT_DIR [OPTIONS]: renders one fixed stereo input through a
// .clap file at each of a list of settings, rates and block sizes, with parameter changes and
// the bypass inside blocks at rates from 8 to 192 kHz, and a short hit at every value of the
// Decay grid, in one process. For each case NAME it writes its output (OUT_DIR/NAME.raw,
// interleaved 32-bit floats as the machine stores them; the sweep's renders one after the
// other) and the state the plug-in saved before it ran (OUT_DIR/NAME.state). Built for Linux
// and for Windows, so that the two builds' files can be compared byte for byte. Options:
//   --states-from DIR  each case loads DIR/NAME.state instead of setting the parameters: a
//                      state saved by another build of the plug-in
//   --locale NAME      the process runs in that locale, which must write a decimal comma, as a
//                      host in it does
//   --seconds S        the fixed input lasts S seconds (at least 2) instead of two, and the
//                      sweep is left out: the benchmark's long renders
//   --rate R           only the cases at rate R run
//   --isa ISA          the CPU looks to the whole process, the plug-in's vector dispatch
//                      included, like one whose best instruction set is ISA (a name Highway
//                      gives its targets, CpuidLimit.h); the program ends with 77 when this CPU
//                      does not offer that set
#include "ClapPlugin.h"
#include "CpuidLimit.h"

#include <hwy/targets.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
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
/** A parameter change at a time of the fixed input, given to the plug-in as an event at its
    frame inside the block that holds it; "bypass" is the host's bypass parameter. */
struct Change
{
    double seconds;
    const char* parameter;
    double value;
};

enum class Kind
{
    settings,  // the parameters set once before the render
    changes,   // then changed inside blocks, and the bypass switched, as changeScript says
    decaySweep // a short hit at every Decay of the grid and halfway between, at the case's rate
};

struct Case
{
    const char* name;
    double material, decay, sensitivity;
    double rate;
    int block;
    Kind kind = Kind::settings;
};

// Every parameter's edges and middle, the rates hosts run at, blocks from one frame to more
// than a host's usual largest, one not a power of two.
constexpr Case cases[] {
    { "defaults-44100-512", 0.5, 250.0, 0.5, 44100.0, 512 },
    { "m0-d10-s0.9-48000-64", 0.0, 10.0, 0.9, 48000.0, 64 },
    { "m0.45-d1500-s1-48000-480", 0.45, 1500.0, 1.0, 48000.0, 480 },
    { "m1-d1500-s0.7-44100-333", 1.0, 1500.0, 0.7, 44100.0, 333 },
    { "m0.7-d1500-s0.7-96000-32", 0.7, 1500.0, 0.7, 96000.0, 32 },
    { "m0.3-d80-s0.8-8000-1", 0.3, 80.0, 0.8, 8000.0, 1 },
    { "m0.42-d18-s0.65-22050-100", 0.42, 18.0, 0.65, 22050.0, 100 },
    { "m0.88-d150-s0.65-192000-4096", 0.88, 150.0, 0.65, 192000.0, 4096 },
    { "m0.1-d28.5-s0.6-48000-256", 0.1, 28.5, 0.6, 48000.0, 256 },
    // Every parameter changed while taps sound, at times that fall inside blocks; the bypass on
    // while a tap sounds and off again, and on and off within a few milliseconds; at rates
    // from 8 to 192 kHz, in blocks of one frame, odd sizes and 4096.
    { "changes-8000-1", 0.5, 250.0, 0.6, 8000.0, 1, Kind::changes },
    { "changes-11025-4096", 0.5, 250.0, 0.6, 11025.0, 4096, Kind::changes },
    { "changes-16000-7", 0.5, 250.0, 0.6, 16000.0, 7, Kind::changes },
    { "changes-22050-333", 0.5, 250.0, 0.6, 22050.0, 333, Kind::changes },
    { "changes-32000-1", 0.5, 250.0, 0.6, 32000.0, 1, Kind::changes },
    { "changes-44100-4096", 0.5, 250.0, 0.6, 44100.0, 4096, Kind::changes },
    { "changes-48000-1", 0.5, 250.0, 0.6, 48000.0, 1, Kind::changes },
    { "changes-48000-333", 0.5, 250.0, 0.6, 48000.0, 333, Kind::changes },
    { "changes-88200-7", 0.5, 250.0, 0.6, 88200.0, 7, Kind::changes },
    { "changes-96000-4096", 0.5, 250.0, 0.6, 96000.0, 4096, Kind::changes },
    { "changes-176400-333", 0.5, 250.0, 0.6, 176400.0, 333, Kind::changes },
    { "changes-192000-1", 0.5, 250.0, 0.6, 192000.0, 1, Kind::changes },
    { "changes-192000-4096", 0.5, 250.0, 0.6, 192000.0, 4096, Kind::changes },
    // Every Decay the parameter holds, 10 to 1500 ms by 0.1 ms, and every value halfway between
    // two, where snapping rounds: each through the skewed mapping and its exp, log and pow.
    { "decay-sweep-48000", 0.5, 10.0, 0.5, 48000.0, 64, Kind::decaySweep },
};

// Changes in time order, at frames inside their blocks (but in blocks of one frame).
constexpr Change changeScript[] {
    { 0.1013, "decay", 1500.0 }, { 0.1371, "material", 0.0 }, { 0.3027, "sensitivity", 0.9 },  { 0.4519, "material", 0.8 },
    { 0.5533, "decay", 12.3 },   { 0.6011, "bypass", 1.0 },   { 0.7007, "material", 0.25 },    { 0.9049, "bypass", 0.0 },
    { 1.0513, "decay", 28.5 },   { 1.1017, "material", 0.3 }, { 1.3021, "sensitivity", 0.55 }, { 1.4003, "bypass", 1.0 },
    { 1.4041, "bypass", 0.0 },   { 1.6057, "decay", 700.05 }, { 1.8031, "material", 1.0 },     { 1.8033, "sensitivity", 0.35 },
};

constexpr int sweepSteps = 14900; // (1500 - 10) / 0.1
constexpr int sweepFrames = 64;   // from the hit: the coefficient shows from the tap's second frame

/** The input at a rate: hits of decaying noise over a low resonance at several levels, four a
    second, the right channel another mix of the same; then what a damaged file holds (NaN,
    infinities, subnormals, values far beyond full scale) and one more hit. Plain multiplies
    and adds of float constants only, so that every build computes the same samples. */
std::vector<float> makeInput (double rate, int channels, double seconds)
{
    const auto frames = (size_t) (rate * seconds);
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

/** The host's bypass parameter's name; empty when the plug-in has none. */
std::string bypassName (const flintwick::claphost::ClapPlugin& plugin)
{
    for (const auto& p : plugin.parameters())
        if (p.bypass)
            return p.name;

    return {};
}

/** Runs the interleaved input through the plug-in in blocks of the given size into the
    interleaved output, each change set at its frame inside its block just before the block
    runs. */
void runBlocks (flintwick::claphost::ClapPlugin& plugin, const std::vector<float>& input, std::vector<float>& output, int channels,
                int block, double rate, const Change* changes, size_t numChanges, const std::string& bypass)
{
    const auto frames = input.size() / (size_t) channels;
    std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> ((size_t) block));
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) block));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;

    for (int ch = 0; ch < channels; ++ch)
    {
        inPointers.push_back (in[(size_t) ch].data());
        outPointers.push_back (out[(size_t) ch].data());
    }

    size_t next = 0;

    for (size_t start = 0; start < frames; start += (size_t) block)
    {
        const auto n = std::min ((size_t) block, frames - start);

        for (; next < numChanges && (size_t) (changes[next].seconds * rate) < start + n; ++next)
        {
            const auto& change = changes[next];
            const auto name = std::strcmp (change.parameter, "bypass") == 0 ? bypass : std::string (change.parameter);
            plugin.setParameter (name, change.value, (uint32_t) ((size_t) (change.seconds * rate) - start));
        }

        for (size_t i = 0; i < n; ++i)
            for (size_t ch = 0; ch < (size_t) channels; ++ch)
                in[ch][i] = input[(start + i) * (size_t) channels + ch];

        plugin.run (inPointers.data(), outPointers.data(), (int) n);

        for (size_t i = 0; i < n; ++i)
            for (size_t ch = 0; ch < (size_t) channels; ++ch)
                output[(start + i) * (size_t) channels + ch] = out[ch][i];
    }
}

/** The sweep: for each Decay, the plug-in reset and one block of a hit (sixteen frames at 0.9,
    then silence) rendered at that Decay; the renders one after the other. How many of them
    are the dry hit, no tap sounding, in untapped. */
std::vector<float> renderDecaySweep (flintwick::claphost::ClapPlugin& plugin, int channels, int& untapped)
{
    std::vector<float> hit ((size_t) (sweepFrames * channels), 0.0f);
    std::fill (hit.begin(), hit.begin() + 16 * channels, 0.9f);
    std::vector<float> output;
    std::vector<float> one (hit.size());
    output.reserve (hit.size() * (2 * sweepSteps + 1));

    // Tenths of a millisecond from 100 (10 ms) to 15000 (1500 ms), each then the point halfway
    // to the next: values exact in a double, the same on every build.
    for (int tenths = 100; tenths <= 100 + sweepSteps; ++tenths)
    {
        for (const auto halves : { 0, 1 })
        {
            if (halves == 1 && tenths == 100 + sweepSteps)
                break;

            const Change change { 0.0, "decay", (2.0 * tenths + halves) / 20.0 };
            plugin.reset();
            runBlocks (plugin, hit, one, channels, sweepFrames, 1.0, &change, 1, {});
            output.insert (output.end(), one.begin(), one.end());
            untapped += one == hit ? 1 : 0;
        }
    }

    return output;
}

/** One case: false, with a line on the error output, when any step fails. */
bool render (const std::string& file, const Case& c, const std::string& outDir, const std::string& statesFrom, double seconds)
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

    const auto bypass = bypassName (*plugin);
    if (c.kind == Kind::changes && bypass.empty())
        return fail ("the plug-in has no bypass parameter");

    std::vector<float> output;

    if (c.kind == Kind::decaySweep)
    {
        auto untapped = 0;
        output = renderDecaySweep (*plugin, channels, untapped);
        if (untapped > 0)
            return fail (std::to_string (untapped) + " of the hits started no tap");
    }
    else
    {
        const auto input = makeInput (c.rate, channels, seconds);
        output.resize (input.size());
        const auto scripted = c.kind == Kind::changes;
        runBlocks (*plugin, input, output, channels, c.block, c.rate, changeScript, scripted ? std::size (changeScript) : 0, bypass);

        // The first bypassed stretch, from the block after the one that switches it on to the
        // block before the one that switches it off, passes the input through untouched; the
        // render as a whole does not.
        if (scripted)
        {
            const auto block = (size_t) c.block;
            const auto on = ((size_t) (changeScript[5].seconds * c.rate) / block + 1) * block;
            const auto off = ((size_t) (changeScript[7].seconds * c.rate) / block) * block;
            const auto from = input.begin() + (std::ptrdiff_t) (on * (size_t) channels);
            const auto to = input.begin() + (std::ptrdiff_t) (std::max (on, off) * (size_t) channels);

            if (! std::equal (from, to, output.begin() + (from - input.begin())))
                return fail ("the bypass did not pass the input through");
            if (output == input)
                return fail ("no tap sounded");
        }
    }

    plugin->deactivate();
    const auto frames = output.size() / (size_t) channels;

    if (! writeFile (outDir + "/" + c.name + ".raw", output.data(), output.size() * sizeof (float)))
        return fail ("the output was not written");

    std::printf ("%s: %zu frames, %d channels, state of %zu bytes\n", c.name, frames, channels, saved.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::string statesFrom, locale, isa;
    auto seconds = 2.0, onlyRate = 0.0;
    auto usable = argc >= 3;

    for (int i = 3; usable && i < argc; i += 2)
    {
        if (i + 1 < argc && std::strcmp (argv[i], "--states-from") == 0)
            statesFrom = argv[i + 1];
        else if (i + 1 < argc && std::strcmp (argv[i], "--locale") == 0)
            locale = argv[i + 1];
        else if (i + 1 < argc && std::strcmp (argv[i], "--seconds") == 0)
            usable = (seconds = std::atof (argv[i + 1])) >= 2.0;
        else if (i + 1 < argc && std::strcmp (argv[i], "--isa") == 0)
            usable = flintwick::claphost::cpuid::isKnown (isa = argv[i + 1]);
        else if (i + 1 < argc && std::strcmp (argv[i], "--rate") == 0)
            usable = (onlyRate = std::atof (argv[i + 1])) > 0.0;
        else
            usable = false;
    }

    if (! usable)
    {
        std::fprintf (
            stderr,
            "usage: %s CLAP_FILE OUT_DIR [--states-from DIR] [--locale NAME] [--seconds S, at least 2] [--rate R] [--isa EMU128|SSSE3|SSE4|AVX2|AVX3|AVX3_DL]\n",
            argv[0]);
        return 2;
    }

    // The whole process in a locale that writes a decimal comma, as a host in it may be.
    if (! locale.empty()
        && (std::setlocale (LC_ALL, locale.c_str()) == nullptr || std::strcmp (std::localeconv()->decimal_point, ",") != 0))
    {
        std::fprintf (stderr, "the locale %s cannot be set, or writes no decimal comma\n", locale.c_str());
        return 1;
    }

    // The process's own copy of Highway reads CPUID as the plug-in's does: it must see the
    // set given as the best once CPUID is limited.
    uint64_t answeredBefore = 0;
    if (! isa.empty())
    {
        const auto bestOf = [] (int64_t targets) { return hwy::TargetName (targets & -targets); };
        auto offered = false;
        for (auto targets = hwy::SupportedTargets(); targets != 0; targets &= targets - 1)
            offered = offered || isa == hwy::TargetName (targets & -targets);

        if (! offered)
        {
            std::fprintf (stderr, "this CPU does not offer %s\n", isa.c_str());
            return 77;
        }

        std::string error;
        if (! flintwick::claphost::cpuid::limitTo (isa, error))
        {
            std::fprintf (stderr, "%s\n", error.c_str());
            return 1;
        }

        if (isa != bestOf (hwy::SupportedTargets()))
        {
            std::fprintf (stderr, "with CPUID limited to %s, Highway's best is %s\n", isa.c_str(), bestOf (hwy::SupportedTargets()));
            return 1;
        }

        answeredBefore = flintwick::claphost::cpuid::answered();
    }

    auto failed = 0;

    for (const auto& c : cases)
        if ((c.kind != Kind::decaySweep || seconds == 2.0) && (onlyRate == 0.0 || c.rate == onlyRate))
            failed += render (argv[1], c, argv[2], statesFrom, seconds) ? 0 : 1;

    // The plug-in read CPUID itself, so its dispatch saw the limited CPU.
    if (! isa.empty())
    {
        const auto byPlugin = flintwick::claphost::cpuid::answered() - answeredBefore;
        std::printf ("%s: the plug-ins read CPUID %llu times\n", isa.c_str(), (unsigned long long) byPlugin);
        if (byPlugin == 0)
        {
            std::fprintf (stderr, "the plug-ins never read CPUID: their instruction set is not known to be %s\n", isa.c_str());
            ++failed;
        }
    }

    return failed == 0 ? 0 : 1;
}
