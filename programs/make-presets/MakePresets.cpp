// Writes the VST3 factory presets from their table (FactoryPresets.h), each holding the state
// block the plug-in itself saves at the preset's values:
//   flintwick-make-presets vst3 FOLDER      FOLDER/NAME.vstpreset, one per preset
// (The LV2 plug-in's presets are port values, written into its bundle from the same table.)
#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "VstPresetFile.h"

#include <cstdio>

namespace
{
using flintwick::presets::FactoryPreset;

/** The state block of a plug-in set to the preset's values, as a host or the editor sets them. */
juce::MemoryBlock stateOf (const FactoryPreset& preset)
{
    FlintwickAudioProcessor processor;

    namespace ids = flintwick::parameterIds;

    for (const auto& [id, value] : { std::pair { ids::material, preset.material }, std::pair { ids::decay, preset.decay },
                                     std::pair { ids::sensitivity, preset.sensitivity } })
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The component's class ID as the VST3 preset header spells it, as JUCE's VST3 client makes it
    from the manufacturer and plug-in codes. */
std::string componentClassId()
{
    return juce::String::formatted ("ABCDEF019182FAEB%08X%08X", (juce::uint32) JucePlugin_ManufacturerCode,
                                    (juce::uint32) JucePlugin_PluginCode)
        .toStdString();
}

bool writeVst3 (const juce::File& folder)
{
    folder.createDirectory();
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& preset : flintwick::presets::factoryPresets)
    {
        const auto state = stateOf (preset);
        const auto* begin = static_cast<const std::uint8_t*> (state.getData());
        const auto bytes =
            flintwick::presets::writeVstPreset (componentClassId(), { begin, begin + state.getSize() },
                                                flintwick::presets::metaInfoXml (JucePlugin_Name, "Fx", preset.name, preset.instrument));

        if (! folder.getChildFile (juce::String (preset.name) + ".vstpreset").replaceWithData (bytes.data(), bytes.size()))
            return false;
    }

    return true;
}

} // namespace

int main (int argc, char* argv[])
{
    const juce::String format (argc > 1 ? argv[1] : "");

    if (! (format == "vst3" && argc == 3))
    {
        std::fputs ("usage: flintwick-make-presets vst3 FOLDER\n", stderr);
        return 2;
    }

    if (componentClassId() != flintwick::presets::componentClassId)
    {
        std::fputs ("flintwick-make-presets: the class ID in FactoryPresets.h is not the plug-in's\n", stderr);
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (! writeVst3 (target))
    {
        std::fprintf (stderr, "flintwick-make-presets: cannot write the presets into %s\n", target.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
