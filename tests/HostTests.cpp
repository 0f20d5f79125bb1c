// The built FLINTWICK.vst3 bundle, loaded the way a host loads it: through JUCE's VST3 hosting.
#include "PluginFacts.h"
#include "PluginHost.h"
#include "ProcessInBlocks.h"

#include <gtest/gtest.h>

using namespace flintwick::host;
using flintwick::processInBlocks;

namespace
{
const juce::File bundle { FLINTWICK_TEST_BUNDLE };

// A failed load is recorded here without ending the test, since ASSERT cannot be used in a
// function that returns a value. Callers therefore check for null themselves before using the
// plug-in.
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = loadPlugin (bundle, sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Sends 64 samples of full scale into the first channel and silence into any other, and returns
// what the plug-in made of it in place. The plug-in must have been prepared for blocks of at least
// 512.
juce::AudioBuffer<float> clickThrough (juce::AudioProcessor& plugin, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int n = 0; n < 64; ++n)
        buffer.setSample (0, n, 1.0f);
    processInBlocks (plugin, buffer, 512);
    return buffer;
}
} // namespace

TEST (HostedPlugin, DescribesItselfAsAnFxByQuend)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    // Must stop the test on failure, because the next line takes the first element.
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "FLINTWICK");
    EXPECT_EQ (d.manufacturerName, "Quend");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (HostedPlugin, GivesItsFixedAnswers)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    flintwick::test::facts::expectFixedAnswers (*plugin);
}

TEST (HostedPlugin, HasExactlyItsParametersAndBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 4);

    // The order counts as well as the content: the parameters are matched to the table by index,
    // with the bypass after them at index 3.
    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = flintwick::test::facts::parameters[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (params[i]->getName (100), expected.name);
        EXPECT_NEAR (params[i]->getDefaultValue(), expected.normalisedDefault, 1.0e-4);
        // A fresh instance must also stand at its defaults, not just report them.
        EXPECT_NEAR (params[i]->getValue(), expected.normalisedDefault, 1.0e-4);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), expected.defaultText);
    }

    EXPECT_EQ (params[3]->getName (100), "Bypass");
    EXPECT_EQ (params[3]->getDefaultValue(), 0.0f);
    EXPECT_EQ (plugin->getBypassParameter(), params[3]);
}

TEST (HostedPlugin, AcceptsOnlyMatchingMonoOrStereo)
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
        // The result is compared with the table's answer, so a layout wrongly accepted fails just
        // like one wrongly refused.
        EXPECT_EQ (plugin->setBusesLayout (flintwick::test::facts::busesLayout (layout)), layout.accepted);
    }
}

TEST (HostedPlugin, ProcessesAudio)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        // The channel count is settled before prepareToPlay, since a bus layout is not to be
        // changed while the plug-in is prepared.
        ASSERT_TRUE (setChannelCount (*plugin, channels));
        plugin->prepareToPlay (48000.0, 512);

        // Silence stays silence.
        juce::AudioBuffer<float> silence (channels, 4096);
        silence.clear();
        processInBlocks (*plugin, silence, 512);
        // Compared with exactly zero, so even a faint noise floor or leftover tail would fail.
        EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);

        // A click produces a tap on every channel, after the click has passed.
        const auto out = clickThrough (*plugin, channels, 8192);
        // Looks at samples 1000 to 4999, about 21 to 104 ms at 48 kHz, well after the 64-sample
        // click. In stereo the second channel had no input, so sound there shows that the tap goes
        // to both channels.
        for (int c = 0; c < channels; ++c)
            EXPECT_GT (out.getMagnitude (c, 1000, 4000), 0.001f) << "channel " << c;

        plugin->releaseResources();
    }
}

TEST (HostedPlugin, BypassPassesInputUnchanged)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);

    const auto out = clickThrough (*plugin, 2, 8192);

    // Exact equality at each sample also rules out a delay: the click must still end at sample 63,
    // with no tap after it and nothing on the second channel.
    for (int n = 0; n < out.getNumSamples(); ++n)
    {
        ASSERT_EQ (out.getSample (0, n), n < 64 ? 1.0f : 0.0f) << n;
        ASSERT_EQ (out.getSample (1, n), 0.0f) << n;
    }
}

TEST (HostedPlugin, StateRestoresIntoAFreshInstance)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (setParameterValue (*source, "Decay", 1500.0f));
    ASSERT_TRUE (setParameterValue (*source, "Material", 0.125f));
    ASSERT_TRUE (setParameterValue (*source, "Sensitivity", 0.9f));

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    // The state goes into a second instance that never had these values set, so they can come from
    // nowhere but the saved bytes.
    restored->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (findParameter (*restored, "Decay")->getCurrentValueAsText(), "1500.0");
    EXPECT_EQ (findParameter (*restored, "Material")->getCurrentValueAsText(), "0.1250");
    EXPECT_EQ (findParameter (*restored, "Sensitivity")->getCurrentValueAsText(), "0.9000");

    juce::MemoryBlock again;
    restored->getStateInformation (again);
    // Saving again must give the same bytes, so that a load and save in a host does not alter a
    // project.
    EXPECT_EQ (again, state);
}

TEST (HostedPlugin, EditorOpensAtItsSizeAndCloses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // Opens and closes repeatedly, as a user does with one loaded plug-in, to show that closing
    // leaves it ready to open again.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 480);
        EXPECT_EQ (editor->getHeight(), 260);
        // Must come before the editor is destroyed at the end of this round. createEditorIfNeeded
        // returns the registered editor while there is one, so without this call the next round
        // could be handed a deleted one.
        plugin->editorBeingDeleted (editor.get());
    }
}

TEST (HostedPlugin, RestoresItsOwnStateByteForByteAfterRandomChanges)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock original;
    plugin->getStateInformation (original);

    juce::Random random (5);
    // The seed is fixed, so a failure can be repeated. Bypass is left as it was, and the other
    // parameters move away from the saved state.
    for (auto* param : plugin->getParameters())
        if (param != plugin->getBypassParameter())
            param->setValue (random.nextFloat());

    plugin->setStateInformation (original.getData(), (int) original.getSize());

    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, original);
    // Equal bytes alone would not show what a user sees, so the displayed value is checked too;
    // 250.0 is what the fresh instance started with.
    EXPECT_EQ (findParameter (*plugin, "Decay")->getCurrentValueAsText(), "250.0");
}

TEST (HostedPlugin, NoiseWithAutomationStaysFiniteAndNormal)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (11);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize : { 1, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            // The same instance goes through all twelve pairs of rate and block size, so each new
            // prepareToPlay must also cope with what the last run left behind.
            plugin->releaseResources();
            plugin->prepareToPlay (rate, blockSize);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            // Runs at least 8192 samples, and never fewer than four blocks: blocks of 64 give 128
            // rounds, while blocks of 4096 would give two and are raised to four. More blocks mean
            // more parameter changes.
            for (int block = 0; block < std::max (4, 8192 / blockSize); ++block)
            {
                // New values before each block, so with blocks of 1 the parameters jump at every
                // sample.
                for (auto* param : plugin->getParameters())
                    if (param != plugin->getBypassParameter())
                        param->setValue (random.nextFloat());

                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < blockSize; ++n)
                        buffer.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

                plugin->processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                {
                    for (int n = 0; n < blockSize; ++n)
                    {
                        const auto v = buffer.getSample (c, n);
                        ASSERT_TRUE (std::isfinite (v));
                        // Subnormal numbers are finite and inaudible but can slow the processor
                        // badly, so decaying tails must reach zero without passing through them in
                        // the output.
                        ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL);
                    }
                }
            }
        }
    }
}
