// The LV2 bundle's factory presets as hosts read them, through lilv from the bundle's files, in
// every locale a host may run in ("C" and two that write a decimal comma): each sets the
// control ports to its values in the presets' table.
#include "FactoryPresets.h"
#include "InLocale.h"
#include "Lv2Plugin.h"
#include "ParameterRanges.h"

#include <gtest/gtest.h>
#include <lv2/lv2_programs.h>

#include <string>

TEST (Lv2Presets, SetTheirValuesInEveryLocale)
{
    for (const auto* locale : flintwick::test::hostLocales)
    {
        SCOPED_TRACE (locale);
        const flintwick::test::InLocale in (locale);

        // A world of its own in each locale: lilv reads the bundle's files when it loads it.
        std::string error;
        const auto plugin = flintwick::lv2host::Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, FLINTWICK_LV2_URI, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        for (const auto& preset : flintwick::presets::factoryPresets)
        {
            SCOPED_TRACE (preset.name);
            ASSERT_TRUE (plugin->applyPreset (preset.name, error)) << error;
            const float table[] { preset.values[flintwick::materialIndex], preset.values[flintwick::decayIndex],
                                  preset.values[flintwick::sensitivityIndex] };

            for (size_t i = 0; i < std::size (table); ++i)
                EXPECT_EQ (plugin->control (flintwick::parameterRanges[i]->symbol), table[i])
                    << flintwick::parameterRanges[i]->symbol << ": a preset read in any locale sets its value from the table";
        }

        EXPECT_FALSE (plugin->applyPreset ("No Such Preset", error)) << "a label the bundle has no preset for is refused";
    }
}

// The factory presets as the programs extension's programs: a host may keep the descriptor an
// instance gives until its next call on that instance, whatever it asks of another meanwhile.
TEST (Lv2Programs, EachInstanceKeepsTheDescriptorItGave)
{
    std::string error;
    const auto first = flintwick::lv2host::Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, FLINTWICK_LV2_URI, 48000.0, 512, error);
    const auto second = flintwick::lv2host::Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, FLINTWICK_LV2_URI, 48000.0, 512, error);
    ASSERT_TRUE (first != nullptr && second != nullptr) << error;
    const auto* programs = static_cast<const LV2_Programs_Interface*> (first->extensionData (LV2_PROGRAMS__Interface));
    ASSERT_NE (programs, nullptr);

    const auto* kept = programs->get_program (first->handle(), 0);
    ASSERT_NE (kept, nullptr);
    const auto* other = programs->get_program (second->handle(), 1);
    ASSERT_NE (other, nullptr);

    EXPECT_EQ (kept->program, 0u);
    EXPECT_EQ (std::string (kept->name), flintwick::presets::factoryPresets[0].name);
    EXPECT_EQ (std::string (other->name), flintwick::presets::factoryPresets[1].name);
    EXPECT_EQ (programs->get_program (first->handle(), (uint32_t) std::size (flintwick::presets::factoryPresets)), nullptr);
}
