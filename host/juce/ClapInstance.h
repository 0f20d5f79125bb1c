#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace flintwick::host
{
/** True for a CLAP plug-in file (FILE.clap). */
bool isClapFile (const juce::File& file);

/** The first plug-in of a CLAP file in the plain CLAP host, seen as a JUCE plug-in instance so
    that the programs drive it as they drive the VST3 and LV2 bundles: its main ports as fixed
    buses, its parameters by name in the CLAP's own units, its state through the state
    extension. Null, with the reason in error, when it cannot be loaded. */
std::unique_ptr<juce::AudioPluginInstance> loadClapPlugin (const juce::File& file, double sampleRate, int blockSize, juce::String& error);

/** Sets a parameter of a CLAP plug-in loaded so to a value in its own units, exactly (a CLAP
    host hands plain values over); false for a parameter of any other plug-in. */
bool setClapPlainValue (juce::AudioProcessorParameter& parameter, float plain);
} // namespace flintwick::host
