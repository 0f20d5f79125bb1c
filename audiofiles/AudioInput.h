#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

/** The renderer's audio files, read and written through libsndfile, free of JUCE so that the
    fuzzer can drive the reading path on its own. */
namespace flintwick::audio
{
/** The sample rates audio interfaces and recordings use lie between these: 8 kHz (telephone
    speech) and 768 kHz (the highest rate converters run at). A header outside them is damaged. */
constexpr int lowestSampleRate = 8000;
constexpr int highestSampleRate = 768000;

/** Why an input cannot be used, for the program to word. */
struct InputRefusal
{
    enum class Reason
    {
        unreadable,   // libsndfile cannot read it (its own words in detail)
        channelCount, // not mono or stereo: the count its header gives in value
        sampleRate,   // outside [lowestSampleRate, highestSampleRate]: the rate in value
        noAudio,      // it holds no frames
        cannotRead    // reading failed part way
    };

    Reason reason = Reason::unreadable;
    std::string name;       // the file's path, or "standard input"
    std::string detail;     // libsndfile's message, for an unreadable file
    std::int64_t value = 0; // the channel count or the sample rate refused
};

/** An input file opened for a run: its rate, channels and the frames it really holds. */
class AudioInput
{
public:
    /** Opens path, or standard input for "-" (read to its end first: a stream cannot be
        rewound). Refuses, saying why in refusal, a file libsndfile cannot read, a channel
        count other than 1 or 2 (also past the count libsndfile opens at all), a sample rate
        outside [lowestSampleRate, highestSampleRate], and a file that holds no audio. */
    static std::unique_ptr<AudioInput> open (const std::string& path, InputRefusal& refusal);

    /** The same for a file's bytes held in memory. */
    static std::unique_ptr<AudioInput> openMemory (std::vector<char> bytes, const std::string& name, InputRefusal& refusal);

    ~AudioInput();

    int sampleRate() const noexcept { return rate; }
    int numChannels() const noexcept { return channels; }

    /** The frames the file holds: those its decoder produces before it runs out, never more
        than its header's total where the header gives one. */
    std::int64_t framesHeld() const noexcept { return held; }

    /** The frames the header claims, where it claims any (else framesHeld()): for a WAV or
        AIFF file, what its own chunks say, which libsndfile does not report. */
    std::int64_t framesClaimed() const noexcept { return claimed; }

    /** True when the input came from a stream, whose header cannot know its length. */
    bool isStream() const noexcept { return stream; }

    /** libsndfile's name of the file's format, e.g. "WAV (Microsoft)". */
    const std::string& formatName() const noexcept { return format; }

    /** Reads up to numFrames frames from the current position into one array per channel;
        returns the frames read (0 past framesHeld()). */
    std::int64_t read (float* const* destination, int numFrames);

    /** Back to the first frame: the file is opened again, so that its decoder starts afresh. */
    bool rewind();

    /** Where the current position is. */
    std::int64_t position() const noexcept { return pos; }

private:
    struct Memory;

    AudioInput() = default;
    bool start (const std::string& name, std::int64_t headerFrames, InputRefusal& refusal);

    std::unique_ptr<Memory> memory;
    std::string path; // of a file read from disk, opened again to rewind
    sf_private_tag* file = nullptr;
    int rate = 0, channels = 0;
    std::int64_t held = 0, claimed = 0, pos = 0;
    bool stream = false;
    std::string format;
    std::vector<float> interleaved;
};
} // namespace flintwick::audio
