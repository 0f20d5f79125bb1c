// The same plug-in in every format: the VST3 and LV2 bundles and the CLAP file render the same
// bits at the same settings, automation included; the factory presets as each format's hosts find them.
#include "BitIdentical.h"
#include "FactoryPresets.h"
#include "PluginHost.h"
#include "Presets.h"
#include "ProcessInBlocks.h"
#include "VstPresetFile.h"

#include <gtest/gtest.h>

using namespace flintwick::host;

// JUCE's Linux message loop takes one message at a time through this function, which its own
// loops call. A loop for a set time is public only where modal loops are allowed, which the
// JUCE objects the plug-in and the programs share leave off, as a plug-in must.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
std::unique_ptr<juce::AudioPluginInstance> load (const char* bundle, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = loadPlugin (juce::File (bundle), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Two seconds of stereo: hits of noise with a decaying ring every 110 ms, the right channel
    quieter, and low noise between them. */
juce::AudioBuffer<float> drumsAndNoise (double sampleRate)
{
    const auto frames = (int) (2.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (25);

    for (int n = 0; n < frames; ++n)
    {
        const auto inHit = n % (int) (0.11 * sampleRate);
        const auto t = inHit / sampleRate;
        const auto level = 0.2f + 0.7f * (float) ((n / (int) (0.11 * sampleRate)) % 4) / 3.0f;
        const auto hit = inHit < (int) (0.003 * sampleRate) ? level * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        const auto ring = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 150.0 * t) * std::exp (-t / 0.03));
        const auto noise = 0.01f * (random.nextFloat() - 0.5f);
        buffer.setSample (0, n, hit + ring + noise);
        buffer.setSample (1, n, 0.5f * (hit + ring) - noise);
    }

    return buffer;
}

struct Settings
{
    float material, decay, sensitivity;
};

/** Renders input in blocks, setting the parameters from the renderer's text at the start and
    then at each quarter of the input to the next row of automation. */
juce::AudioBuffer<float> render (const char* bundle, const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                 const std::vector<Settings>& automation)
{
    auto plugin = load (bundle, sampleRate, blockSize);

    if (plugin == nullptr)
        return {};

    EXPECT_TRUE (setChannelCount (*plugin, 2));
    plugin->prepareToPlay (sampleRate, blockSize);

    auto buffer = input;
    juce::MidiBuffer midi;
    size_t row = 0;

    for (int pos = 0; pos < buffer.getNumSamples(); pos += blockSize)
    {
        if (row < automation.size() && pos >= (int) row * buffer.getNumSamples() / 4)
        {
            const auto& s = automation[row++];
            EXPECT_TRUE (setParameterValue (*plugin, "Material", s.material));
            EXPECT_TRUE (setParameterValue (*plugin, "Decay", s.decay));
            EXPECT_TRUE (setParameterValue (*plugin, "Sensitivity", s.sensitivity));
        }

        const auto n = std::min (blockSize, buffer.getNumSamples() - pos);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, pos, n);
        plugin->processBlock (block, midi);
    }

    plugin->releaseResources();
    return buffer;
}

/** The plug-in's own state block at the start of data ("VC2!", the length n of the XML text,
    the text and a terminating zero: 9 + n bytes), or an empty block when data does not start
    with one. */
juce::MemoryBlock ownBlockAtStart (const juce::MemoryBlock& data)
{
    if (data.getSize() < 8 || std::memcmp (data.getData(), "VC2!", 4) != 0)
        return {};

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4);
    return 9 + length <= data.getSize() ? juce::MemoryBlock (data.getData(), 9 + length) : juce::MemoryBlock();
}

/** The hosted VST3's state is JUCE's XML around the component's state, which starts with our
    block. (The LV2 plug-in's state is its control ports' values.) */
struct HostedState
{
    static juce::MemoryBlock vst3Block (const juce::MemoryBlock& hosted)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
        juce::MemoryBlock component;

        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
            || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
            return {};

        return ownBlockAtStart (component);
    }
};

/** Runs a block of silence, in which an LV2 plug-in takes what the host sent it and hands
    back the values it holds, as it does in every host. */
void settle (juce::AudioProcessor& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
}

/** The values a host shows, in the parameters' own units. */
void expectValues (juce::AudioProcessor& plugin, const Settings& s)
{
    settle (plugin);
    EXPECT_EQ (findParameter (plugin, "Material")->getCurrentValueAsText().getFloatValue(), s.material);
    EXPECT_EQ (findParameter (plugin, "Decay")->getCurrentValueAsText().getFloatValue(), s.decay);
    EXPECT_EQ (findParameter (plugin, "Sensitivity")->getCurrentValueAsText().getFloatValue(), s.sensitivity);
}
} // namespace

TEST (Formats, RenderTheSameBits)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int blockSize;
        std::vector<Settings> automation;
    };

    const Case cases[] {
        { "defaults", 48000.0, 512, {} },
        { "short noise taps, blocks of 64", 48000.0, 64, { { 0.0f, 10.0f, 0.9f } } },
        { "long rings at 96 kHz, blocks of 333", 96000.0, 333, { { 0.45f, 1500.0f, 1.0f } } },
        { "automated every quarter, blocks of 7",
          44100.0,
          7,
          { { 1.0f, 1500.0f, 0.7f }, { 0.3333f, 123.45f, 0.61f }, { 0.0f, 40.0f, 0.2f }, { 0.75f, 600.0f, 0.95f } } },
        { "automated, 8 kHz, blocks of 4096", 8000.0, 4096, { { 1.0f, 10.0f, 1.0f }, { 0.5f, 1500.0f, 0.5f }, { 0.05f, 250.0f, 0.8f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = drumsAndNoise (c.sampleRate);
        const auto vst3 = render (FLINTWICK_TEST_BUNDLE, input, c.sampleRate, c.blockSize, c.automation);
        const auto lv2 = render (FLINTWICK_TEST_LV2_BUNDLE, input, c.sampleRate, c.blockSize, c.automation);
        const auto clap = render (FLINTWICK_TEST_CLAP_FILE, input, c.sampleRate, c.blockSize, c.automation);

        // Taps were added, and every format added the same ones.
        EXPECT_FALSE (flintwick::test::bitIdentical (vst3, input));
        EXPECT_TRUE (flintwick::test::bitIdentical (vst3, lv2));
        EXPECT_TRUE (flintwick::test::bitIdentical (vst3, clap));
    }
}

namespace
{
using flintwick::presets::factoryPresets;

juce::File vst3PresetFile (const char* name)
{
    return juce::File (FLINTWICK_TEST_PRESETS).getChildFile (juce::String (name) + ".vstpreset");
}

/** Loads a .vstpreset's contents as a VST3 host does. */
bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& d) : data (d) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } visitor (file);

    plugin.getExtensions (visitor);

    // The plug-in asks the host to re-read its parameters from its message thread, after the
    // load; the host takes that request on its own message loop, run here for 200 ms.
    for (const auto end = juce::Time::getMillisecondCounter() + 200; juce::Time::getMillisecondCounter() < end;)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return visitor.loaded;
}

/** The component state a built .vstpreset holds, read by our own reader. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& file)
{
    std::string error;
    const auto preset = flintwick::presets::readVstPreset (static_cast<const std::uint8_t*> (file.getData()), file.getSize(), error);
    EXPECT_TRUE (preset.has_value()) << error;
    return preset ? juce::MemoryBlock (preset->componentState.data(), preset->componentState.size()) : juce::MemoryBlock();
}
} // namespace

// Each factory preset file, loaded as a VST3 host loads it (JUCE's hosting reads the file with
// the SDK's own preset reader, which checks the class ID), sets the plug-in to its table's
// values, and the plug-in then saves exactly the state block the file holds.
TEST (FactoryPresets, EachVst3PresetSetsItsTableValues)
{
    auto plugin = load (FLINTWICK_TEST_BUNDLE, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock file;
        ASSERT_TRUE (vst3PresetFile (preset.name).loadFileAsData (file));

        ASSERT_TRUE (loadVst3Preset (*plugin, file));
        expectValues (*plugin, { preset.values[flintwick::materialIndex], preset.values[flintwick::decayIndex],
                                 preset.values[flintwick::sensitivityIndex] });

        juce::MemoryBlock hosted;
        plugin->getStateInformation (hosted);
        EXPECT_EQ (HostedState::vst3Block (hosted), componentStateOf (file));

        // The meta-information names the preset and what it is for.
        std::string error;
        const auto parsed = flintwick::presets::readVstPreset (static_cast<const std::uint8_t*> (file.getData()), file.getSize(), error);
        ASSERT_TRUE (parsed.has_value());
        const auto info = juce::parseXML (juce::String (parsed->metaInfo));
        ASSERT_NE (info, nullptr);
        juce::StringPairArray attributes;
        for (const auto* attr : info->getChildWithTagNameIterator ("Attr"))
            attributes.set (attr->getStringAttribute ("id"), attr->getStringAttribute ("value"));
        EXPECT_EQ (attributes["Name"], preset.name);
        EXPECT_EQ (attributes["PlugInName"], "FLINTWICK");
        EXPECT_EQ (attributes["MusicalInstrument"], preset.instrument);
    }

    // A preset whose class ID is another plug-in's is refused, and changes nothing.
    juce::MemoryBlock file;
    ASSERT_TRUE (vst3PresetFile (factoryPresets[0].name).loadFileAsData (file));
    static_cast<char*> (file.getData())[8] = '0';
    ASSERT_TRUE (setParameterValue (*plugin, "Decay", 1234.0f));
    EXPECT_FALSE (loadVst3Preset (*plugin, file));
    settle (*plugin);
    EXPECT_EQ (findParameter (*plugin, "Decay")->getCurrentValueAsText().getFloatValue(), 1234.0f);
}

// A preset file's state block as the plug-in restores it and as the renderer's preset check
// reads it: one reader, so both give the same answer, but for the renderer's one rule of its own
// (it refuses a value that is missing, not a number or out of range, where the plug-in makes
// do with its default, what JUCE reads or the range's end). The plug-in starts each case at
// 0.25, 777 and 0.75, so that a block it ignores, or a value it leaves as it was, shows.
TEST (FactoryPresets, DamagedStateBlocksGetOneAnswerFromThePluginAndTheRenderer)
{
    auto plugin = load (FLINTWICK_TEST_BUNDLE, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    const auto params = [] (const juce::String& decay)
    { return "<PARAMS><PARAM id=\"MATERIAL\" value=\"0.3\"/>" + decay + "<PARAM id=\"SENSITIVITY\" value=\"0.6\"/></PARAMS>"; };
    const auto decay = [] (const juce::String& value) { return "<PARAM id=\"DECAY\" value=\"" + value + "\"/>"; };

    struct Case
    {
        const char* name;
        juce::String text;
        int lengthChange; // added to the length field (the text is followed by a zero byte)
        const char* magic;
        Settings plugin;     // the values the plug-in holds afterwards
        const char* refusal; // the renderer's, or nullptr when it takes the plug-in's values
    };
    const Settings ignored { 0.25f, 777.0f, 0.75f };
    const Case cases[] {
        { "whole", params (decay ("400")), 0, "VC2!", { 0.3f, 400.0f, 0.6f }, nullptr },
        { "length counting the zero byte", params (decay ("400")), 1, "VC2!", { 0.3f, 400.0f, 0.6f }, nullptr },
        { "length past the data", params (decay ("400")), 1000, "VC2!", { 0.3f, 400.0f, 0.6f }, nullptr },
        { "length short of the text", params (decay ("400")), -3, "VC2!", ignored, "not acceptable XML" },
        { "another magic", params (decay ("400")), 0, "VC3!", ignored, "not FLINTWICK's state block" },
        { "root in lower case", params (decay ("400")).replace ("PARAMS", "params"), 0, "VC2!", { 0.3f, 400.0f, 0.6f }, nullptr },
        { "another root", params (decay ("400")).replace ("PARAMS", "STATE"), 0, "VC2!", ignored, "holds no parameters" },
        { "markup hidden after the root", params (decay ("400") + "<?x y?>"), 0, "VC2!", ignored, "not acceptable XML" },
        { "two DECAYs: the last decides", params (decay ("400") + decay ("900")), 0, "VC2!", { 0.3f, 900.0f, 0.6f }, nullptr },
        { "any element carrying the ID", params ("<X id=\"DECAY\" value=\"600\"/>"), 0, "VC2!", { 0.3f, 600.0f, 0.6f }, nullptr },
        { "spaces around the number", params (decay (" 400 ")), 0, "VC2!", { 0.3f, 400.0f, 0.6f }, nullptr },
        { "the last DECAY without a value",
          params (decay ("400") + "<PARAM id=\"DECAY\"/>"),
          0,
          "VC2!",
          { 0.3f, 250.0f, 0.6f },
          "no number for DECAY" },
        { "no DECAY", params (""), 0, "VC2!", { 0.3f, 777.0f, 0.6f }, "no number for DECAY" },
        { "DECAY beyond its range", params (decay ("3000")), 0, "VC2!", { 0.3f, 1500.0f, 0.6f }, "DECAY 3000 is outside 10 to 1500" },
        { "DECAY in hex", params (decay ("0x10")), 0, "VC2!", { 0.3f, 10.0f, 0.6f }, "no number for DECAY" },
        { "DECAY not a number", params (decay ("nan")), 0, "VC2!", { 0.3f, 10.0f, 0.6f }, "no number for DECAY" },
        { "DECAY with an overlong exponent", params (decay ("4e10000000000")), 0, "VC2!", { 0.3f, 1500.0f, 0.6f }, "no number for DECAY" },
    };

    const auto folder = juce::File::createTempFile ("blocks");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto utf8 = c.text.toStdString();
        juce::MemoryOutputStream block;
        block.write (c.magic, 4);
        block.writeInt ((int) utf8.size() + c.lengthChange);
        block.write (utf8.data(), utf8.size());
        block.writeByte (0);
        const auto bytes = static_cast<const std::uint8_t*> (block.getData());
        const auto file =
            flintwick::presets::writeVstPreset (flintwick::presets::componentClassId, { bytes, bytes + block.getDataSize() }, "");
        const auto preset = folder.getChildFile ("case.vstpreset");
        ASSERT_TRUE (preset.replaceWithData (file.data(), file.size()));

        ASSERT_TRUE (setParameterValue (*plugin, "Material", ignored.material));
        ASSERT_TRUE (setParameterValue (*plugin, "Decay", ignored.decay));
        ASSERT_TRUE (setParameterValue (*plugin, "Sensitivity", ignored.sensitivity));
        settle (*plugin);
        ASSERT_TRUE (loadVst3Preset (*plugin, juce::MemoryBlock (file.data(), file.size())));
        expectValues (*plugin, c.plugin);

        juce::String error;
        const auto read = flintwick::render::readPreset (preset, error);
        if (c.refusal != nullptr)
        {
            EXPECT_FALSE (read.has_value());
            EXPECT_TRUE (error.contains (c.refusal)) << error;
        }
        else
        {
            ASSERT_TRUE (read.has_value()) << error;
            EXPECT_EQ (read->values[flintwick::materialIndex], c.plugin.material);
            EXPECT_EQ (read->values[flintwick::decayIndex], c.plugin.decay);
            EXPECT_EQ (read->values[flintwick::sensitivityIndex], c.plugin.sensitivity);
        }
    }

    folder.deleteRecursively();
}

// The LV2 bundle's presets, as an LV2 host finds them (JUCE's hosting lists them through lilv as
// programs): one per factory preset, by name, each setting its table's values on the control
// ports. Each is loaded into an instance of its own, as before.
TEST (FactoryPresets, EachLv2PresetSetsItsTableValues)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        auto plugin = load (FLINTWICK_TEST_LV2_BUNDLE, 48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        ASSERT_EQ (plugin->getNumPrograms(), (int) std::size (factoryPresets));

        int index = -1;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == preset.name)
                index = i;
        ASSERT_GE (index, 0) << "no LV2 preset is named " << preset.name;

        plugin->setCurrentProgram (index);
        settle (*plugin);
        expectValues (*plugin, { preset.values[flintwick::materialIndex], preset.values[flintwick::decayIndex],
                                 preset.values[flintwick::sensitivityIndex] });
    }
}
