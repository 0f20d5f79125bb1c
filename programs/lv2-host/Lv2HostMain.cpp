// flintwick-lv2-host: runs an audio file through an LV2 plug-in on lilv, as a plain LV2 host
// does, or through a CLAP plug-in (a FILE.clap) in the plain CLAP host: control ports or
// parameters set by symbol (at the start, or from a block on) or an LV2 preset by its label,
// audio in fixed blocks, and the input followed by a tail of silence. Writes a 32-bit float WAV.
// Like a desktop host, it runs in the user's locale (LC_ALL, LANG), which may write numbers
// with a decimal comma; the numbers it is given are read with a decimal point in every locale.
// Everything is read before the plug-in is activated and written after it is deactivated, so
// that what the plug-in does while running can be watched from outside (strace, heaptrack):
// between the lines "running" and "stopped" on stderr, the only calls made are the plug-in's.
#include "AudioInput.h"
#include "AudioOutput.h"
#include "ClapPlugin.h"
#include "Lv2Plugin.h"
#include "NumberText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Change
{
    long long frame; // from the first block that starts at or after it
    std::string symbol;
    float value;
};

int usage()
{
    std::fputs ("usage: flintwick-lv2-host BUNDLE|FILE.clap IN.wav OUT.wav [--uri URI] [--block N] [--tail SECONDS]\n"
                "                          [--preset LABEL] [--set SYMBOL=VALUE]... [--at FRAME SYMBOL=VALUE]...\n",
                stderr);
    return 2;
}

/** The plug-in in either format, as this program sets it up: set by symbol and activated; its
    blocks run through the block loop. */
struct Hosted
{
    virtual ~Hosted() = default;
    virtual flintwick::blocks::Processor& processor() = 0;
    virtual bool has (const std::string& symbol) const = 0;
    virtual void set (const std::string& symbol, float value) = 0;
    virtual bool applyPreset (const std::string& label, std::string& error) = 0;
    virtual bool activate() = 0;
    virtual void deactivate() = 0;
};

struct HostedLv2 final : Hosted
{
    std::unique_ptr<flintwick::lv2host::Lv2Plugin> plugin;
    std::vector<std::string> symbols;

    explicit HostedLv2 (std::unique_ptr<flintwick::lv2host::Lv2Plugin> p) : plugin (std::move (p)), symbols (plugin->controlSymbols()) {}
    flintwick::blocks::Processor& processor() override { return *plugin; }
    bool has (const std::string& symbol) const override { return std::find (symbols.begin(), symbols.end(), symbol) != symbols.end(); }
    void set (const std::string& symbol, float value) override { plugin->setControl (symbol, value); }
    bool applyPreset (const std::string& label, std::string& error) override { return plugin->applyPreset (label, error); }
    bool activate() override { return plugin->activate(), true; }
    void deactivate() override { plugin->deactivate(); }
};

struct HostedClap final : Hosted
{
    std::unique_ptr<flintwick::claphost::ClapPlugin> plugin;

    explicit HostedClap (std::unique_ptr<flintwick::claphost::ClapPlugin> p) : plugin (std::move (p)) {}
    flintwick::blocks::Processor& processor() override { return *plugin; }
    bool has (const std::string& symbol) const override { return ! std::isnan (plugin->parameterValue (symbol)); }
    void set (const std::string& symbol, float value) override { plugin->setParameter (symbol, value); }
    bool applyPreset (const std::string&, std::string& error) override
    {
        error = "LV2 presets are for LV2 plug-ins";
        return false;
    }
    bool activate() override { return plugin->activate(); }
    void deactivate() override { plugin->deactivate(); }
};

bool endsWith (const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare (s.size() - end.size(), end.size(), end) == 0;
}

bool parseChange (const char* text, long long frame, Change& change)
{
    const auto* equals = std::strchr (text, '=');
    char* end = nullptr;

    if (equals == nullptr || equals == text)
        return false;

    change = { frame, std::string (text, equals), flintwick::numberText::toFloat (equals + 1, &end) };
    return end != equals + 1 && *end == 0;
}

void say (const char* text)
{
    // One write, no buffering: it marks where the run starts and stops in a trace.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, std::strlen (text));
}
} // namespace

int main (int argc, char* argv[])
{
    std::setlocale (LC_ALL, "");

    if (argc < 4)
        return usage();

    const std::string bundle = argv[1], inputPath = argv[2], outputPath = argv[3];
    std::string uri = "urn:quend:flintwick", preset;
    int blockSize = 512;
    double tailSeconds = 1.5;
    std::vector<Change> changes;

    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        Change change;

        if (arg == "--uri" && i + 1 < argc)
            uri = argv[++i];
        else if (arg == "--block" && i + 1 < argc && (blockSize = std::atoi (argv[++i])) > 0)
            continue;
        else if (arg == "--tail" && i + 1 < argc && (tailSeconds = flintwick::numberText::toDouble (argv[++i], nullptr)) >= 0.0)
            continue;
        else if (arg == "--preset" && i + 1 < argc)
            preset = argv[++i];
        else if (arg == "--set" && i + 1 < argc && parseChange (argv[++i], 0, change))
            changes.push_back (change);
        else if (arg == "--at" && i + 2 < argc && parseChange (argv[i + 2], std::atoll (argv[i + 1]), change))
            changes.push_back (change), i += 2;
        else
            return usage();
    }

    flintwick::audio::InputRefusal refusal;
    const auto input = flintwick::audio::AudioInput::open (inputPath, refusal);

    if (input == nullptr)
    {
        std::fprintf (stderr, "flintwick-lv2-host: cannot use %s as input\n", inputPath.c_str());
        return 1;
    }

    std::string error;

    const auto channels = input->numChannels();
    const auto frames = input->framesHeld() + (long long) std::ceil (tailSeconds * input->sampleRate());
    std::vector<std::vector<float>> audio ((size_t) channels, std::vector<float> ((size_t) frames, 0.0f));
    std::vector<float*> planes;
    for (auto& c : audio)
        planes.push_back (c.data());
    input->read (planes.data(), (int) input->framesHeld());

    std::unique_ptr<Hosted> plugin;

    if (endsWith (bundle, ".clap"))
    {
        if (auto clap = flintwick::claphost::ClapPlugin::load (bundle, "", input->sampleRate(), blockSize, error))
            plugin = std::make_unique<HostedClap> (std::move (clap));
    }
    else if (auto lv2 = flintwick::lv2host::Lv2Plugin::load (bundle, uri, input->sampleRate(), blockSize, error))
    {
        plugin = std::make_unique<HostedLv2> (std::move (lv2));
    }

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "flintwick-lv2-host: %s\n", error.c_str());
        return 1;
    }

    // A mono file feeds both inputs, and the left output is kept, as the renderer does.
    flintwick::blocks::BlockFeed feed (plugin->processor(), channels, blockSize);

    if (plugin->processor().numAudioInputs() != 2 || plugin->processor().numAudioOutputs() != 2)
    {
        std::fputs ("flintwick-lv2-host: the plug-in is not stereo in and out\n", stderr);
        return 1;
    }

    if (! feed.fits())
    {
        std::fprintf (stderr, "flintwick-lv2-host: %s has %d channels; the plug-in takes 1 or 2\n", inputPath.c_str(), channels);
        return 1;
    }

    // A preset first, then the values set on the command line over it.
    if (! preset.empty() && ! plugin->applyPreset (preset, error))
    {
        std::fprintf (stderr, "flintwick-lv2-host: %s\n", error.c_str());
        return 1;
    }

    for (const auto& c : changes)
    {
        if (! plugin->has (c.symbol))
        {
            std::fprintf (stderr, "flintwick-lv2-host: the plug-in has no control input '%s'\n", c.symbol.c_str());
            return 1;
        }

        if (c.frame == 0)
            plugin->set (c.symbol, c.value);
    }

    // Each block is run in place, as hosts often run plug-ins, on these pointers into the audio.
    std::vector<float*> block (planes.size());

    if (! plugin->activate())
    {
        std::fputs ("flintwick-lv2-host: the plug-in did not activate\n", stderr);
        return 1;
    }

    say ("running\n");

    flintwick::blocks::feedBlocks (
        feed, frames, blockSize,
        [&] (long long pos, int) -> float* const*
        {
            for (const auto& c : changes)
                if (c.frame > 0 && c.frame <= pos && c.frame > pos - blockSize)
                    plugin->set (c.symbol, c.value);

            for (size_t c = 0; c < planes.size(); ++c)
                block[c] = planes[c] + pos;

            return block.data();
        },
        [] (float* const*, long long, int) { return true; });

    say ("stopped\n");
    plugin->deactivate();

    flintwick::audio::FormatRefusal formatRefusal;
    const auto format = flintwick::audio::outputFormatFor ("wav", 32, true, formatRefusal);
    flintwick::audio::AudioOutput output (outputPath, *format, input->sampleRate(), channels, frames);

    if (! output.isOpen() || ! output.write (planes.data(), (int) frames) || ! output.close())
    {
        std::fprintf (stderr, "flintwick-lv2-host: cannot write %s\n", outputPath.c_str());
        return 1;
    }

    return 0;
}
