#pragma once

/** The factory presets: the one table every preset file is made from (the VST3 .vstpreset
    files, the LV2 bundle's presets, the renderer's list). The values were chosen by running
    the renderer's trigger report over grooves built from recorded drum kits
    (scripts/measure-presets.py); the README's preset table gives what it measured.
    Plain C++, so that the generator, the tests and the tools can all read it. */
namespace flintwick::presets
{
/** The plug-in component's VST3 class ID, as a preset file's header spells it. */
inline constexpr const char* componentClassId = "ABCDEF019182FAEB51656E64466C776B";

struct FactoryPreset
{
    const char* name;       // shown by hosts; also the .vstpreset's file name
    const char* slug;       // the last part of the LV2 preset's URI: never changes once released
    const char* instrument; // the VST3 preset's musical instrument, as the VST3 preset keys name it
    const char* purpose;    // one line for the README and --list-presets
    float material, decay, sensitivity;
};

inline constexpr FactoryPreset factoryPresets[] = {
    { "Kick Click", "kick-click", "Drum&Perc|Kick Drum", "a beater's click on a kick, every hit, bleed left out", 0.12f, 35.0f, 0.35f },
};
} // namespace flintwick::presets
