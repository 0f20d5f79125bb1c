#pragma once

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "VstPresetFile.h"

/** A factory preset's .vstpreset file, as the preset maker writes it and the tests check it:
    the state block the plug-in itself saves at the preset's values. On the plug-in's JUCE. */
namespace flintwick::presets
{
/** The state block of a plug-in set to the preset's values, as a host or the editor sets them. */
inline juce::MemoryBlock stateOf (const FactoryPreset& preset)
{
    FlintwickAudioProcessor processor;

    for (int i = 0; i < parameterCount; ++i)
    {
        auto* parameter = processor.apvts.getParameter (parameterRanges[i]->id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (preset.values[(size_t) i]));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The component's class ID as the VST3 preset header spells it, as JUCE's VST3 client makes it
    from the manufacturer and plug-in codes. */
inline std::string pluginComponentClassId()
{
    return juce::String::formatted ("ABCDEF019182FAEB%08X%08X", (juce::uint32) JucePlugin_ManufacturerCode,
                                    (juce::uint32) JucePlugin_PluginCode)
        .toStdString();
}

/** The whole file, its meta-information naming the plug-in, the preset and its instrument. */
inline Bytes factoryPresetFile (const FactoryPreset& preset)
{
    const auto state = stateOf (preset);
    const auto* begin = static_cast<const std::uint8_t*> (state.getData());
    return writeVstPreset (pluginComponentClassId(), { begin, begin + state.getSize() },
                           metaInfoXml (JucePlugin_Name, "Fx", preset.name, preset.instrument));
}
} // namespace flintwick::presets
