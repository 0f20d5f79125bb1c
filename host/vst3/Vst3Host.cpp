// flintwick-vst3-host: a plain VST3 host, free of JUCE, built for Linux and for Windows, that
// does in one run what a host does with a VST3 in many:
//
//   flintwick-vst3-host scan BUNDLE [OUT_FILE] [--locale NAME]
//       the text of everything a host reads in a scan (Vst3Scan.h), to OUT_FILE or the output
//   flintwick-vst3-host render BUNDLE OUT_DIR CASES_FILE [--states-from DIR] [--locale NAME]
//   flintwick-vst3-host state BUNDLE OUT_DIR CASES_FILE [--locale NAME]
//       each case of CASES_FILE in a fresh instance (below); render needs an input for every
//       case, state renders only the cases that give one
//
// --locale runs the whole process in that locale, which must write a decimal comma, as a host
// in it does; what the program writes reads the same in every locale.
//
// CASES_FILE holds one case a line (blank lines and lines starting with '#' are skipped):
// its name, then words of the form
//   rate=HZ block=FRAMES channels=1|2       the processing (48000, 512, 2 unless given)
//   input=FILE                              32-bit float WAV, or interleaved floats (.raw) of
//                                           the case's channels; a mono file feeds both
//                                           channels, a stereo one gives a mono case its left
//   preset=FILE.vstpreset                   its "Comp" chunk loaded as the component's state
//   load=FILE  controller=FILE              a component or controller state loaded; several
//                                           load= are loaded one after the other
//   NAME=VALUE                              the parameter of that title (any case; "bypass"
//                                           is the one flagged as the bypass) set to the
//                                           normalised VALUE, through the controller and as
//                                           a change at the start of the processor's next
//                                           block (the block of no frames below)
//   @SECONDS:NAME=VALUE                     the same at that time of the input: a change at
//                                           its frame inside the block that holds it
// Each case loads what it names, then starts processing, sets its values, delivers them in a
// block of no frames, saves the states (OUT_DIR/NAME.state, the component's, and
// OUT_DIR/NAME.controller, the controller's, empty when it keeps none), writes what the
// controller shows (OUT_DIR/NAME.values: each parameter's title, normalised value and text,
// and whether each load was taken) and renders the input in blocks (OUT_DIR/NAME.raw,
// interleaved 32-bit floats as the machine stores them). With --states-from each case loads
// DIR/NAME.state and DIR/NAME.controller (saved by another build) instead of setting its
// values. The program ends with 1 when a case failed, naming it and why on the error output.
#include "Vst3Scan.h"

#include "VstPresetFile.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using flintwick::vst3host::Bytes;
using flintwick::vst3host::Vst3Module;
using flintwick::vst3host::Vst3Plugin;

bool readFile (const std::string& path, Bytes& bytes)
{
    std::ifstream in (path, std::ios::binary);
    if (! in.is_open())
        return false;
    bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return ! in.bad();
}

bool writeFile (const std::string& path, const void* data, size_t size)
{
    std::ofstream out (path, std::ios::binary);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
    return out.good();
}

uint32_t le32 (const uint8_t* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }
uint16_t le16 (const uint8_t* p) { return (uint16_t) (p[0] | p[1] << 8); }

/** A 32-bit float WAV's samples, interleaved, and its channel count; false when the file is
    no such WAV. */
bool readFloatWav (const Bytes& file, std::vector<float>& samples, int& channels, std::string& error)
{
    if (file.size() < 12 || std::memcmp (file.data(), "RIFF", 4) != 0 || std::memcmp (file.data() + 8, "WAVE", 4) != 0)
        return (error = "not a WAV file", false);

    auto formatSeen = false;
    for (size_t at = 12; at + 8 <= file.size();)
    {
        const auto size = (size_t) le32 (file.data() + at + 4);
        const auto* body = file.data() + at + 8;
        if (size > file.size() - at - 8)
            return (error = "a chunk runs past the end of the file", false);

        if (std::memcmp (file.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            const auto format = le16 (body);
            const auto floatFormat = format == 3 || (format == 0xfffe && size >= 26 && le16 (body + 24) == 3);
            channels = le16 (body + 2);
            if (! floatFormat || le16 (body + 14) != 32 || channels < 1)
                return (error = "not 32-bit float samples", false);
            formatSeen = true;
        }
        else if (std::memcmp (file.data() + at, "data", 4) == 0)
        {
            if (! formatSeen)
                return (error = "the samples come before their format", false);
            samples.resize (size / sizeof (float));
            std::memcpy (samples.data(), body, samples.size() * sizeof (float));
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return (error = "no samples", false);
}

struct Change
{
    double seconds;
    std::string parameter;
    double value;
};

struct Case
{
    std::string name;
    double rate = 48000.0;
    int block = 512, channels = 2;
    std::string input, preset, controller;
    std::vector<std::string> loads;
    std::vector<std::pair<std::string, double>> settings;
    std::vector<Change> changes;
};

bool parseNumber (const std::string& text, double& value)
{
    std::istringstream in (text);
    in.imbue (std::locale::classic());
    in >> value;
    return ! in.fail() && in.eof();
}

bool parseCases (const std::string& path, std::vector<Case>& cases, std::string& error)
{
    std::ifstream in (path);
    if (! in.is_open())
        return (error = "cannot read " + path, false);

    std::string line;
    for (int number = 1; std::getline (in, line); ++number)
    {
        std::istringstream words (line);
        Case c;
        if (! (words >> c.name) || c.name[0] == '#')
            continue;

        const auto bad = [&] (const std::string& why) { return (error = path + ":" + std::to_string (number) + ": " + why, false); };

        for (std::string word; words >> word;)
        {
            const auto equals = word.find ('=');
            if (equals == std::string::npos || equals == 0)
                return bad ("'" + word + "' is no KEY=VALUE");
            auto key = word.substr (0, equals);
            const auto text = word.substr (equals + 1);
            double value = 0.0;

            if (key == "load")
                c.loads.push_back (text);
            else if (key == "input" || key == "preset" || key == "controller")
                (key == "input" ? c.input : key == "preset" ? c.preset : c.controller) = text;
            else if (! parseNumber (text, value))
                return bad ("'" + text + "' is no number");
            else if (key == "rate")
                c.rate = value;
            else if (key == "block")
                c.block = (int) value;
            else if (key == "channels")
                c.channels = (int) value;
            else if (key[0] == '@')
            {
                const auto colon = key.find (':');
                double seconds = 0.0;
                if (colon == std::string::npos || ! parseNumber (key.substr (1, colon - 1), seconds) || seconds < 0.0)
                    return bad ("'" + word + "' is no @SECONDS:NAME=VALUE");
                c.changes.push_back ({ seconds, key.substr (colon + 1), value });
            }
            else
                c.settings.emplace_back (key, value);
        }

        if (c.rate <= 0.0 || c.block < 1 || (c.channels != 1 && c.channels != 2))
            return bad ("the rate, block or channels are out of range");
        std::stable_sort (c.changes.begin(), c.changes.end(), [] (const Change& a, const Change& b) { return a.seconds < b.seconds; });
        cases.push_back (c);
    }
    return true;
}

/** The input file as interleaved samples of the case's channels. */
bool readInput (const Case& c, std::vector<float>& input, std::string& error)
{
    Bytes file;
    if (! readFile (c.input, file))
        return (error = "cannot read the input " + c.input, false);

    std::vector<float> samples;
    auto channels = c.channels;
    if (c.input.size() > 4 && c.input.compare (c.input.size() - 4, 4, ".raw") == 0)
    {
        samples.resize (file.size() / sizeof (float));
        std::memcpy (samples.data(), file.data(), samples.size() * sizeof (float));
    }
    else if (! readFloatWav (file, samples, channels, error))
        return (error = c.input + ": " + error, false);

    const auto frames = samples.size() / (size_t) channels;
    input.assign (frames * (size_t) c.channels, 0.0f);
    for (size_t f = 0; f < frames; ++f)
        for (size_t ch = 0; ch < (size_t) c.channels; ++ch)
            input[f * (size_t) c.channels + ch] = samples[f * (size_t) channels + std::min (ch, (size_t) channels - 1)];
    return frames > 0 || (error = c.input + " holds no samples", false);
}

class CaseRun
{
public:
    CaseRun (const std::shared_ptr<Vst3Module>& m, const Case& cs, const std::string& out, const std::string& states)
        : module (m), c (cs), outDir (out), statesFrom (states)
    {}

    bool run (bool needsInput)
    {
        std::string error;
        auto plugin = Vst3Plugin::create (module, error);
        if (plugin == nullptr)
            return fail (error);

        std::ostringstream values;

        if (! c.preset.empty())
        {
            Bytes file;
            if (! readFile (c.preset, file))
                return fail ("cannot read " + c.preset);
            const auto preset = flintwick::presets::readVstPreset (file.data(), file.size(), error);
            if (! preset)
                return fail (c.preset + ": " + error);

            // A host takes a preset only for the class it names, read from the 32 digits as
            // the SDK reads them on this system.
            Steinberg::FUID named;
            if (! named.fromString (preset->classId.c_str()) || named != Steinberg::FUID::fromTUID (module->audioEffectClass()->data()))
                return fail (c.preset + " is a preset of another class (" + preset->classId + ")");
            values << "preset " << preset->classId << ": " << (plugin->loadComponentState (preset->componentState) ? "taken" : "refused")
                   << '\n';
        }

        const auto loadFile = [&] (const std::string& path, bool component) -> bool
        {
            Bytes state;
            if (! readFile (path, state))
                return fail ("cannot read " + path);
            if (! component && state.empty())
                return true;
            const auto taken = component ? plugin->loadComponentState (state) : plugin->loadControllerState (state);
            values << (component ? "component" : "controller") << " state of " << state.size()
                   << " bytes: " << (taken ? "taken" : "refused") << '\n';
            return true;
        };

        for (const auto& path : c.loads)
            if (! loadFile (path, true))
                return false;
        if (! c.controller.empty() && ! loadFile (c.controller, false))
            return false;
        if (! statesFrom.empty()
            && ! (loadFile (statesFrom + "/" + c.name + ".state", true) && loadFile (statesFrom + "/" + c.name + ".controller", false)))
            return false;

        if (! plugin->start (c.rate, c.block, c.channels, error))
            return fail (error);

        if (statesFrom.empty())
            for (const auto& [name, value] : c.settings)
            {
                const auto id = plugin->parameterNamed (name);
                if (! id)
                    return fail ("the plug-in has no parameter " + name);
                plugin->setParameter (*id, value);
            }

        if (! plugin->flush())
            return fail ("the block of no frames failed");

        Bytes componentState, controllerState;
        if (! plugin->saveComponentState (componentState) || ! plugin->saveControllerState (controllerState))
            return fail ("a state was not saved");

        for (const auto& p : plugin->parameters())
        {
            const auto v = plugin->controllerValue (p.id);
            values << p.title << ": " << flintwick::vst3host::exactText (v) << " \"" << plugin->controllerText (p.id, v) << "\"\n";
        }
        const auto valuesText = values.str();

        if (! writeFile (outDir + "/" + c.name + ".state", componentState.data(), componentState.size())
            || ! writeFile (outDir + "/" + c.name + ".controller", controllerState.data(), controllerState.size())
            || ! writeFile (outDir + "/" + c.name + ".values", valuesText.data(), valuesText.size()))
            return fail ("the case's files were not written in " + outDir);

        if (c.input.empty())
        {
            if (needsInput)
                return fail ("the case has no input");
            std::printf ("%s: states of %zu and %zu bytes\n", c.name.c_str(), componentState.size(), controllerState.size());
            return true;
        }

        std::vector<float> input, output;
        if (! readInput (c, input, error))
            return fail (error);
        output.resize (input.size());
        if (! render (*plugin, input, output, error))
            return fail (error);
        plugin->stop();

        if (! writeFile (outDir + "/" + c.name + ".raw", output.data(), output.size() * sizeof (float)))
            return fail ("the output was not written");

        std::printf ("%s: %zu frames, %d channels, states of %zu and %zu bytes\n", c.name.c_str(), output.size() / (size_t) c.channels,
                     c.channels, componentState.size(), controllerState.size());
        return true;
    }

private:
    bool fail (const std::string& why) const
    {
        std::fprintf (stderr, "%s: %s\n", c.name.c_str(), why.c_str());
        return false;
    }

    /** The input in blocks of the case's size, each change at its frame in its block. */
    bool render (Vst3Plugin& plugin, const std::vector<float>& input, std::vector<float>& output, std::string& error) const
    {
        const auto channels = (size_t) c.channels, block = (size_t) c.block;
        const auto frames = input.size() / channels;
        std::vector<std::vector<float>> in (channels, std::vector<float> (block)), out (channels, std::vector<float> (block));
        std::vector<float*> inPointers, outPointers;
        for (size_t ch = 0; ch < channels; ++ch)
        {
            inPointers.push_back (in[ch].data());
            outPointers.push_back (out[ch].data());
        }

        size_t next = 0;
        for (size_t start = 0; start < frames; start += block)
        {
            const auto n = std::min (block, frames - start);

            for (; next < c.changes.size() && (size_t) (c.changes[next].seconds * c.rate) < start + n; ++next)
            {
                const auto& change = c.changes[next];
                const auto id = plugin.parameterNamed (change.parameter);
                if (! id)
                    return (error = "the plug-in has no parameter " + change.parameter, false);
                const auto frame = (size_t) (change.seconds * c.rate);
                plugin.changeAt (*id, change.value, (int) (frame > start ? frame - start : 0));
            }

            for (size_t i = 0; i < n; ++i)
                for (size_t ch = 0; ch < channels; ++ch)
                    in[ch][i] = input[(start + i) * channels + ch];

            if (! plugin.process (inPointers.data(), outPointers.data(), (int) n))
                return (error = "the block at frame " + std::to_string (start) + " failed", false);

            for (size_t i = 0; i < n; ++i)
                for (size_t ch = 0; ch < channels; ++ch)
                    output[(start + i) * channels + ch] = out[ch][i];
        }
        return true;
    }

    std::shared_ptr<Vst3Module> module;
    const Case& c;
    std::string outDir, statesFrom;
};

int usage (const char* program)
{
    std::fprintf (stderr,
                  "usage: %s scan BUNDLE [OUT_FILE] [--locale NAME]\n"
                  "       %s render BUNDLE OUT_DIR CASES_FILE [--states-from DIR] [--locale NAME]\n"
                  "       %s state BUNDLE OUT_DIR CASES_FILE [--locale NAME]\n",
                  program, program, program);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage (argv[0]);

    const std::string command = argv[1];
    const auto positional = command == "scan" ? 3 : 5;
    std::string statesFrom, locale, outFile;
    auto usable = (command == "scan" || command == "render" || command == "state") && argc >= positional;

    // An output file for the scan, then the options.
    auto i = positional;
    if (command == "scan" && i < argc && argv[i][0] != '-')
        outFile = argv[i++];
    for (; usable && i < argc; i += 2)
    {
        if (i + 1 < argc && command == "render" && std::strcmp (argv[i], "--states-from") == 0)
            statesFrom = argv[i + 1];
        else if (i + 1 < argc && std::strcmp (argv[i], "--locale") == 0)
            locale = argv[i + 1];
        else
            usable = false;
    }
    if (! usable)
        return usage (argv[0]);

    // The whole process in a locale that writes a decimal comma, as a host in it may be.
    if (! locale.empty()
        && (std::setlocale (LC_ALL, locale.c_str()) == nullptr || std::strcmp (std::localeconv()->decimal_point, ",") != 0))
    {
        std::fprintf (stderr, "the locale %s cannot be set, or writes no decimal comma\n", locale.c_str());
        return 1;
    }

    std::string error;
    const auto module = Vst3Module::load (argv[2], error);
    if (module == nullptr)
    {
        std::fprintf (stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }

    if (command == "scan")
    {
        std::string text;
        if (! flintwick::vst3host::scanText (module, text, error))
        {
            std::fprintf (stderr, "%s: %s\n", argv[2], error.c_str());
            return 1;
        }
        if (! outFile.empty())
            return writeFile (outFile, text.data(), text.size()) ? 0 : 1;
        std::fputs (text.c_str(), stdout);
        return 0;
    }

    std::vector<Case> cases;
    if (! parseCases (argv[4], cases, error))
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        return 1;
    }
    if (cases.empty())
    {
        std::fprintf (stderr, "%s holds no cases\n", argv[4]);
        return 1;
    }

    auto failed = 0;
    for (const auto& c : cases)
        failed += CaseRun (module, c, argv[3], statesFrom).run (command == "render") ? 0 : 1;

    if (failed > 0)
        std::fprintf (stderr, "%d of %zu cases failed\n", failed, cases.size());
    return failed == 0 ? 0 : 1;
}
