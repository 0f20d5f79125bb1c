// The built FLINTWICK.vst3 and FLINTWICK.lv2 bundles, loaded the way hosts load them: through
// JUCE's VST3 and LV2 hosting; and FLINTWICK.clap in the plain CLAP host, seen as a JUCE
// plug-in. Every test runs on each format.
#include "PluginFacts.h"
#include "PluginHost.h"
#include "ProcessInBlocks.h"

#include <gtest/gtest.h>

using namespace flintwick::host;
using flintwick::processInBlocks;

namespace
{
struct Format
{
    const char* name;
    const char* bundle;
};

const Format formats[] { { "VST3", FLINTWICK_TEST_BUNDLE }, { "LV2", FLINTWICK_TEST_LV2_BUNDLE }, { "CLAP", FLINTWICK_TEST_CLAP_FILE } };

juce::AudioBuffer<float> clickThrough (juce::AudioProcessor& plugin, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int n = 0; n < 64; ++n)
        buffer.setSample (0, n, 1.0f);
    processInBlocks (plugin, buffer, 512);
    return buffer;
}

class HostedPlugin : public testing::TestWithParam<Format>
{
protected:
    bool isLv2() const { return juce::String (GetParam().name) == "LV2"; }
    bool isClap() const { return juce::String (GetParam().name) == "CLAP"; }
    bool isVst3() const { return ! isLv2() && ! isClap(); }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto plugin = loadPlugin (juce::File (GetParam().bundle), sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    /** A parameter's value as the host shows it, in the parameter's own units: a VST3 host
        shows the plug-in's own text, an LV2 or CLAP host the plain number. */
    static float shownValue (juce::AudioProcessor& plugin, const juce::String& name)
    {
        return findParameter (plugin, name)->getCurrentValueAsText().getFloatValue();
    }

    /** Runs a block of silence: an LV2 plug-in takes parameter changes and hands back the
        values it holds through its atom ports while it runs, as it does in every host. */
    static void settle (juce::AudioProcessor& plugin)
    {
        plugin.prepareToPlay (48000.0, 512);
        runSilence (plugin);
    }

    static void runSilence (juce::AudioProcessor& plugin)
    {
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (silence, midi);
    }

    /** The channel counts the format offers: an LV2 or CLAP plug-in's ports are fixed, so they
        have the stereo layout alone and hosts feed a mono track to both inputs. */
    std::vector<int> channelCounts() const { return isVst3() ? std::vector<int> { 1, 2 } : std::vector<int> { 2 }; }
};

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::ValuesIn (formats),
                          [] (const testing::TestParamInfo<Format>& p) { return std::string (p.param.name); });
} // namespace

TEST (HostedPluginDescription, Vst3DescribesItselfAsAnFxByQuend)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (FLINTWICK_TEST_BUNDLE).getFullPathName());

    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "FLINTWICK");
    EXPECT_EQ (d.manufacturerName, "Quend");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (HostedPluginDescription, ClapDescribesItselfByItsId)
{
    juce::String error;
    auto plugin = loadPlugin (juce::File (FLINTWICK_TEST_CLAP_FILE), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto d = plugin->getPluginDescription();
    EXPECT_EQ (d.name, "FLINTWICK");
    EXPECT_EQ (d.manufacturerName, "Quend");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "CLAP");
    EXPECT_EQ (d.fileOrIdentifier, juce::File (FLINTWICK_TEST_CLAP_FILE).getFullPathName());
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostedPluginDescription, Lv2DescribesItselfByItsUri)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, FLINTWICK_TEST_LV2_BUNDLE);

    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "FLINTWICK");
    EXPECT_EQ (d.manufacturerName, "Quend");
    EXPECT_EQ (d.fileOrIdentifier, "urn:quend:flintwick");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.pluginFormatName, "LV2");
}

TEST_P (HostedPlugin, GivesItsFixedAnswers)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    if (isVst3())
    {
        flintwick::test::facts::expectFixedAnswers (*plugin);
        return;
    }

    // LV2 has no way to report a tail, and the CLAP file offers none: a host sees none. JUCE's
    // LV2 hosting opens the LV2 editor; the CLAP editor is checked in the CLAP host's own tests.
    EXPECT_EQ (plugin->getName(), "FLINTWICK");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->hasEditor(), isLv2());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_P (HostedPlugin, HasExactlyItsParametersAndBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // A VST3 host lists the three parameters, then the plug-in's bypass; JUCE's LV2 hosting
    // lists the control ports in port order, the lv2:enabled port last as its bypass, and
    // normalises plain values linearly over each range, as the CLAP host does with the CLAP
    // parameters (the bypass last).
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 4);

    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = flintwick::test::facts::parameters[i];
        const auto* param = isVst3() ? params[i] : findParameter (*plugin, expected.name);
        ASSERT_NE (param, nullptr) << expected.name;
        const auto normalisedDefault =
            isVst3() ? expected.normalisedDefault : (expected.defaultValue - expected.start) / (expected.end - expected.start);
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_NEAR (param->getDefaultValue(), normalisedDefault, 1.0e-4);
        EXPECT_NEAR (param->getValue(), normalisedDefault, 1.0e-4);
        EXPECT_EQ (shownValue (*plugin, expected.name), expected.defaultValue);
    }

    const auto* bypass = params[3];
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (plugin->getBypassParameter(), bypass);
}

TEST_P (HostedPlugin, AcceptsOnlyMatchingMonoOrStereo)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& layout : flintwick::test::facts::layouts())
    {
        // VST3 switches a bus off by deactivating it, apart from its arrangement, and lets a
        // host do so with any plug-in; the plug-in then hears silence on it.
        const auto hasDisabled = [] (const auto& sets)
        { return std::count (sets.begin(), sets.end(), juce::AudioChannelSet::disabled()) > 0; };

        if (hasDisabled (layout.inputs) || hasDisabled (layout.outputs))
            continue;

        SCOPED_TRACE (layout.name);
        const auto accepted = layout.accepted && (isVst3() || juce::String (layout.name) == "stereo/stereo");
        EXPECT_EQ (plugin->setBusesLayout (flintwick::test::facts::busesLayout (layout)), accepted);
    }
}

TEST_P (HostedPlugin, ProcessesAudio)
{
    for (int channels : channelCounts())
    {
        SCOPED_TRACE (channels);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (setChannelCount (*plugin, channels));
        plugin->prepareToPlay (48000.0, 512);

        // Silence stays silence.
        juce::AudioBuffer<float> silence (channels, 4096);
        silence.clear();
        processInBlocks (*plugin, silence, 512);
        EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);

        // A click produces a tap on every channel, after the click has passed; nothing beyond
        // what the taps can add.
        const auto out = clickThrough (*plugin, channels, 8192);
        juce::AudioBuffer<float> click (channels, 8192);
        click.clear();
        for (int n = 0; n < 64; ++n)
            click.setSample (0, n, 1.0f);
        flintwick::test::facts::expectWithinTapsOf (click, out);
        for (int c = 0; c < channels; ++c)
            EXPECT_GT (out.getMagnitude (c, 1000, 4000), 0.001f) << "channel " << c;

        plugin->releaseResources();
    }
}

TEST_P (HostedPlugin, BypassPassesInputUnchanged)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);

    const auto out = clickThrough (*plugin, 2, 8192);

    for (int n = 0; n < out.getNumSamples(); ++n)
    {
        ASSERT_EQ (out.getSample (0, n), n < 64 ? 1.0f : 0.0f) << n;
        ASSERT_EQ (out.getSample (1, n), 0.0f) << n;
    }
}

TEST_P (HostedPlugin, StateRestoresIntoAFreshInstance)
{
    // Set once prepared: JUCE's LV2 hosting puts every control port back to its default when
    // it prepares.
    auto source = load();
    ASSERT_NE (source, nullptr);
    settle (*source);
    ASSERT_TRUE (setParameterValue (*source, "Decay", 1500.0f));
    ASSERT_TRUE (setParameterValue (*source, "Material", 0.125f));
    ASSERT_TRUE (setParameterValue (*source, "Sensitivity", 0.9f));
    runSilence (*source);

    juce::MemoryBlock state;
    source->getStateInformation (state);

    // Restored into a prepared instance, as a host restores a session.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    settle (*restored);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    runSilence (*restored);

    // JUCE's LV2 hosting shows the values it last set itself, not those a restore put on the
    // ports; the ports' values are what it saves again.
    if (! isLv2())
    {
        EXPECT_EQ (shownValue (*restored, "Decay"), 1500.0f);
        EXPECT_EQ (shownValue (*restored, "Material"), 0.125f);
        EXPECT_EQ (shownValue (*restored, "Sensitivity"), 0.9f);
    }

    juce::MemoryBlock again;
    restored->getStateInformation (again);
    EXPECT_EQ (again, state);

    if (isLv2())
    {
        EXPECT_TRUE (state.toString().contains ("1500")) << state.toString();
    }
}

// The VST3 editor in JUCE's own host. An LV2 editor opens in a host of its own, jalv (the
// bundle.lv2_in_jalv check): JUCE's LV2 hosting, with both copies of JUCE in one process,
// stops on an X error when it embeds it.
TEST (HostedVst3, EditorOpensAtItsSizeAndCloses)
{
    juce::String error;
    auto plugin = loadPlugin (juce::File (FLINTWICK_TEST_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 480);
        EXPECT_EQ (editor->getHeight(), 260);
        plugin->editorBeingDeleted (editor.get());
    }
}

TEST_P (HostedPlugin, RestoresItsOwnStateByteForByteAfterRandomChanges)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock original;
    plugin->getStateInformation (original);

    juce::Random random (5);
    for (auto* param : plugin->getParameters())
        if (param != plugin->getBypassParameter())
            param->setValue (random.nextFloat());

    settle (*plugin);
    plugin->setStateInformation (original.getData(), (int) original.getSize());
    settle (*plugin);

    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, original);

    // JUCE's LV2 hosting goes on showing the values it last set itself after a state restore
    // (the plug-in's own state, above, is restored); a fresh instance shows the restored ones.
    if (! isLv2())
    {
        EXPECT_EQ (shownValue (*plugin, "Decay"), 250.0f);
    }
}

TEST_P (HostedPlugin, NoiseWithAutomationStaysFiniteNormalAndBounded)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (11);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize : { 1, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            plugin->releaseResources();
            plugin->prepareToPlay (rate, blockSize);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int block = 0; block < std::max (4, 8192 / blockSize); ++block)
            {
                for (auto* param : plugin->getParameters())
                    if (param != plugin->getBypassParameter())
                        param->setValue (random.nextFloat());

                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < blockSize; ++n)
                        buffer.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

                const auto input = buffer;
                plugin->processBlock (buffer, midi);
                flintwick::test::facts::expectWithinTapsOf (input, buffer);

                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < blockSize; ++n)
                        ASSERT_NE (std::fpclassify (buffer.getSample (c, n)), FP_SUBNORMAL);
            }
        }
    }
}
