// The LV2 bundle in the plain lilv host, its control ports given values no host should send.
#include "Lv2Plugin.h"
#include "ParameterRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

TEST (Lv2Controls, ValuesNoHostShouldSendKeepTheOutputFinite)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    constexpr int frames = 24000, block = 256;

    // Each value on every control port from the start, then its negation from half-way on.
    for (const float value : { nan, inf, -inf, 1.0e30f, -1.0e30f })
    {
        SCOPED_TRACE (value);
        std::string error;
        const auto plugin = flintwick::lv2host::Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, FLINTWICK_LV2_URI, 48000.0, block, error);
        ASSERT_NE (plugin, nullptr) << error;

        for (const auto* range : flintwick::parameterRanges)
            ASSERT_TRUE (plugin->setControl (range->symbol, value));
        plugin->activate();

        // Hits (48 frames of a square wave at 0.9) every 4800 frames.
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        for (int n = 0; n < frames; ++n)
            left[(size_t) n] = right[(size_t) n] = n % 4800 < 48 ? (n % 2 == 0 ? 0.9f : -0.9f) : 0.0f;

        for (int at = 0; at < frames; at += block)
        {
            if (at == frames / 2)
                for (const auto* range : flintwick::parameterRanges)
                    plugin->setControl (range->symbol, -value);

            const float* ins[] { left.data() + at, right.data() + at };
            float* outs[] { left.data() + at, right.data() + at };
            plugin->run (ins, outs, std::min (block, frames - at));
        }

        plugin->deactivate();
        left.insert (left.end(), right.begin(), right.end());
        EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return std::isfinite (x); }));
        EXPECT_GE (*std::max_element (left.begin(), left.end()), 0.9f) << "the hits should pass";
    }
}
