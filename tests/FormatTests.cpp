// The same plug-in in both formats: the VST3 and LV2 bundles render the same bits at the same
// settings, automation included; the factory presets as each format's hosts find them.
#include "BitIdentical.h"
#include "FactoryPresets.h"
#include "PluginHost.h"
#include "ProcessInBlocks.h"
#include "VstPresetFile.h"

#include <gtest/gtest.h>

using namespace flintwick::host;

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

        // Taps were added, and both formats added the same ones.
        EXPECT_FALSE (flintwick::test::bitIdentical (vst3, input));
        EXPECT_TRUE (flintwick::test::bitIdentical (vst3, lv2));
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
    // load; the host takes that request on its own message loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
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
        expectValues (*plugin, { preset.material, preset.decay, preset.sensitivity });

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
        expectValues (*plugin, { preset.material, preset.decay, preset.sensitivity });
    }
}
