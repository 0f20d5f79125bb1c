// libFuzzer target: the renderer's reading path, from the bytes of a file in any format
// libsndfile reads. A file is refused with a reason, or opened with a rate and channel count
// the renderer takes and at least one frame; reading it then gives exactly the frames it was
// said to hold, finite or not, and nothing past them.
#include "AudioInput.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    flintwick::audio::InputRefusal refusal;
    refusal.name.clear();
    auto input = flintwick::audio::AudioInput::openMemory (std::vector<char> (data, data + size), "fuzz input", refusal);

    if (input == nullptr)
    {
        using Reason = flintwick::audio::InputRefusal::Reason;

        // A refusal always names the input, and a count or rate it refuses is one it could not take.
        if (refusal.name != "fuzz input" || (refusal.reason == Reason::channelCount && (refusal.value == 1 || refusal.value == 2))
            || (refusal.reason == Reason::sampleRate && refusal.value >= flintwick::audio::lowestSampleRate
                && refusal.value <= flintwick::audio::highestSampleRate))
            std::abort();
        return 0;
    }

    using flintwick::audio::highestSampleRate;
    using flintwick::audio::lowestSampleRate;

    if (input->sampleRate() < lowestSampleRate || input->sampleRate() > highestSampleRate
        || (input->numChannels() != 1 && input->numChannels() != 2) || input->framesHeld() <= 0
        || input->framesClaimed() < input->framesHeld())
        std::abort();

    std::vector<float> left (4096), right (4096);
    float* channels[] { left.data(), right.data() };
    std::int64_t total = 0;

    for (std::int64_t n; (n = input->read (channels, 4096)) > 0;)
    {
        if (n > 4096)
            std::abort();
        total += n;
    }

    if (total != input->framesHeld() || input->position() != total)
        std::abort();

    // And again from the start, as the detector and the render each go over the input.
    if (! input->rewind() || input->read (channels, 1) != 1)
        std::abort();

    return 0;
}
