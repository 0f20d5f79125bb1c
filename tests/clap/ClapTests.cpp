// FLINTWICK.clap loaded by the plain CLAP host, as a CLAP host sees it.
#include "ClapPlugin.h"
#include "ParameterRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using flintwick::claphost::ClapPlugin;

namespace
{
std::unique_ptr<ClapPlugin> loadFlintwick (double rate = 48000.0, int maxBlock = 512)
{
    std::string error;
    auto plugin = ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", rate, maxBlock, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Runs hits (48 frames of a square wave at 0.9, one every 4800 frames) through the plug-in in
    blocks; the output, left then right. */
std::vector<float> renderClicks (ClapPlugin& plugin, int frames, int block)
{
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        left[(size_t) n] = right[(size_t) n] = n % 4800 < 48 ? (n % 2 == 0 ? 0.9f : -0.9f) : 0.0f;

    for (int at = 0; at < frames; at += block)
    {
        float* io[] { left.data() + at, right.data() + at };
        plugin.run (io, io, std::min (block, frames - at));
    }

    left.insert (left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST (Clap, DescribesTheEffectItsPortsAndParameters)
{
    const auto plugin = loadFlintwick();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->id, "com.quend.flintwick");
    EXPECT_EQ (plugin->name, "FLINTWICK");
    EXPECT_EQ (plugin->vendor, "Quend");
    EXPECT_EQ (plugin->version, FLINTWICK_VERSION_TEXT);
    for (const char* feature : { "audio-effect", "stereo" })
        EXPECT_NE (std::find (plugin->features.begin(), plugin->features.end(), feature), plugin->features.end()) << feature;
    EXPECT_EQ (plugin->numAudioInputs(), 2);
    EXPECT_EQ (plugin->numAudioOutputs(), 2);

    // The three parameters in their order, in plain units, with the VST3's ranges and defaults;
    // then the host's bypass.
    const auto& parameters = plugin->parameters();
    ASSERT_EQ (parameters.size(), std::size (flintwick::parameterRanges) + 1);

    for (size_t i = 0; i < std::size (flintwick::parameterRanges); ++i)
    {
        const auto& range = *flintwick::parameterRanges[i];
        const auto& p = parameters[i];
        SCOPED_TRACE (range.name);
        EXPECT_EQ (p.id, (uint32_t) i);
        EXPECT_EQ (p.name, range.name);
        EXPECT_EQ (p.module, range.symbol);
        EXPECT_EQ (p.minimum, range.start);
        EXPECT_EQ (p.maximum, range.end);
        EXPECT_EQ (p.defaultValue, range.defaultValue);
        EXPECT_TRUE (p.automatable);
        EXPECT_FALSE (p.bypass);
        EXPECT_EQ (plugin->parameterValue (range.name), range.defaultValue);
    }

    EXPECT_TRUE (parameters.back().bypass);
}

TEST (Clap, ValuesNoHostShouldSendKeepTheOutputFinite)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    // Each value sent before activation (a flush) and again as an event once running.
    for (const double value : { nan, inf, -inf, 1.0e30, -1.0e30 })
    {
        SCOPED_TRACE (value);
        const auto plugin = loadFlintwick();
        ASSERT_NE (plugin, nullptr);

        for (const auto* range : flintwick::parameterRanges)
            ASSERT_TRUE (plugin->setParameter (range->symbol, value));
        ASSERT_TRUE (plugin->activate());
        auto out = renderClicks (*plugin, 24000, 512);

        for (const auto* range : flintwick::parameterRanges)
            plugin->setParameter (range->name, -value);
        const auto more = renderClicks (*plugin, 24000, 64);
        out.insert (out.end(), more.begin(), more.end());

        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); }));

        // What the host reads back lies in the range.
        for (const auto* range : flintwick::parameterRanges)
        {
            const auto held = plugin->parameterValue (range->name);
            EXPECT_TRUE (held >= range->start && held <= range->end) << range->name << " reads " << held;
        }
        EXPECT_GE (*std::max_element (out.begin(), out.end()), 0.9f) << "the clicks should pass";
    }
}

TEST (Clap, AChangeInsideABlockTakesEffectFromThatBlock)
{
    // Blocks of 512 over two hits, at frame 0 and, louder, at 12000; Decay and Material change in
    // block 20 (frames 10240 to 10751, while the first tap sounds), at a frame inside it or at
    // its start: the second hit's tap takes them.
    constexpr int block = 512, changed = 20, frames = 48128;

    const auto renderWithChange = [&] (std::optional<uint32_t> frame)
    {
        const auto plugin = loadFlintwick();
        EXPECT_TRUE (plugin != nullptr && plugin->activate());
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        for (int n = 0; n < frames; ++n)
        {
            const auto level = n < 48 ? 0.5f : n >= 12000 && n < 12048 ? 0.9f : 0.0f;
            left[(size_t) n] = right[(size_t) n] = n % 2 == 0 ? level : -level;
        }

        for (int b = 0; b * block < frames; ++b)
        {
            if (b == changed && frame)
            {
                plugin->setParameter ("Decay", 1500.0, *frame);
                plugin->setParameter ("Material", 1.0, *frame);
            }

            float* io[] { left.data() + b * block, right.data() + b * block };
            plugin->run (io, io, block);
        }

        return left;
    };

    const auto unchanged = renderWithChange (std::nullopt);
    const auto atStart = renderWithChange (0u);

    for (const uint32_t frame : { 1u, 100u, 511u })
    {
        SCOPED_TRACE (frame);
        const auto inside = renderWithChange (frame);
        EXPECT_TRUE (inside == atStart) << "the change should take effect from its block's first frame";
        EXPECT_TRUE (std::equal (inside.begin(), inside.begin() + changed * block, unchanged.begin())) << "an earlier block moved";
    }

    EXPECT_FALSE (std::equal (atStart.begin() + changed * block, atStart.end(), unchanged.begin() + changed * block))
        << "the change should be heard";
}

TEST (Clap, StateRestoredIntoANewInstanceRendersAsTheOneThatSavedIt)
{
    const auto saver = loadFlintwick();
    ASSERT_NE (saver, nullptr);
    ASSERT_TRUE (saver->setParameter ("Material", 0.3141));
    ASSERT_TRUE (saver->setParameter ("Decay", 987.6));
    ASSERT_TRUE (saver->setParameter ("Sensitivity", 0.77));
    std::vector<uint8_t> state;
    ASSERT_TRUE (saver->saveState (state));

    const auto loader = loadFlintwick();
    ASSERT_NE (loader, nullptr);
    ASSERT_TRUE (loader->loadState (state));

    for (const char* name : { "Material", "Decay", "Sensitivity" })
        EXPECT_EQ (loader->parameterValue (name), saver->parameterValue (name)) << name;

    ASSERT_TRUE (saver->activate());
    ASSERT_TRUE (loader->activate());
    const auto saved = renderClicks (*saver, 48000, 256), restored = renderClicks (*loader, 48000, 256);
    EXPECT_TRUE (saved == restored) << "the restored instance renders otherwise";

    // A default instance renders otherwise: the state carried the settings.
    const auto fresh = loadFlintwick();
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (fresh->activate());
    EXPECT_FALSE (renderClicks (*fresh, 48000, 256) == saved);
}

TEST (Clap, DamagedOrHostileStatesNeverLeaveAParameterOutOfRange)
{
    const auto saver = loadFlintwick();
    ASSERT_NE (saver, nullptr);
    std::vector<uint8_t> good;
    ASSERT_TRUE (saver->saveState (good));
    ASSERT_GT (good.size(), 8u);

    // The state is text fields ended by zero bytes: a field's text replaced.
    const auto replaced = [&] (const std::string& field, const std::string& with)
    {
        // A field starts the state or follows a zero byte: found after a zero put in front.
        const std::string zero (1, '\0'), text (good.begin(), good.end()), key = field + zero;
        const auto at = (zero + text).find (zero + key);
        if (at == std::string::npos)
            return std::vector<uint8_t>();
        auto changed = text;
        const auto valueAt = at + key.size();
        changed.replace (valueAt, text.find ('\0', valueAt) - valueAt, with);
        return std::vector<uint8_t> (changed.begin(), changed.end());
    };

    // Each state, and whether it must be refused: empty, cut, foreign, a program out of range
    // or no number, a value that is no number or not finite. The others may be refused or taken.
    struct Damaged
    {
        std::string what;
        std::vector<uint8_t> state;
        bool refused;
    };
    std::vector<Damaged> states {
        { "empty", {}, true },
        { "cut in half", std::vector<uint8_t> (good.begin(), good.begin() + (long) good.size() / 2), true },
        { "a byte flipped", good, false },
        { "noise", std::vector<uint8_t> (4096), true },
    };
    states[2].state[good.size() / 3] ^= 0xff;
    uint32_t seed = 7;
    for (auto& b : states[3].state)
        b = (uint8_t) ((seed = seed * 1664525u + 1013904223u) >> 24);

    for (const char* program : { "9", "99", "2147483647", "2147483648", "4294967296", "-1", "x" })
        states.push_back ({ std::string ("program ") + program, replaced ("__dpf_program__", program), true });
    for (const char* value : { "nan", "-nan", "inf", "-inf", "1e30", "-1e30", "abc", "" })
        for (const auto* range : flintwick::parameterRanges)
            states.push_back ({ std::string (range->symbol) + " " + value, replaced (range->symbol, value),
                                std::string (value).find ("1e30") == std::string::npos });

    for (const auto& [what, state, refused] : states)
    {
        SCOPED_TRACE (what);
        if (what != "empty")
        {
            ASSERT_FALSE (state.empty()) << "the test could not make this state";
        }

        const auto plugin = loadFlintwick();
        ASSERT_NE (plugin, nullptr);
        const auto taken = plugin->loadState (state); // refused or taken: either way the plug-in goes on
        if (refused)
        {
            EXPECT_FALSE (taken) << "an empty, cut or foreign state, or one with a value that is no number, was taken";
        }

        for (const auto* range : flintwick::parameterRanges)
        {
            const auto held = plugin->parameterValue (range->name);
            EXPECT_TRUE (held >= range->start && held <= range->end) << range->name << " reads " << held;
        }

        ASSERT_TRUE (plugin->activate());
        const auto out = renderClicks (*plugin, 24000, 512);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); }));
    }
}
