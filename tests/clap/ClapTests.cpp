// FLINTWICK.clap loaded by the plain CLAP host, as a CLAP host sees it.
#include "ClapPlugin.h"
#include "ParameterRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

/** Runs clicks (one every 4800 frames) through the plug-in in blocks; the output, left then right. */
std::vector<float> renderClicks (ClapPlugin& plugin, int frames, int block)
{
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int n = 0; n < frames; n += 4800)
        left[(size_t) n] = right[(size_t) n] = 0.9f;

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
