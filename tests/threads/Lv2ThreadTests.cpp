// The LV2 bundle on many threads in the plain lilv host: each instance instantiated, set and
// activated on the main thread (LV2's instantiation class), run on an audio thread of its own
// (its audio class), deactivated and freed on the main thread.
#include "InstancesUnderLoad.h"

#include "Lv2Plugin.h"
#include "ParameterRanges.h"

using namespace flintwick::test::threads;
using flintwick::lv2host::Lv2Plugin;

namespace
{
class Lv2Instance final : public Instance
{
public:
    explicit Lv2Instance (std::unique_ptr<Lv2Plugin> p) : plugin (std::move (p)) {}

    void process (float* const* channels, int numFrames) noexcept override { plugin->run (channels, channels, numFrames); }

private:
    std::unique_ptr<Lv2Plugin> plugin;
};

std::unique_ptr<Instance> makeLv2 (const Settings& s)
{
    std::string error;
    auto plugin = Lv2Plugin::load (FLINTWICK_LV2_BUNDLE, FLINTWICK_LV2_URI, s.sampleRate, s.blockSize, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    const auto set = plugin->setControl (flintwick::materialRange.symbol, s.material)
                     && plugin->setControl (flintwick::decayRange.symbol, s.decay)
                     && plugin->setControl (flintwick::sensitivityRange.symbol, s.sensitivity);
    EXPECT_TRUE (set) << "the plug-in has its three control ports";
    plugin->activate();
    return std::make_unique<Lv2Instance> (std::move (plugin));
}
} // namespace

TEST (Threads, Lv2InstancesInstantiatedAndFreedWhileOthersRun) { expectInstancesRenderAsAloneWhileOthersComeAndGo (makeLv2); }
