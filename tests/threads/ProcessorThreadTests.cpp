// The VST3 plug-in's processor on many threads, as JUCE's VST3 wrapper drives it: made,
// prepared, set and destroyed on the message thread, its blocks on audio threads.
#include "InstancesUnderLoad.h"

#include "PluginProcessor.h"

using namespace flintwick::test::threads;

namespace
{
class ProcessorInstance final : public Instance
{
public:
    explicit ProcessorInstance (const Settings& s)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor.setBusesLayout (layout));

        // As a host or a knob sets them: through their normalised values.
        for (const auto& [id, value] : { std::pair { "MATERIAL", s.material }, { "DECAY", s.decay }, { "SENSITIVITY", s.sensitivity } })
        {
            auto* param = processor.apvts.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }

        processor.setRateAndBufferSizeDetails (s.sampleRate, s.blockSize);
        processor.prepareToPlay (s.sampleRate, s.blockSize);
    }

    ~ProcessorInstance() override { processor.releaseResources(); }

    void process (float* const* channels, int numFrames) noexcept override
    {
        juce::AudioBuffer<float> buffer (channels, 2, numFrames);
        processor.processBlock (buffer, midi);
    }

private:
    FlintwickAudioProcessor processor;
    juce::MidiBuffer midi;
};
} // namespace

TEST (Threads, Vst3ProcessorsCreatedAndDestroyedWhileOthersRun)
{
    expectInstancesRenderAsAloneWhileOthersComeAndGo ([] (const Settings& s) { return std::make_unique<ProcessorInstance> (s); });
}
