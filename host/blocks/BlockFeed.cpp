#include "BlockFeed.h"

#include <algorithm>

namespace flintwick::blocks
{
BlockFeed::BlockFeed (Processor& p, int channels, int maxBlock) : plugin (p), inputChannels (channels)
{
    if (inputChannels == 1 && plugin.numAudioInputs() == 2)
        spare.resize ((size_t) maxBlock);
}

bool BlockFeed::fits() const noexcept
{
    const auto ins = plugin.numAudioInputs(), outs = plugin.numAudioOutputs();
    return ins == outs && (ins == inputChannels || (inputChannels == 1 && ins == 2));
}

void BlockFeed::process (float* const* channels, int numFrames) noexcept
{
    if (spare.empty())
    {
        plugin.process (channels, numFrames);
        return;
    }

    // The right input reads a copy of the left, which the right output then overwrites.
    std::copy (channels[0], channels[0] + numFrames, spare.data());
    float* const both[] { channels[0], spare.data() };
    plugin.process (both, numFrames);
}
} // namespace flintwick::blocks
