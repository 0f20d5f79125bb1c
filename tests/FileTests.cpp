// The code that writes users' audio files and reads their preset files, free of JUCE, so that
// the sanitizer trees run it too: every output format written and read back, clipping, the
// Ogg page rewriter, and the .vstpreset reader on good and damaged files.
#include "AudioOutput.h"
#include "VstPresetFile.h"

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
// Reads a whole file into memory for byte-by-byte comparison. A file that cannot be opened gives
// an empty vector rather than an error, so the callers first check that the write succeeded.
std::vector<std::uint8_t> fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The folder lives as long as the object: the destructor removes it with its contents, also when a
// failed ASSERT leaves the test early. The process ID in the name keeps test programs running side
// by side apart, but two of these alive in one process would share a folder, and the first to go
// would empty it for the other.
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
    // The rate is also the number of frames, and must be above 300 for the marked samples below to
    // fit.
    std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) rate));
    for (int n = 0; n < rate; ++n)
    {
        // The ramp runs from -0.5 to 0.495 and the sine stays within 0.7, so the three samples set
        // after the loop are the ones that can clip. Tests rely on their places: frames 100 and
        // 300 of the first channel, frame 200 of the second.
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
    // libsndfile wants the format field zero when it opens a file for reading, which the empty
    // braces see to.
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

    // The last block is shorter when the rate is no multiple of 1000: 44100 frames go out as 44
    // full blocks and one of 100, which exercises a changing block size.
    for (int at = 0; at < rate; at += 1000)
    {
        const float* blocks[] { signal[0].data() + at, signal[1].data() + at };
        EXPECT_TRUE (out.write (blocks, std::min (1000, rate - at)));
    }

    // The file has to be closed before it is opened again below, or the reader could meet an
    // unfinished header or missing samples.
    EXPECT_TRUE (out.close());
    clipped = out.clippedSamples();
    peak = out.clippedPeak();

    Written back;
    auto* file = sf_open (path.c_str(), SFM_READ, &back.info);
    if (file == nullptr)
        return {};
    // A frame holds one sample per channel, so the buffer needs frames times channels, while
    // sf_readf_float counts in frames. Sample n of channel ch ends up at 2 * n + ch.
    back.interleaved.resize ((size_t) (back.info.frames * back.info.channels));
    sf_readf_float (file, back.interleaved.data(), back.info.frames);
    sf_close (file);
    return back;
}
} // namespace

// Takes one of three paths per case once the container, channels and rate are checked: float
// formats must match bit for value, lossy codecs in length and finiteness, integer formats within
// one step.
TEST (AudioOutputFiles, EachFormatIsWrittenAsAskedAndReadsBack)
{
    struct Case
    {
        const char* extension;
        // Left empty, it stands for no depth asked for, and the format's own default is used.
        std::optional<int> bits;
        bool asFloat;
        int rate;
        int expectedMajor;
        // A negative value marks a lossy codec. Where the chosen format is float the value is not
        // consulted, as that path compares exactly.
        double tolerance; // of a lossless coding: one step of its depth; a lossy one is not compared
    };
    // The upper-case WAV row checks that the extension's case does not matter. The steps are
    // 1/32768 for 16 bits and 1/8388608 for 24, so the aif and flac rows with no depth given
    // expect 24-bit precision. Opus runs at 48000 because it refuses 44100, as the next test
    // shows.
    const Case cases[] {
        { "wav", {}, false, 44100, SF_FORMAT_WAV, 0.0 },          { "wav", 16, false, 44100, SF_FORMAT_WAV, 1.0 / 32768 },
        { "WAV", 24, false, 22050, SF_FORMAT_WAV, 1.0 / 8388608 }, { "aif", {}, false, 44100, SF_FORMAT_AIFF, 1.0 / 8388608 },
        { "aiff", 32, true, 48000, SF_FORMAT_AIFF, 0.0 },          { "flac", 16, false, 44100, SF_FORMAT_FLAC, 1.0 / 32768 },
        { "flac", {}, false, 96000, SF_FORMAT_FLAC, 1.0 / 8388608 }, { "ogg", {}, false, 44100, SF_FORMAT_OGG, -1.0 },
        { "opus", {}, false, 48000, SF_FORMAT_OGG, -1.0 },        { "mp3", {}, false, 44100, SF_FORMAT_MPEG, -1.0 },
    };

    // Cases with the same extension write to the same name, one over the other. That works because
    // each file is read back before the next case starts.
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.extension) + (c.bits ? " " + std::to_string (*c.bits) + " bits" : "") + (c.asFloat ? " float" : ""));
        std::string error;
        const auto format = audio::outputFormatFor (c.extension, c.bits, c.asFloat, error);
        ASSERT_TRUE (format) << error;
        ASSERT_TRUE (audio::formatTakes (*format, c.rate, 2, error)) << error;

        std::int64_t clipped = 0;
        float peak = 0.0f;
        const auto back = writeAndRead (folder / ("out." + std::string (c.extension)), *format, c.rate, clipped, peak);
        ASSERT_TRUE (back);
        // The mask leaves the container and drops the sample coding, so Vorbis and Opus both
        // appear as SF_FORMAT_OGG.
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
                    // NaN is unequal even to itself, so the one at frame 300 needs its own test
                    // instead of ==.
                    ASSERT_TRUE (std::isnan (expected) ? std::isnan (got) : got == expected) << "frame " << n;
                }
            continue;
        }

        // Into every other coding the three samples past full scale (or NaN) are clipped and
        // counted, the peak the largest finite magnitude among them.
        EXPECT_EQ (clipped, 3);
        // The clipped values are 1.5, -3.0 and NaN; the peak is a magnitude, so -3.0 gives 3.0,
        // and NaN must not disturb it.
        EXPECT_EQ (peak, 3.0f);

        if (c.tolerance < 0.0)
        {
            // A lossy codec keeps the length (give or take its frames' padding), and decodes
            // to finite samples.
            EXPECT_NEAR ((double) back->info.frames, (double) c.rate, 0.05 * c.rate);
            // The clipped inputs and the NaN went into the encoder too, so this also shows that
            // none of them spoiled the decoded stream.
            for (size_t i = 0; i < back->interleaved.size(); ++i)
                ASSERT_TRUE (std::isfinite (back->interleaved[i])) << "sample " << i;
            continue;
        }

        ASSERT_EQ (back->info.frames, c.rate);
        // Clipped to full scale: the largest integer each way.
        EXPECT_NEAR (back->interleaved[2 * 100], 1.0f, c.tolerance);
        // The largest 16-bit value, 32767, reads back as 32767/32768, exactly one step below 1.0,
        // which is why the tolerance is a whole step. Index 2 * 200 + 1 is the second channel at
        // frame 200.
        EXPECT_NEAR (back->interleaved[2 * 200 + 1], -1.0f, c.tolerance);
        // NaN has no nearest integer, so it is expected to be written as silence.
        EXPECT_EQ (back->interleaved[2 * 300], 0.0f);
        // Starts past the three altered samples at frames 100, 200 and 300, which were checked
        // above or would not match the input.
        for (int n = 400; n < c.rate; ++n)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (back->interleaved[(size_t) (2 * n + ch)], signal[(size_t) ch][(size_t) n], c.tolerance) << "frame " << n;
    }
}

TEST (AudioOutputFiles, RefusesWhatAFormatCannotHoldWithAReason)
{
    struct Case
    {
        const char* extension;
        std::optional<int> bits;
        bool asFloat;
        const char* reason;
    };
    // The reason is searched for as a part of the message, so text around it may change, but these
    // words are what the user reads and must stay in step with the writer.
    const Case cases[] {
        { "txt", {}, false, "cannot write .txt files" }, { "flac", 32, false, "FLAC takes --bits 16, 24, got 32" },
        { "flac", {}, true, "FLAC has no floating-point samples" }, { "wav", 16, true, "--float samples are 32-bit" },
        { "ogg", 16, false, "--bits does not apply to Ogg Vorbis" }, { "mp3", {}, true, "--float does not apply to MP3" },
    };

    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE (audio::outputFormatFor (c.extension, c.bits, c.asFloat, error)) << c.extension;
        EXPECT_NE (error.find (c.reason), std::string::npos) << error;
    }

    std::string error;
    // A format is checked in two stages: outputFormatFor judges the extension and options alone,
    // and formatTakes then sets the result against the input's rate and channels. Opus passes the
    // first here and fails the second.
    const auto opus = audio::outputFormatFor ("opus", {}, false, error);
    ASSERT_TRUE (opus);
    EXPECT_FALSE (audio::formatTakes (*opus, 44100, 2, error));
    EXPECT_NE (error.find ("not the input's 44100 Hz"), std::string::npos) << error;

    // A file that cannot be made says why, and takes no samples.
    const auto wav = audio::outputFormatFor ("wav", {}, false, error);
    audio::AudioOutput out ("/nonexistent-folder/out.wav", *wav, 44100, 2, 100);
    EXPECT_FALSE (out.isOpen());
    EXPECT_FALSE (out.error().empty());
    const float silence[4] {};
    const float* channels[] { silence, silence };
    // After a failed open, write and close must both report failure, so a caller that checks just
    // the last of them still learns of it.
    EXPECT_FALSE (out.write (channels, 4));
    EXPECT_FALSE (out.close());
}

TEST (AudioOutputFiles, TheSameSamplesGiveTheSameBytes)
{
    TempFolder folder;
    std::string error;
    const auto ogg = audio::outputFormatFor ("ogg", {}, false, error);
    std::int64_t clipped = 0;
    float peak = 0.0f;

    // The same samples written twice to Ogg: the same bytes, every page with the one serial
    // number; a file that is not whole Ogg pages is refused.
    ASSERT_TRUE (writeAndRead (folder / "a.ogg", *ogg, 44100, clipped, peak));
    ASSERT_TRUE (writeAndRead (folder / "b.ogg", *ogg, 44100, clipped, peak));
    const auto a = fileBytes (folder / "a.ogg");
    EXPECT_EQ (a, fileBytes (folder / "b.ogg"));

    // Walks the file page by page. An Ogg page has a 27-byte header with the serial number at
    // bytes 14 to 17 and the segment count at byte 26, then one length byte per segment, then the
    // data. Two segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes. A wrong step
    // would miss the next "OggS" and fail.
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
    // An empty file would pass the loop with no page looked at, so a minimum is asked for.
    EXPECT_GT (pages, 2);

    // Nor does the time of writing find its way into a file: a float AIFF written a second
    // later, and an Ogg file, are the same bytes.
    const auto aiff = audio::outputFormatFor ("aiff", {}, true, error);
    ASSERT_TRUE (writeAndRead (folder / "a.aiff", *aiff, 44100, clipped, peak));
    // Longer than a second, so that a time stored in whole seconds would differ between the two
    // files. libsndfile can store such a time in the PEAK chunk of float files.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    ASSERT_TRUE (writeAndRead (folder / "b.aiff", *aiff, 44100, clipped, peak));
    ASSERT_TRUE (writeAndRead (folder / "c.ogg", *ogg, 44100, clipped, peak));
    EXPECT_EQ (fileBytes (folder / "a.aiff"), fileBytes (folder / "b.aiff"));
    EXPECT_EQ (fileBytes (folder / "c.ogg"), a);

    // A file that is not a run of whole Ogg pages is left alone and reported.
    const auto damaged = [&] (const std::string& name, std::vector<std::uint8_t> bytes)
    {
        // The stream is a temporary that ends with this statement, so the bytes are flushed and
        // the file closed before setOggSerialNumber opens it.
        std::ofstream (folder / name, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), (long) bytes.size());
        EXPECT_FALSE (audio::setOggSerialNumber (folder / name)) << name;
        EXPECT_EQ (fileBytes (folder / name), bytes) << name;
    };
    // The first half still begins with intact pages, so a rewriter that changed pages before
    // checking the rest would be caught by the byte comparison.
    damaged ("truncated.ogg", std::vector<std::uint8_t> (a.begin(), a.begin() + (long) a.size() / 2));
    // At 40 bytes it is longer than a page header, so it must be refused for its first four bytes
    // and not for its length.
    auto riff = std::vector<std::uint8_t> (40, 0);
    std::copy_n ("RIFF", 4, riff.begin());
    damaged ("riff.ogg", riff);
    EXPECT_FALSE (audio::setOggSerialNumber (folder / "missing.ogg"));
}

namespace
{
// Mixed case on purpose of the comparison below: the reader must return the digits as they were
// written.
const std::string classId = "0123456789ABCDEF0123456789abcdef";

std::vector<std::uint8_t> goodPreset()
{
    // The plug-in's state block for a one-character text: the tag, the length 1 as four
    // little-endian bytes, the text and a terminating zero.
    const presets::Bytes state { 'V', 'C', '2', '!', 1, 0, 0, 0, 'x', 0 };
    return presets::writeVstPreset (classId, state, presets::metaInfoXml ("FLINTWICK", "Fx", "A & B", "Drums"));
}

// Overwrites size bytes in place, lowest byte first: 0x74736f48 in four bytes becomes 48 6f 73 74,
// which spells "Host". The range must already lie inside the vector, and size may be at most 8.
void putUint (std::vector<std::uint8_t>& bytes, size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + (size_t) i] = (std::uint8_t) (value >> (8 * i));
}
} // namespace

TEST (VstPresetFiles, WrittenFileReadsBackWhole)
{
    const auto bytes = goodPreset();
    std::string error;
    const auto preset = presets::readVstPreset (bytes.data(), bytes.size(), error);
    ASSERT_TRUE (preset) << error;
    EXPECT_EQ (preset->classId, classId);
    EXPECT_EQ (preset->componentState, (presets::Bytes { 'V', 'C', '2', '!', 1, 0, 0, 0, 'x', 0 }));
    EXPECT_NE (preset->metaInfo.find ("value=\"A &amp; B\""), std::string::npos) << preset->metaInfo;

    // Without meta-information; and a chunk it does not know (the Info chunk renamed) is passed over.
    const auto bare = presets::writeVstPreset (classId, { 1, 2, 3 }, "");
    const auto withoutInfo = presets::readVstPreset (bare.data(), bare.size(), error);
    ASSERT_TRUE (withoutInfo) << error;
    EXPECT_EQ (withoutInfo->componentState, (presets::Bytes { 1, 2, 3 }));
    EXPECT_TRUE (withoutInfo->metaInfo.empty());

    auto renamed = bytes;
    // The chunk list ends the file and its entries are 20 bytes with the ID first, so this is the
    // ID of the last entry, the Info chunk.
    putUint (renamed, renamed.size() - 20, 0x74736f48 /* "Host" */, 4);
    const auto other = presets::readVstPreset (renamed.data(), renamed.size(), error);
    ASSERT_TRUE (other) << error;
    EXPECT_EQ (other->componentState, preset->componentState);
    EXPECT_TRUE (other->metaInfo.empty());
}

TEST (VstPresetFiles, DamagedFilesAreRefusedWithTheirReason)
{
    const auto good = goodPreset();
    // The list is the file's tail: "List" and a four-byte count make 8 bytes, followed by two
    // entries of 20, the component state's first.
    const size_t listOffset = good.size() - 8 - 2 * 20;

    struct Case
    {
        const char* name;
        std::function<void (std::vector<std::uint8_t>&)> damage;
        const char* reason;
    };
    // The header has the version at 4, the class ID from 8 and the list offset at 40. A list entry
    // has its ID at 0, the chunk's offset at 4 and its size at 12, so the first entry starts at
    // listOffset + 8 and the second at listOffset + 28. With a size of 2^64 - 1, offset plus size
    // wraps to one less than the offset, so a check by plain addition would let it through.
    const Case cases[] {
        { "empty", [] (auto& b) { b.clear(); }, "no \"VST3\" header" },
        { "another magic", [] (auto& b) { b[3] = '2'; }, "no \"VST3\" header" },
        { "ends in the header", [] (auto& b) { b.resize (30); }, "ends inside its header" },
        { "version 2", [] (auto& b) { b[4] = 2; }, "unknown version" },
        { "class ID not hex", [] (auto& b) { b[20] = 'g'; }, "not 32 hex digits" },
        { "list offset past the end", [] (auto& b) { putUint (b, 40, b.size() + 1, 8); }, "outside the file" },
        { "list offset huge", [] (auto& b) { putUint (b, 40, ~0ull, 8); }, "outside the file" },
        { "list offset in the header", [] (auto& b) { putUint (b, 40, 8, 8); }, "outside the file" },
        { "no List there", [listOffset] (auto& b) { b[listOffset] = 'l'; }, "no chunk list" },
        { "truncated list", [] (auto& b) { b.resize (b.size() - 5); }, "ends inside its chunk list" },
        { "count huge", [listOffset] (auto& b) { putUint (b, listOffset + 4, 0xffffffff, 4); }, "ends inside its chunk list" },
        { "chunk past the list", [listOffset] (auto& b) { putUint (b, listOffset + 8 + 12, 1000, 8); }, "outside the file's data" },
        { "chunk size wraps", [listOffset] (auto& b) { putUint (b, listOffset + 8 + 12, ~0ull, 8); }, "outside the file's data" },
        { "chunk in the header", [listOffset] (auto& b) { putUint (b, listOffset + 8 + 4, 4, 8); }, "outside the file's data" },
        { "two component states", [listOffset] (auto& b) { b[listOffset + 28] = 'C', b[listOffset + 29] = 'o', b[listOffset + 30] = 'm', b[listOffset + 31] = 'p'; }, "two component states" },
        { "no component state", [listOffset] (auto& b) { b[listOffset + 8] = 'c'; }, "no component state" },
    };

    for (const auto& c : cases)
    {
        // A fresh copy per case, so one kind of damage does not hide another.
        auto bytes = good;
        c.damage (bytes);
        std::string error;
        EXPECT_FALSE (presets::readVstPreset (bytes.data(), bytes.size(), error)) << c.name;
        EXPECT_NE (error.find (c.reason), std::string::npos) << c.name << ": " << error;
    }
}
