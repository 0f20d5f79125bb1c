// Writes down what the VST3 component state's writer and reader give, one line a case, so that
// the Windows build's lines can be compared with the Linux build's, whose reader the JUCE
// component's checks hold to the JUCE VST3: the states written for a table of settings, and
// what is read from the state fuzzer's seeds and from those states damaged, with the state
// written back after each load (a digest of its bytes), and after a parameter moves.
//   flintwick-component-state-record [--locale NAME] SEED_FOLDER
#include "ComponentState.h"
#include "StateSeed.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace flintwick;

namespace
{
std::string hex (const presets::Bytes& bytes)
{
    std::string s;
    for (const auto b : bytes)
        s += numberText::format ("%02x", b);
    return s;
}

std::string describe (const std::optional<presets::ComponentSettings>& read)
{
    if (! read.has_value())
        return "cannot tell";

    std::string s;
    for (const auto v : read->values)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        s += numberText::format ("%08x ", bits);
    }
    return s + (read->bypassed ? "bypassed" : "not bypassed");
}

/** A fixed sequence of numbers, the same on every system. */
struct Sequence
{
    std::uint64_t state = 0x9e3779b97f4a7c15u;

    std::size_t next (std::size_t below)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (std::size_t) (state % below);
    }
};

/** A digest of the bytes (64-bit FNV-1a) and their count: a written-back state can be large. */
std::string digest (const presets::Bytes& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const auto b : bytes)
        h = (h ^ b) * 0x100000001b3u;
    return numberText::format ("%016llx %llu", (unsigned long long) h, (unsigned long long) bytes.size());
}

ParameterValues held (float material, float decay, float sensitivity)
{
    return { materialRange.held (material), decayRange.held (decay), sensitivityRange.held (sensitivity) };
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() >= 2 && args[0] == "--locale")
    {
        if (std::setlocale (LC_ALL, args[1].c_str()) == nullptr)
        {
            std::fprintf (stderr, "no locale %s\n", args[1].c_str());
            return 1;
        }
        args.erase (args.begin(), args.begin() + 2);
    }

    if (args.size() != 1)
    {
        std::fprintf (stderr, "usage: flintwick-component-state-record [--locale NAME] SEED_FOLDER\n");
        return 2;
    }

    const ParameterValues settings[] {
        defaultValues(),
        held (0.0f, 10.0f, 0.0f),
        held (1.0f, 1500.0f, 1.0f),
        held (0.3f, 28.5f, 0.7f),
        held (0.0001f, 10.1f, 0.9999f),
        held (0.123456f, 777.77f, 0.654321f),
        held (0.002f, 1000.0f, 0.05f),
        { 0.5f, 250.0000152587891f, 0.5f },
    };

    std::vector<presets::Bytes> written;

    for (const auto& values : settings)
    {
        for (const auto bypassed : { false, true })
        {
            written.push_back (presets::componentState (values, bypassed));
            std::printf ("write %s\n", hex (written.back()).c_str());
        }
    }

    const presets::ComponentSettings starts[] { { defaultValues(), false }, { held (0.25f, 700.0f, 0.75f), true } };

    const auto read = [&] (const std::string& name, const presets::Bytes& state)
    {
        for (const auto& start : starts)
        {
            std::printf ("read %s: %s\n", name.c_str(),
                         describe (presets::readComponentStateIfKnown (state.data(), state.size(), start)).c_str());

            // Loaded from a fresh instance, or after every setting moved; written back, then
            // with Decay moved.
            presets::ParameterMarks marks;
            marks.moved.fill (start.bypassed);
            marks.set.fill (start.bypassed);
            const auto load = presets::loadComponentState (state.data(), state.size(), start, marks);

            if (! load.has_value() || ! load->document.has_value())
                continue;

            auto document = *load->document;
            auto values = load->settings.values;
            std::printf ("write back %s: %s\n", name.c_str(),
                         digest (presets::componentState (document, values, {}, load->settings.bypassed)).c_str());
            values[decayIndex] = decayRange.held (333.3f);
            std::printf ("write moved %s: %s\n", name.c_str(),
                         digest (presets::componentState (document, values, { false, true, false }, load->settings.bypassed)).c_str());
        }
    };

    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator (args[0]))
        seeds.push_back (entry.path());
    std::sort (seeds.begin(), seeds.end());

    for (const auto& path : seeds)
    {
        std::ifstream in (path, std::ios::binary);
        const presets::Bytes data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        read ("seed " + path.filename().string(), test::stateBytesOfSeed (data.data(), data.size()));
    }

    Sequence sequence;
    const char* const inserts[] { "<", ">", "\"", "&", "<PARAM id=\"DECAY\" value=\"", "\xff\xfe", "", "1e39", "nan", "&#x000000031;" };

    for (int i = 0; i < 3000; ++i)
    {
        auto state = written[(std::size_t) i % written.size()];

        switch (i % 3)
        {
            case 0:
                state.resize (sequence.next (state.size()));
                break;
            case 1:
                for (auto flips = 1 + sequence.next (8); flips-- > 0;)
                    state[sequence.next (state.size())] ^= (std::uint8_t) (1u << sequence.next (8));
                break;
            default:
            {
                const std::string text = inserts[sequence.next (std::size (inserts))];
                const auto insert = text.empty() ? presets::Bytes { 0 } : presets::Bytes (text.begin(), text.end());
                state.insert (state.begin() + (std::ptrdiff_t) sequence.next (state.size()), insert.begin(), insert.end());
                break;
            }
        }

        read ("mutation " + std::to_string (i), state);
    }

    return 0;
}
