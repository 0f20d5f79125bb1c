/*
 * Finds FLINTWICK presets on disk and turns them into the three parameter values. A name is looked
 * up in the folder list and a path is taken directly, and both end in readPreset. That checks the
 * file, its class ID and then its state block before handing back a preset. Failures come back as
 * an empty result with a text naming the file, so listing can skip a bad preset and go on.
 */
#include "Presets.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "Renderer.h"
#include "StateText.h"
#include "VstPresetFile.h"

#include <cstring>

namespace flintwick::host
{
namespace
{
const char* const presetSubfolder = "presets/Quend/FLINTWICK";

/** The three values of a state block, as the plug-in would restore them; a block the plug-in
    would ignore, or one that leaves a value out, is refused. */
juce::Result readStateBlock (const std::vector<std::uint8_t>& block, Preset& preset)
{
    const auto size = block.size();

    // The block is "VC2!", a four-byte little-endian text length, the text and a closing zero.
    // Nine bytes are the header plus that zero, and this check also keeps size - 9 below from
    // wrapping round.
    if (size < 9 || std::memcmp (block.data(), "VC2!", 4) != 0)
        return juce::Result::fail ("its component state is not FLINTWICK's state block");

    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (block.data() + 4);

    // A 109-byte block may claim up to 100 bytes of text, with the zero then at index 108. The
    // length test has to come first, as it keeps that index inside the block.
    if (length == 0 || length > size - 9 || block[8 + length] != 0)
        return juce::Result::fail ("its state block is truncated or damaged");

    if (! flintwick::state::isAcceptableText (block.data(), (int) (length + 9)))
        return juce::Result::fail ("its state block's text is not acceptable XML");

    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (block.data() + 8), (int) length));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
        return juce::Result::fail ("its state block holds no parameters");

    for (const auto& parameter : createParameters())
    {
        const auto id = parameter->getParameterID();
        const auto range = parameter->getNormalisableRange().getRange();
        // Material and decay are matched by ID and whatever remains goes to sensitivity, so
        // another parameter in createParameters() would need its own branch here.
        auto& field = id == parameterIds::material ? preset.material : id == parameterIds::decay ? preset.decay : preset.sensitivity;
        std::optional<double> value;

        // As the plug-in does, the last element carrying the ID decides.
        for (const auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id && child->hasAttribute ("value"))
                value = parseNumber (child->getStringAttribute ("value"));

        // An element whose text is not a number clears a value found earlier, so the preset is
        // refused rather than falling back to the earlier element.
        if (! value)
            return juce::Result::fail ("its state holds no number for " + id);

        if (*value < range.getStart() || *value > range.getEnd())
            return juce::Result::fail (id + " " + juce::String (*value) + " is outside " + juce::String (range.getStart()) + " to "
                                       + juce::String (range.getEnd()));

        field = (float) *value;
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
        // Directory listings come in no fixed order; sorting makes the choice between names
        // differing only in case repeatable within a folder.
        files.sort();

        for (const auto& file : files)
        {
            // Earlier folders win: Tight.vstpreset under ~/.vst3 hides tight.vstpreset under
            // /usr/share/vst3.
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
    // The last folder sits beside the executable's own folder: for /opt/fw/bin/flintwick-render it
    // is /opt/fw/presets/Quend/FLINTWICK.
    return { juce::File ("~/.vst3").getChildFile (presetSubfolder), juce::File ("/usr/local/share/vst3").getChildFile (presetSubfolder),
             juce::File ("/usr/share/vst3").getChildFile (presetSubfolder), exe.getParentDirectory().getSiblingFile (presetSubfolder) };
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

    // The size is checked before loading, so a huge file given by mistake is not read into memory.
    // The limit is 1048576 bytes.
    if (file.getSize() > largestPreset)
        return fail ("too large for a FLINTWICK preset");

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return fail ("cannot be read");

    std::string why;
    const auto parsed = presets::readVstPreset (static_cast<const std::uint8_t*> (data.getData()), data.getSize(), why);

    if (! parsed)
        return fail (why);

    // Checked before the state block, so a preset for another plug-in is reported as that and not
    // as damaged.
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
    // A slash or the extension marks a path, relative to the working directory unless absolute. A
    // file in the current folder therefore needs its extension or a leading "./".
    if (nameOrPath.containsChar ('/') || nameOrPath.endsWithIgnoreCase (".vstpreset"))
        return readPreset (workingDirectory.getChildFile (nameOrPath), error);

    for (const auto& file : presetFiles())
        if (file.getFileNameWithoutExtension().equalsIgnoreCase (nameOrPath))
            return readPreset (file, error);

    error = "no preset named '" + nameOrPath + "' (--list-presets lists them)";
    return {};
}
} // namespace flintwick::host
