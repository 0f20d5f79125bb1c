#pragma once

#include "ParameterRanges.h"

// What the plug-in framework builds: FLINTWICK as an LV2 effect, stereo in and out, its
// parameters and the host's bypass as control ports, the factory presets as programs, and an
// editor drawn with Cairo on Linux and with NanoVG over OpenGL on Windows (FLINTWICK_EDITOR_NANOVG).
// The parameters are the table's (ParameterRanges.h).

#define DISTRHO_PLUGIN_NAME "FLINTWICK"
#define DISTRHO_PLUGIN_URI FLINTWICK_LV2_URI         // from the build: never changes once released
#define DISTRHO_PLUGIN_CLAP_ID "com.quend.flintwick" // CLAP's id: never changes once released
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
#define DISTRHO_PLUGIN_CLAP_VERSION FLINTWICK_VERSION_TEXT // "1.0.0": read by our patch of DPF's CLAP wrapper

#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1

#define DISTRHO_PLUGIN_HAS_UI 1
#ifdef FLINTWICK_EDITOR_NANOVG
#define DISTRHO_UI_USE_NANOVG 1
#else
#define DISTRHO_UI_USE_CAIRO 1
#endif
#define DISTRHO_UI_USER_RESIZABLE 0
// No default size: asked for its size before it has a window, DPF's CLAP wrapper then measures
// an editor made at the host's scale (480 x 260 times the scale) instead of answering 480 x 260.

/** The plug-in's parameters, in port order after the four audio ports: the table's
    (flintwick::ParameterIndex), then the host's bypass. */
enum FlintwickParameters : uint32_t
{
    kParameterBypass = flintwick::parameterCount,
    kParameterCount
};
