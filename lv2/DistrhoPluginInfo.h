#pragma once

#include "EditorLook.h"
#include "ParameterRanges.h"

// What the plug-in framework builds: FLINTWICK as an LV2 effect, stereo in and out, its three
// parameters and the host's bypass as control ports, the factory presets as programs, and an
// editor drawn with Cairo in a binary of its own. The parameters and the window's size are the
// ones every format has (ParameterRanges.h, EditorLook.h).

#define DISTRHO_PLUGIN_NAME "FLINTWICK"
#define DISTRHO_PLUGIN_URI FLINTWICK_LV2_URI         // from the build: never changes once released
#define DISTRHO_PLUGIN_CLAP_ID "com.quend.flintwick" // CLAP's id: never changes once released
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
#define DISTRHO_PLUGIN_CLAP_VERSION FLINTWICK_VERSION_TEXT // "1.0.0": read by our patch of DPF's CLAP wrapper

#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1

// FLINTWICK_WITHOUT_EDITOR: the DSP alone, for a system without the editor's Cairo (Windows).
#ifdef FLINTWICK_WITHOUT_EDITOR
#define DISTRHO_PLUGIN_HAS_UI 0
#else
#define DISTRHO_PLUGIN_HAS_UI 1
#endif
#define DISTRHO_UI_USE_CAIRO 1
#define DISTRHO_UI_USER_RESIZABLE 0
#define DISTRHO_UI_DEFAULT_WIDTH flintwick::look::windowWidth
#define DISTRHO_UI_DEFAULT_HEIGHT flintwick::look::windowHeight

/** The plug-in's parameters, in port order after the four audio ports: the table's
    (flintwick::ParameterIndex), then the host's bypass. */
enum FlintwickParameters : uint32_t
{
    kParameterBypass = flintwick::parameterCount,
    kParameterCount
};
