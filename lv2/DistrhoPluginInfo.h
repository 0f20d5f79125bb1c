#pragma once

#include "ParameterRanges.h"

// What the plug-in framework builds: FLINTWICK as an LV2 effect, a CLAP and (on Windows) a VST3,
// stereo in and out, its parameters and the host's bypass as control ports, the factory presets
// as programs, and an editor drawn with Cairo on Linux and with NanoVG over OpenGL on Windows
// (FLINTWICK_EDITOR_NANOVG). The parameters are the table's (ParameterRanges.h).

#define DISTRHO_PLUGIN_NAME "FLINTWICK"
#define DISTRHO_PLUGIN_URI FLINTWICK_LV2_URI         // from the build: never changes once released
#define DISTRHO_PLUGIN_CLAP_ID "com.quend.flintwick" // CLAP's id: never changes once released
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
#define DISTRHO_PLUGIN_CLAP_VERSION FLINTWICK_VERSION_TEXT // "1.0.0": read by our patch of DPF's CLAP wrapper

#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_RT_SAFE 1

#ifdef FLINTWICK_VST3
// The VST3 (built from these sources with FLINTWICK_VST3) is one plug-in with the JUCE build's
// VST3: its class table, parameter IDs, values, texts and state, read by our patches of DPF's
// VST3 wrapper from the macros below (Vst3Identity.h). Like that VST3 it has one program: its
// factory presets are .vstpreset files.
#include "TapVoice.h" // flintwick::tailSeconds
#include "Vst3ComponentState.h"

#define DISTRHO_PLUGIN_WANT_PROGRAMS 0

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx"
#define DISTRHO_PLUGIN_VST3_VERSION FLINTWICK_VERSION_TEXT
#define DISTRHO_PLUGIN_VST3_SDK_VERSION "VST 3.7.12"
// Class IDs: 0xABCDEF01, the class's word, then the manufacturer code "Qend" and the plug-in code
// "Flwk". Never change once released: hosts find the plug-in in their projects by them.
#define DISTRHO_PLUGIN_VST3_COMPONENT_CID 0xABCDEF01, 0x9182FAEB, d_cconst ('Q', 'e', 'n', 'd'), d_cconst ('F', 'l', 'w', 'k')
#define DISTRHO_PLUGIN_VST3_CONTROLLER_CID 0xABCDEF01, 0x1234ABCD, d_cconst ('Q', 'e', 'n', 'd'), d_cconst ('F', 'l', 'w', 'k')
#define DISTRHO_PLUGIN_VST3_COMPATIBILITY_CID 0xABCDEF01, 0xC0DEF00D, d_cconst ('Q', 'e', 'n', 'd'), d_cconst ('F', 'l', 'w', 'k')
#define DISTRHO_PLUGIN_VST3_COMPATIBILITY_JSON "[]" // it replaces no other plug-in

#define DISTRHO_PLUGIN_VST3_PARAMETERS_WITHOUT_AUDIO 1
#define DISTRHO_PLUGIN_VST3_PARAMETER_ID(index) flintwick::vst3::parameterId (index)
#define DISTRHO_PLUGIN_VST3_NORMALISED_TO_VALUE(index, normalised) flintwick::vst3::valueForNormalised (index, normalised)
#define DISTRHO_PLUGIN_VST3_VALUE_TO_NORMALISED(index, value) flintwick::vst3::normalisedForValue (index, value)
#define DISTRHO_PLUGIN_VST3_VALUE_TEXT(index, normalised, text, size) flintwick::vst3::valueText (index, normalised, text, size)
#define DISTRHO_PLUGIN_VST3_TEXT_TO_NORMALISED(index, text) flintwick::vst3::normalisedForText (index, text)

// The component state is the plug-in instance's (it keeps the document of its last load): the
// wrapper expands these inside its component, whose fPlugin holds the instance.
#define DISTRHO_PLUGIN_VST3_STATE_WRITER(values, count, state) \
    flintwickWriteComponentState (fPlugin.getInstancePointer(), values, count, state)
#define DISTRHO_PLUGIN_VST3_STATE_READER(data, size, values, count) \
    flintwickReadComponentState (fPlugin.getInstancePointer(), data, size, values, count)
/** The plug-in's (FlintwickPlugin.cpp) component state for these values (the bypass last). */
void flintwickWriteComponentState (void* plugin, const float* values, uint32_t count, std::vector<uint8_t>& state);
/** A component state read into the values (the bypass last), which start as the current ones. */
void flintwickReadComponentState (void* plugin, const uint8_t* data, size_t size, float* values, uint32_t count);

// Every part of the process context a host can give (system time to transport state), as the
// JUCE build asks for it.
#define DISTRHO_PLUGIN_VST3_PROCESS_CONTEXT_REQUIREMENTS 0x7FFu

// What it does not do (64-bit samples, a window it does not embed in) is answered "false".
#define DISTRHO_PLUGIN_VST3_REFUSALS_ARE_FALSE 1

// The longest a tap rings after the input stops, as the JUCE build tells hosts.
#define DISTRHO_PLUGIN_VST3_TAIL_SECONDS flintwick::tailSeconds

// Mono in and out, or stereo in and out; in mono the engine runs one channel.
#define DISTRHO_PLUGIN_VST3_MAIN_BUS_MONO 1
#define DISTRHO_PLUGIN_VST3_MAIN_INPUT_NAME "Input"
#define DISTRHO_PLUGIN_VST3_MAIN_OUTPUT_NAME "Output"
#define DISTRHO_PLUGIN_VST3_MAIN_CHANNELS_CHANGED(instance, channels) flintwickMainChannelsChanged (instance, channels)
/** Tells the plug-in (FlintwickPlugin.cpp) how many of its channels carry audio: 1 or 2. */
void flintwickMainChannelsChanged (void* plugin, uint32_t channels);
#else
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
#endif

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
