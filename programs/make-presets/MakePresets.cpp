// Writes the VST3 factory presets from their table (FactoryPresets.h), each holding the state
// block the plug-in itself saves at the preset's values:
//   flintwick-make-presets vst3 FOLDER      FOLDER/NAME.vstpreset, one per preset
// (The LV2 plug-in's presets are port values, written into its bundle from the same table.)
#include "FactoryPresetFile.h"

#include <cstdio>

namespace
{
bool writeVst3 (const juce::File& folder)
{
    folder.createDirectory();
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& preset : flintwick::presets::factoryPresets)
    {
        const auto bytes = flintwick::presets::factoryPresetFile (preset);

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

    if (flintwick::presets::pluginComponentClassId() != flintwick::presets::componentClassId)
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
