#pragma once

#include "ParameterRanges.h"

/** The factory presets: the one table every preset file is made from (the VST3 .vstpreset
    files, the LV2 plug-in's programs, the renderer's list). The values were chosen by running
    the renderer's trigger report over grooves built from recorded drum kits
    (scripts/measure-presets.py); the README's preset table gives what it measured.
    Plain C++, so that the preset maker, the LV2 plug-in, the tests and the renderer can all read it. */
namespace flintwick::presets
{
/** The plug-in component's VST3 class ID, as a preset file's header spells it. */
inline constexpr const char* componentClassId = "ABCDEF019182FAEB51656E64466C776B";

struct FactoryPreset
{
    const char* name;       // shown by hosts; also the .vstpreset's file name
    const char* slug;       // a short key the preset measurements (scripts/measure-presets.py) know it by
    const char* instrument; // the VST3 preset's musical instrument, as the VST3 preset keys name it
    const char* purpose;    // one line for the README and --list-presets
    ParameterValues values; // a column for each parameter, in the table's order and its units
};

// One preset a row, its values last; a row on one line, as the LV2 checks read them.
// clang-format off
inline constexpr FactoryPreset factoryPresets[] = {
    { "Kick Click", "kick-click", "Drum&Perc|Kick Drum", "a beater's click on every kick, bleed left alone", { 0.1f, 30.0f, 0.55f } },
    { "Kick Knock", "kick-knock", "Drum&Perc|Kick Drum", "a short woody knock on every kick", { 0.45f, 80.0f, 0.55f } },
    { "Snare Crack", "snare-crack", "Drum&Perc|Snare Drum", "noise crack on the backbeats, ghost notes left alone", { 0.15f, 140.0f, 0.6f } },
    { "Snare Ghosts", "snare-ghosts", "Drum&Perc|Snare Drum", "a light tap on every snare hit, ghost notes included", { 0.25f, 90.0f, 0.86f } },
    { "Snare Accents", "snare-accents", "Drum&Perc|Snare Drum", "a fat crack on the accents only", { 0.3f, 220.0f, 0.2f } },
    { "Metal Ring", "metal-ring", "Drum&Perc|Snare Drum", "a long metallic ring on the accents only", { 1.0f, 1200.0f, 0.2f } },
    { "Rim Ping", "rim-ping", "Drum&Perc|Percussion", "a bright ping on every cross-stick", { 0.88f, 150.0f, 0.65f } },
    { "Dry Knock", "dry-knock", "Drum&Perc|Percussion", "a dry, very short knock under a cross-stick", { 0.42f, 18.0f, 0.65f } },
    { "Tom Body", "tom-body", "Drum&Perc|Toms", "a round ringing body on every tom hit, fills included", { 0.5f, 450.0f, 0.6f } },
};
// clang-format on
} // namespace flintwick::presets
