// The built VST3 bundle on many threads through JUCE's VST3 hosting: each instance loaded, set
// and prepared on the message thread, its blocks on audio threads, released and destroyed on
// the message thread.
#include "InstancesUnderLoad.h"

#include "ParameterRanges.h"
#include "PluginHost.h"

using namespace flintwick::test::threads;

namespace
{
class HostedInstance final : public Instance
{
public:
    explicit HostedInstance (std::unique_ptr<juce::AudioPluginInstance> p) : plugin (std::move (p)), blocks (*plugin) {}

    ~HostedInstance() override { plugin->releaseResources(); }

    void process (float* const* channels, int numFrames) noexcept override { blocks.process (channels, numFrames); }

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    flintwick::host::BlockProcessor blocks;
};

std::unique_ptr<Instance> makeHostedVst3 (const Settings& s)
{
    juce::String error;
    auto plugin = flintwick::host::loadPlugin (juce::File (FLINTWICK_TEST_BUNDLE), s.sampleRate, s.blockSize, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    EXPECT_TRUE (flintwick::host::setChannelCount (*plugin, 2));
    const auto set = flintwick::host::setParameterValue (*plugin, flintwick::materialRange.name, s.material)
                     && flintwick::host::setParameterValue (*plugin, flintwick::decayRange.name, s.decay)
                     && flintwick::host::setParameterValue (*plugin, flintwick::sensitivityRange.name, s.sensitivity);
    EXPECT_TRUE (set) << "the plug-in has its three parameters";
    plugin->prepareToPlay (s.sampleRate, s.blockSize);
    return std::make_unique<HostedInstance> (std::move (plugin));
}
} // namespace

TEST (Threads, Vst3BundleInstancesCreatedAndDestroyedWhileOthersRun) { expectInstancesRenderAsAloneWhileOthersComeAndGo (makeHostedVst3); }
