// FLINTWICK.clap on many threads in the plain CLAP host: each plug-in created, set (flushed)
// and activated on the main thread, processed on an audio thread of its own, deactivated and
// destroyed on the main thread, as CLAP's thread rules have it.
#include "InstancesUnderLoad.h"

#include "ClapPlugin.h"
#include "ParameterRanges.h"

using namespace flintwick::test::threads;
using flintwick::claphost::ClapPlugin;

namespace
{
class ClapInstance final : public Instance
{
public:
    explicit ClapInstance (std::unique_ptr<ClapPlugin> p) : plugin (std::move (p)) {}

    void process (float* const* channels, int numFrames) noexcept override { plugin->run (channels, channels, numFrames); }

private:
    std::unique_ptr<ClapPlugin> plugin;
};

std::unique_ptr<Instance> makeClap (const Settings& s)
{
    std::string error;
    auto plugin = ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", s.sampleRate, s.blockSize, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    const auto set = plugin->setParameter (flintwick::materialRange.symbol, s.material)
                     && plugin->setParameter (flintwick::decayRange.symbol, s.decay)
                     && plugin->setParameter (flintwick::sensitivityRange.symbol, s.sensitivity);
    EXPECT_TRUE (set) << "the plug-in has its three parameters";

    if (! plugin->activate())
    {
        ADD_FAILURE() << "the plug-in did not activate at " << describe (s);
        return {};
    }

    return std::make_unique<ClapInstance> (std::move (plugin));
}
} // namespace

TEST (Threads, ClapInstancesCreatedAndDestroyedWhileOthersRun) { expectInstancesRenderAsAloneWhileOthersComeAndGo (makeClap); }
