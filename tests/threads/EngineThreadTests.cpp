// The bare engine on many threads: each TapEngine is plain state of its own.
#include "InstancesUnderLoad.h"

#include "FlushToZero.h"
#include "EngineValues.h"
#include "TapEngine.h"

using namespace flintwick::test::threads;

namespace
{
/** An engine prepared at the rate, run at the three values, with flush-to-zero on as every
    format runs it. */
class EngineInstance final : public Instance
{
public:
    explicit EngineInstance (const Settings& s) : block (flintwick::test::blockFor (s.material, s.decay, s.sensitivity))
    {
        engine.prepare (s.sampleRate);
    }

    void process (float* const* channels, int numFrames) noexcept override
    {
        const flintwick::ScopedFlushToZero flushToZero;
        engine.process (channels, 2, numFrames, block);
    }

private:
    flintwick::TapEngine engine;
    flintwick::TapEngine::BlockValues block;
};
} // namespace

TEST (Threads, EnginesPreparedAndDestroyedWhileOthersRun)
{
    expectInstancesRenderAsAloneWhileOthersComeAndGo ([] (const Settings& s) { return std::make_unique<EngineInstance> (s); });
}
