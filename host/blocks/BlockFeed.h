#pragma once

#include <vector>

/** The one way every host of ours (JUCE's hosting, the plain lilv host, the plain CLAP host)
    feeds a plug-in: block by block, in place, a mono input doubled onto a stereo plug-in. The
    renderer, flintwick-lv2-host and the format benchmarks all run their blocks through it. */
namespace flintwick::blocks
{
/** A loaded plug-in as the block loop runs it, whatever its format and host. */
class Processor
{
public:
    virtual ~Processor() = default;

    virtual int numAudioInputs() const noexcept = 0;
    virtual int numAudioOutputs() const noexcept = 0;

    /** Runs one block of at most the largest block's frames in place: channels holds one
        channel for each of the plug-in's inputs, which its outputs overwrite. */
    virtual void process (float* const* channels, int numFrames) noexcept = 0;
};

/** Feeds an input's channels to a plug-in: as they are when the plug-in has as many inputs
    and outputs, or, for a mono input and a stereo plug-in, the one channel on both inputs with
    the left output kept, as hosts feed a mono track to a stereo plug-in. */
class BlockFeed
{
public:
    /** Makes the storage a mono input's second channel needs, for blocks of at most maxBlock
        frames. */
    BlockFeed (Processor& plugin, int inputChannels, int maxBlock);

    /** False when the plug-in takes the input's channels in neither way. */
    bool fits() const noexcept;

    /** Runs one block of the input's channels in place: nothing allocated. */
    void process (float* const* channels, int numFrames) noexcept;

private:
    Processor& plugin;
    int inputChannels;
    std::vector<float> spare; // a mono input's copy for the plug-in's right input
};

/** The block loop: total frames in blocks of blockSize, the last one shorter. For each block,
    fill (position, frames) gives the channels holding its input (null stops the loop), the
    feed runs the plug-in on them in place, then take (channels, position, frames) takes the
    output (false stops the loop). True when every block ran. */
template <class Fill, class Take>
bool feedBlocks (BlockFeed& feed, long long total, int blockSize, Fill&& fill, Take&& take)
{
    for (long long position = 0; position < total; position += blockSize)
    {
        const auto frames = (int) (total - position < blockSize ? total - position : blockSize);
        float* const* channels = fill (position, frames);

        if (channels == nullptr)
            return false;

        feed.process (channels, frames);

        if (! take (channels, position, frames))
            return false;
    }

    return true;
}
} // namespace flintwick::blocks
