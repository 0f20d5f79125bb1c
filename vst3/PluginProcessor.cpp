/*
 * Connects the plug-in host to the tap engine. The constructor builds the parameter tree and
 * stores a pointer to each raw value; processBlock loads those values, converts them for the block
 * and runs the engine over the host's buffer in place. Saving turns a copy of the tree into XML
 * with its numbers as text; loading parses a block, corrects its values, fills in missing
 * parameters and then replaces the whole tree. The engine needs prepareToPlay before the first
 * block.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateText.h"

#include <cmath>

namespace
{
/** The tree with each number it holds replaced by its text as state::valueText writes it, so
    that its XML is the same in every locale. Texts (values read from a block) stay as read. */
void writeNumbersAsText (juce::ValueTree tree)
{
    // A ValueTree passed by value still refers to the caller's data, so these writes reach the
    // caller's tree. Setting a property that already exists leaves the count and order alone,
    // which keeps the index valid.
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); tree[name].isDouble())
            tree.setProperty (name, flintwick::state::valueText ((double) tree[name]), nullptr);

    for (auto child : tree)
        writeNumbersAsText (child);
}
} // namespace

//==============================================================================
FlintwickAudioProcessor::FlintwickAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
    // The lookup is by ID, from the same table that createParameters reads, so every lookup finds
    // its parameter.
    for (int i = 0; i < flintwick::parameterCount; ++i)
        parameterValues[(size_t) i] = apvts.getRawParameterValue (flintwick::parameterRanges[i]->id);

    materialParam = parameterValues[flintwick::materialIndex];
    decayParam = parameterValues[flintwick::decayIndex];
    sensitivityParam = parameterValues[flintwick::sensitivityIndex];
}

juce::AudioProcessorValueTreeState::ParameterLayout FlintwickAudioProcessor::createParameterLayout()
{
    // Adding the range moves the pointers into the layout, which then owns the parameters; params
    // holds only nulls afterwards.
    auto params = flintwick::createParameters();
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (params.begin(), params.end());
    return layout;
}

//==============================================================================
const juce::String FlintwickAudioProcessor::getName() const { return "FLINTWICK"; }

double FlintwickAudioProcessor::getTailLengthSeconds() const { return flintwick::tailSeconds; }

bool FlintwickAudioProcessor::acceptsMidi() const { return false; }
bool FlintwickAudioProcessor::producesMidi() const { return false; }
bool FlintwickAudioProcessor::isMidiEffect() const { return false; }

// The caller takes ownership of the editor, which keeps a reference to this processor and so must
// be deleted first.
juce::AudioProcessorEditor* FlintwickAudioProcessor::createEditor() { return new FlintwickAudioProcessorEditor (*this); }
bool FlintwickAudioProcessor::hasEditor() const { return true; }

// One program is reported although there are none to choose, because some hosts cope badly with a
// count of zero.
int FlintwickAudioProcessor::getNumPrograms() { return 1; }
int FlintwickAudioProcessor::getCurrentProgram() { return 0; }
void FlintwickAudioProcessor::setCurrentProgram (int) {}
const juce::String FlintwickAudioProcessor::getProgramName (int) { return {}; }
void FlintwickAudioProcessor::changeProgramName (int, const juce::String&) {}

bool FlintwickAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();

    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    // Input and output must match: mono to mono passes, mono to stereo is refused.
    return layouts.getMainInputChannelSet() == mainOut;
}

//==============================================================================
void FlintwickAudioProcessor::prepareToPlay (double sampleRate, int) { engine.prepare (sampleRate); }

void FlintwickAudioProcessor::releaseResources() {}

void FlintwickAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying tails sink into denormal numbers, which can be very slow to compute; this flushes
    // them to zero until the function returns.
    juce::ScopedNoDenormals noDenormals;

    // Output channels without a matching input may arrive holding leftover data. With equal
    // channel counts the loop does nothing.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // Each value is loaded once, so a parameter moved during the block is heard from the next
    // block on.
    flintwick::ParameterValues values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameterValues[i]->load();

    const auto block = flintwick::TapEngine::blockValues (values);
    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), block);
}

//==============================================================================
void FlintwickAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The numbers are rewritten in a copy, so the live tree keeps its numeric values.
    auto state = apvts.copyState();
    writeNumbersAsText (state);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void FlintwickAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String whyNot;
    const auto xml = flintwick::state::parseBlock (data, sizeInBytes, whyNot);

    // A block that cannot be parsed leaves the current parameters untouched.
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // A parameter the block does not mention keeps its current value: it gets a child that
    // carries that value, so that saving and loading again restores it too.
    juce::StringArray ids;
    for (auto* param : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            ids.add (withId->getParameterID());
    // Case-sensitive order, which fixes the order in which missing parameters are appended below.
    ids.sort (false);

    for (const auto& id : ids)
    {
        // There is no early exit, so if an ID occurs twice both children are corrected.
        for (auto child : tree)
        {
            if (child["id"].toString() != id || ! child.hasProperty ("value"))
                continue;

            // When no corrected value comes back, the child keeps its text as read.
            if (const auto value = flintwick::state::correctedValue (child["value"].toString()))
                child.setProperty ("value", *value, nullptr);
        }

        if (tree.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        // Read before replaceState runs, so this is still the value from before the load.
        child.setProperty ("value", (double) apvts.getRawParameterValue (id)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    // Comes last, so the parameters are updated from a tree already corrected and completed.
    apvts.replaceState (tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new FlintwickAudioProcessor(); }
