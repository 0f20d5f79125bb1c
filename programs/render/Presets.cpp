#include "Presets.h"

#include "FactoryPresets.h"
#include "InstallFolders.h"
#include "NumberText.h"
#include "Parameters.h"
#include "Renderer.h"
#include "StateText.h"
#include "VstPresetFile.h"

#include <algorithm>

namespace flintwick::render
{
namespace
{
/** The parameters' values of a state block, read as the plug-in reads it (state::parseBlock and
    state::entryFor). On top of that one rule of the renderer's own: the plug-in makes do with a
    value that is missing (its default), not a number (what JUCE reads of it) or out of range
    (clamped), and the renderer refuses such a preset instead, saying which value is wrong. */
juce::Result readStateBlock (const std::vector<std::uint8_t>& block, Preset& preset)
{
    juce::String whyNot;
    const auto xml = flintwick::state::parseBlock (block.data(), (int) std::min (block.size(), (std::size_t) 1 << 30), whyNot);

    if (xml == nullptr)
        return juce::Result::fail (whyNot);

    const auto parameters = createParameters();

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // The parameters are made in the table's order, so each one's value has its place.
        const auto id = parameters[i]->getParameterID();
        const auto range = parameters[i]->getNormalisableRange().getRange();
        jassert (id == parameterRanges[i]->id);
        auto& field = preset.values[i];
        const auto entry = flintwick::state::entryFor (*xml, id);
        const auto value = entry.text ? parseNumber (*entry.text) : std::nullopt;
        const auto pluginReads = entry.text ? (float) flintwick::state::numberFromText (*entry.text) : 0.0f;

        // A number as written, and the one the plug-in reads from it (a text such as "0x10" is
        // 16 to strtod and 0 to the plug-in).
        if (! value || (float) *value != pluginReads)
            return juce::Result::fail ("its state holds no number for " + id);

        if (*value < range.getStart() || *value > range.getEnd())
            return juce::Result::fail (
                id + numberText::format (" %g is outside %g to %g", *value, (double) range.getStart(), (double) range.getEnd()));

        field = pluginReads;
    }

    return juce::Result::ok();
}

/** The .vstpreset files of presetFolders(), in order, the first of each name (ignoring case). */
juce::Array<juce::File> presetFiles()
{
    juce::Array<juce::File> found;
    juce::StringArray taken;

    for (const auto& folder : presetFolders())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset");
        files.sort();

        for (const auto& file : files)
        {
            if (taken.contains (file.getFileNameWithoutExtension(), true))
                continue;

            taken.add (file.getFileNameWithoutExtension());
            found.add (file);
        }
    }

    return found;
}
} // namespace

juce::Array<juce::File> presetFolders()
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return { juce::File (folders::vst3PresetsUser), juce::File (folders::vst3PresetsLocal), juce::File (folders::vst3PresetsSystem),
             exe.getParentDirectory().getSiblingFile ("presets").getChildFile (folders::presetsSubfolder) };
}

std::optional<Preset> readPreset (const juce::File& file, juce::String& error)
{
    const auto fail = [&] (const juce::String& reason) -> std::optional<Preset>
    {
        error = file.getFullPathName() + ": " + reason;
        return {};
    };

    // Our presets are a few hundred bytes; a host's with JUCE's trailer a little more.
    constexpr juce::int64 largestPreset = 1 << 20;

    if (! file.existsAsFile())
        return fail ("no such file");

    if (file.getSize() > largestPreset)
        return fail ("too large for a FLINTWICK preset");

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return fail ("cannot be read");

    std::string why;
    const auto parsed = presets::readVstPreset (static_cast<const std::uint8_t*> (data.getData()), data.getSize(), why);

    if (! parsed)
        return fail (why);

    if (! juce::String (parsed->classId).equalsIgnoreCase (presets::componentClassId))
        return fail ("a preset for another plug-in (class ID " + juce::String (parsed->classId) + ")");

    Preset preset;
    preset.name = file.getFileNameWithoutExtension();
    preset.file = file;

    if (const auto state = readStateBlock (parsed->componentState, preset); state.failed())
        return fail (state.getErrorMessage());

    return preset;
}

std::vector<Preset> findPresets (juce::StringArray& problems)
{
    std::vector<Preset> found;

    // As when loading by name, the first file of a name is the one that counts, even when it
    // cannot be read.
    for (const auto& file : presetFiles())
    {
        juce::String error;

        if (auto preset = readPreset (file, error))
            found.push_back (*preset);
        else
            problems.add (error);
    }

    return found;
}

std::optional<Preset> loadPreset (const juce::String& nameOrPath, const juce::File& workingDirectory, juce::String& error)
{
    if (nameOrPath.containsChar ('/') || nameOrPath.endsWithIgnoreCase (".vstpreset"))
        return readPreset (workingDirectory.getChildFile (nameOrPath), error);

    for (const auto& file : presetFiles())
        if (file.getFileNameWithoutExtension().equalsIgnoreCase (nameOrPath))
            return readPreset (file, error);

    error = "no preset named '" + nameOrPath + "' (--list-presets lists them)";
    return {};
}
} // namespace flintwick::render
