// The audio files' code, free of JUCE, so that the sanitizer trees run it too: every output
// format written and read back, clipping, refusals, the Ogg page rewriter, and what a damaged
// header claims.
#include "AudioInput.h"
#include "AudioOutput.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace flintwick;

namespace
{
std::vector<std::uint8_t> fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

struct TempFolder
{
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("flintwick-files-" + std::to_string (::getpid()));
    TempFolder() { std::filesystem::create_directories (path); }
    ~TempFolder() { std::filesystem::remove_all (path); }
    std::string operator/ (const std::string& name) const { return (path / name).string(); }
};

/** Two channels of a second's ramp and sine at rate, with a few samples beyond full scale. */
std::vector<std::vector<float>> testSignal (int rate)
{
    std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) rate));
    for (int n = 0; n < rate; ++n)
    {
        channels[0][(size_t) n] = (float) (n % 200) / 200.0f - 0.5f;
        channels[1][(size_t) n] = 0.7f * std::sin (0.05f * (float) n);
    }
    channels[0][100] = 1.5f;
    channels[1][200] = -3.0f;
    channels[0][300] = std::nanf ("");
    return channels;
}

struct Written
{
    SF_INFO info {};
    std::vector<float> interleaved;
};

/** Writes the signal through AudioOutput in blocks of 1000 frames and reads it back. */
std::optional<Written> writeAndRead (const std::string& path, const audio::OutputFormat& format, int rate, std::int64_t& clipped,
                                     float& peak)
{
    const auto signal = testSignal (rate);
    audio::AudioOutput out (path, format, rate, 2, rate);
    EXPECT_TRUE (out.isOpen()) << out.error();

    for (int at = 0; at < rate; at += 1000)
    {
        const float* blocks[] { signal[0].data() + at, signal[1].data() + at };
        EXPECT_TRUE (out.write (blocks, std::min (1000, rate - at)));
    }

    EXPECT_TRUE (out.close());
    clipped = out.clippedSamples();
    peak = out.clippedPeak();

    Written back;
    auto* file = sf_open (path.c_str(), SFM_READ, &back.info);
    if (file == nullptr)
        return {};
    back.interleaved.resize ((size_t) (back.info.frames * back.info.channels));
    sf_readf_float (file, back.interleaved.data(), back.info.frames);
    sf_close (file);
    return back;
}
} // namespace

TEST (AudioOutputFiles, EachFormatIsWrittenAsAskedAndReadsBack)
{
    struct Case
    {
        const char* extension;
        std::optional<int> bits;
        bool asFloat;
        int rate;
        int expectedMajor;
        double tolerance; // of a lossless coding: one step of its depth; a lossy one is not compared
    };
    const Case cases[] {
        { "wav", {}, false, 44100, SF_FORMAT_WAV, 0.0 },
        { "wav", 16, false, 44100, SF_FORMAT_WAV, 1.0 / 32768 },
        { "WAV", 24, false, 22050, SF_FORMAT_WAV, 1.0 / 8388608 },
        { "aif", {}, false, 44100, SF_FORMAT_AIFF, 1.0 / 8388608 },
        { "aiff", 32, true, 48000, SF_FORMAT_AIFF, 0.0 },
        { "flac", 16, false, 44100, SF_FORMAT_FLAC, 1.0 / 32768 },
        { "flac", {}, false, 96000, SF_FORMAT_FLAC, 1.0 / 8388608 },
        { "ogg", {}, false, 44100, SF_FORMAT_OGG, -1.0 },
        { "opus", {}, false, 48000, SF_FORMAT_OGG, -1.0 },
        { "mp3", {}, false, 44100, SF_FORMAT_MPEG, -1.0 },
    };

    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.extension) + (c.bits ? " " + std::to_string (*c.bits) + " bits" : "") + (c.asFloat ? " float" : ""));
        audio::FormatRefusal refusal;
        const auto format = audio::outputFormatFor (c.extension, c.bits, c.asFloat, refusal);
        ASSERT_TRUE (format) << (int) refusal.reason;
        ASSERT_FALSE (audio::formatRefuses (*format, c.rate, 2));

        std::int64_t clipped = 0;
        float peak = 0.0f;
        const auto back = writeAndRead (folder / ("out." + std::string (c.extension)), *format, c.rate, clipped, peak);
        ASSERT_TRUE (back);
        EXPECT_EQ (back->info.format & SF_FORMAT_TYPEMASK, c.expectedMajor);
        EXPECT_EQ (back->info.channels, 2);
        EXPECT_EQ (back->info.samplerate, c.rate);

        const auto signal = testSignal (c.rate);
        if (format->isFloat)
        {
            // Floats go in as they are, past full scale and NaN included; nothing is clipped.
            EXPECT_EQ (clipped, 0);
            ASSERT_EQ (back->info.frames, c.rate);
            for (int n = 0; n < c.rate; ++n)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto expected = signal[(size_t) ch][(size_t) n];
                    const auto got = back->interleaved[(size_t) (2 * n + ch)];
                    ASSERT_TRUE (std::isnan (expected) ? std::isnan (got) : got == expected) << "frame " << n;
                }
            continue;
        }

        // Into every other coding the three samples past full scale (or NaN) are clipped and
        // counted, the peak the largest finite magnitude among them.
        EXPECT_EQ (clipped, 3);
        EXPECT_EQ (peak, 3.0f);

        if (c.tolerance < 0.0)
        {
            // A lossy codec keeps the length (give or take its frames' padding), and decodes
            // to finite samples.
            EXPECT_NEAR ((double) back->info.frames, (double) c.rate, 0.05 * c.rate);
            for (size_t i = 0; i < back->interleaved.size(); ++i)
                ASSERT_TRUE (std::isfinite (back->interleaved[i])) << "sample " << i;
            continue;
        }

        ASSERT_EQ (back->info.frames, c.rate);
        // Clipped to full scale: the largest integer each way.
        EXPECT_NEAR (back->interleaved[2 * 100], 1.0f, c.tolerance);
        EXPECT_NEAR (back->interleaved[2 * 200 + 1], -1.0f, c.tolerance);
        EXPECT_EQ (back->interleaved[2 * 300], 0.0f);
        for (int n = 400; n < c.rate; ++n)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (back->interleaved[(size_t) (2 * n + ch)], signal[(size_t) ch][(size_t) n], c.tolerance) << "frame " << n;
    }
}

TEST (AudioOutputFiles, RefusesWhatAFormatCannotHoldWithAReason)
{
    using Reason = audio::FormatRefusal::Reason;
    struct Case
    {
        const char* extension;
        std::optional<int> bits;
        bool asFloat;
        Reason reason;
        std::vector<int> choices;
    };
    const Case cases[] {
        { "txt", {}, false, Reason::unknownExtension, {} }, { "flac", 32, false, Reason::depthNotTaken, { 16, 24 } },
        { "flac", {}, true, Reason::noFloat, { 16, 24 } },  { "wav", 16, true, Reason::floatIsNot32Bit, { 16, 24, 32 } },
        { "ogg", 16, false, Reason::lossyHasNoDepth, {} },  { "mp3", {}, true, Reason::lossyHasNoFloat, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        audio::FormatRefusal refusal;
        EXPECT_FALSE (audio::outputFormatFor (c.extension, c.bits, c.asFloat, refusal));
        EXPECT_EQ (refusal.reason, c.reason);
        EXPECT_EQ (refusal.extension, c.extension);
        EXPECT_EQ (refusal.choices, c.choices);
        EXPECT_EQ (refusal.bits, c.bits.value_or (0));
    }

    audio::FormatRefusal refusal;
    const auto opus = audio::outputFormatFor ("opus", {}, false, refusal);
    ASSERT_TRUE (opus);
    const auto rate = audio::formatRefuses (*opus, 44100, 2);
    ASSERT_TRUE (rate);
    EXPECT_EQ (rate->reason, Reason::rateNotTaken);
    EXPECT_EQ (rate->sampleRate, 44100);
    EXPECT_EQ (rate->choices, (std::vector<int> { 8000, 12000, 16000, 24000, 48000 }));

    // A file that cannot be made says why, and takes no samples.
    const auto wav = audio::outputFormatFor ("wav", {}, false, refusal);
    audio::AudioOutput out ("/nonexistent-folder/out.wav", *wav, 44100, 2, 100);
    EXPECT_FALSE (out.isOpen());
    EXPECT_FALSE (out.error().empty());
    const float silence[4] {};
    const float* channels[] { silence, silence };
    EXPECT_FALSE (out.write (channels, 4));
    EXPECT_FALSE (out.close());
}

TEST (AudioOutputFiles, TheSameSamplesGiveTheSameBytes)
{
    TempFolder folder;
    audio::FormatRefusal refusal;
    const auto ogg = audio::outputFormatFor ("ogg", {}, false, refusal);
    std::int64_t clipped = 0;
    float peak = 0.0f;

    // The same samples written twice to Ogg: the same bytes, every page with the one serial
    // number; a file that is not whole Ogg pages is refused.
    ASSERT_TRUE (writeAndRead (folder / "a.ogg", *ogg, 44100, clipped, peak));
    ASSERT_TRUE (writeAndRead (folder / "b.ogg", *ogg, 44100, clipped, peak));
    const auto a = fileBytes (folder / "a.ogg");
    EXPECT_EQ (a, fileBytes (folder / "b.ogg"));

    int pages = 0;
    for (size_t at = 0; at + 27 <= a.size(); ++pages)
    {
        ASSERT_EQ (std::string (a.begin() + (long) at, a.begin() + (long) at + 4), "OggS");
        EXPECT_EQ (std::string (a.begin() + (long) at + 14, a.begin() + (long) at + 18), "FLWK");
        size_t length = 27 + a[at + 26];
        for (size_t i = 0; i < a[at + 26]; ++i)
            length += a[at + 27 + i];
        at += length;
    }
    EXPECT_GT (pages, 2);

    // Nor does the time of writing find its way into a file: a float AIFF written a second
    // later, and an Ogg file, are the same bytes.
    const auto aiff = audio::outputFormatFor ("aiff", {}, true, refusal);
    ASSERT_TRUE (writeAndRead (folder / "a.aiff", *aiff, 44100, clipped, peak));
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    ASSERT_TRUE (writeAndRead (folder / "b.aiff", *aiff, 44100, clipped, peak));
    ASSERT_TRUE (writeAndRead (folder / "c.ogg", *ogg, 44100, clipped, peak));
    EXPECT_EQ (fileBytes (folder / "a.aiff"), fileBytes (folder / "b.aiff"));
    EXPECT_EQ (fileBytes (folder / "c.ogg"), a);

    // A file that is not a run of whole Ogg pages is left alone and reported.
    const auto damaged = [&] (const std::string& name, std::vector<std::uint8_t> bytes)
    {
        std::ofstream (folder / name, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), (long) bytes.size());
        EXPECT_FALSE (audio::setOggSerialNumber (folder / name)) << name;
        EXPECT_EQ (fileBytes (folder / name), bytes) << name;
    };
    damaged ("truncated.ogg", std::vector<std::uint8_t> (a.begin(), a.begin() + (long) a.size() / 2));
    auto riff = std::vector<std::uint8_t> (40, 0);
    std::copy_n ("RIFF", 4, riff.begin());
    damaged ("riff.ogg", riff);
    EXPECT_FALSE (audio::setOggSerialNumber (folder / "missing.ogg"));
}

namespace
{
/** A 16-bit PCM WAV's bytes: its header, with fmt's channel count and data's size as given,
    followed by the sample bytes actually present. */
std::vector<char> waveBytes (std::uint16_t channels, std::uint32_t dataSize, std::size_t bytesPresent)
{
    std::vector<char> bytes;
    const auto put = [&] (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back ((char) (value >> (8 * i)));
    };
    const auto tag = [&] (const char* id) { bytes.insert (bytes.end(), id, id + 4); };

    tag ("RIFF");
    put (36 + dataSize, 4);
    tag ("WAVE");
    tag ("fmt ");
    put (16, 4);
    put (1, 2); // PCM
    put (channels, 2);
    put (44100, 4);
    put (44100u * channels * 2, 4);
    put (channels * 2u, 2);
    put (16, 2);
    tag ("data");
    put (dataSize, 4);
    bytes.resize (bytes.size() + bytesPresent, 1);
    return bytes;
}
} // namespace

TEST (AudioInputFiles, RefusalsSayWhatTheHeaderClaims)
{
    using Reason = audio::InputRefusal::Reason;
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        Reason reason;
        std::int64_t value;
    };
    const Case cases[] {
        // Past the channels libsndfile opens at all: named by the header's own count.
        { "65535 channels", waveBytes (65535, 65535 * 2 * 10, 65535 * 2 * 10), Reason::channelCount, 65535 },
        { "three channels", waveBytes (3, 3 * 2 * 10, 3 * 2 * 10), Reason::channelCount, 3 },
        { "no frames", waveBytes (2, 0, 0), Reason::noAudio, 0 },
        { "not audio", std::vector<char> (64, 'x'), Reason::unreadable, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        audio::InputRefusal refusal;
        EXPECT_EQ (audio::AudioInput::openMemory (c.bytes, "in.wav", refusal), nullptr);
        EXPECT_EQ (refusal.reason, c.reason);
        EXPECT_EQ (refusal.value, c.value);
        EXPECT_EQ (refusal.name, "in.wav");
    }

    // A stereo file cut short: the frames it holds, and the frames its header claims.
    audio::InputRefusal refusal;
    const auto cut = audio::AudioInput::openMemory (waveBytes (2, 4 * 1000, 4 * 600 + 3), "cut.wav", refusal);
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (cut->framesHeld(), 600);
    EXPECT_EQ (cut->framesClaimed(), 1000);
}
