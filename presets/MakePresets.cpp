// Writes the factory presets from their table (FactoryPresets.h), each holding the state block the
// plug-in itself saves at the preset's values:
//   flintwick-make-presets vst3 FOLDER      FOLDER/NAME.vstpreset, one per preset
//   flintwick-make-presets lv2 BUNDLE URI   BUNDLE/presets.ttl, listed in BUNDLE/manifest.ttl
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

juce::String ttlString (const juce::String& text) { return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\""; }

bool writeLv2 (const juce::File& bundle, const juce::String& uri)
{
    juce::String presets, manifest;
    presets << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
               "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "\n"
               // The property JUCE's LV2 client keeps the plug-in's state in.
               "<"
            << uri
            << ":StateString>\n"
               "\ta rdf:Property ;\n"
               "\trdfs:label \"state\" ;\n"
               "\trdfs:comment \"The plug-in's state block, as base-64 text.\" ;\n"
               "\trdfs:range atom:String .\n";

    for (const auto& preset : flintwick::presets::factoryPresets)
    {
        const auto presetUri = "<" + uri + ":preset:" + preset.slug + ">";
        presets << "\n"
                << presetUri << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << uri << "> ;\n"
                << "\trdfs:label " << ttlString (preset.name) << " ;\n"
                << "\trdfs:comment " << ttlString (preset.purpose) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << uri << ":StateString> " << ttlString (stateOf (preset).toBase64Encoding()) << "\n"
                << "\t] .\n";

        manifest << "\n"
                 << presetUri << "\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << uri << "> ;\n"
                 << "\trdfs:label " << ttlString (preset.name) << " ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n";
    }

    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    const auto existing = manifestFile.loadFileAsString();

    // JUCE's helper rewrites the manifest at every link; one already carrying presets is left be.
    if (existing.isEmpty() || existing.contains ("presets.ttl"))
        return existing.isNotEmpty() && bundle.getChildFile ("presets.ttl").replaceWithText (presets);

    return bundle.getChildFile ("presets.ttl").replaceWithText (presets)
           && manifestFile.replaceWithText (existing.trimEnd() + "\n" + manifest);
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String format (argc > 1 ? argv[1] : "");

    if (! ((format == "vst3" && argc == 3) || (format == "lv2" && argc == 4)))
    {
        std::fputs ("usage: flintwick-make-presets vst3 FOLDER | lv2 BUNDLE URI\n", stderr);
        return 2;
    }

    if (componentClassId() != flintwick::presets::componentClassId)
    {
        std::fputs ("flintwick-make-presets: the class ID in FactoryPresets.h is not the plug-in's\n", stderr);
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (! (format == "vst3" ? writeVst3 (target) : writeLv2 (target, argv[3])))
    {
        std::fprintf (stderr, "flintwick-make-presets: cannot write the presets into %s\n", target.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
