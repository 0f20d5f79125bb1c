/*
 * Turns a file extension and options into a libsndfile format, then writes float audio in it. One
 * table of containers drives the listing, description and choice of formats. A caller gets a
 * format from outputFormatFor(), tests it against rate and channels with formatRefuses(), and
 * hands it to AudioOutput, whose constructor reports failure through isOpen() and error(). Blocks
 * then pass through write(), and close() completes the file; for Ogg it also reads the closed file
 * back and rewrites it with a fixed serial number.
 */
#include "AudioOutput.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace flintwick::audio
{
namespace
{
// The rows in containers() fill these fields by position, so a field added or moved here changes
// every row there.
struct Container
{
    const char* extension;
    const char* name;
    int major;
    std::vector<int> bitDepths; // integer depths it offers; empty for the lossy codecs
    int defaultBits;            // 32 with float for WAV
    bool offersFloat;
    int lossyCoding;        // the coding of a lossy codec, else 0
    std::vector<int> rates; // empty for any
};

// The order of the rows is the order outputExtensions() lists.
const std::vector<Container>& containers()
{
    static const std::vector<Container> all {
        { "wav", "WAV", SF_FORMAT_WAV, { 16, 24, 32 }, 32, true, 0, {} },
        { "aiff", "AIFF", SF_FORMAT_AIFF, { 16, 24, 32 }, 24, true, 0, {} },
        { "flac", "FLAC", SF_FORMAT_FLAC, { 16, 24 }, 24, false, 0, {} },
        { "ogg", "Ogg Vorbis", SF_FORMAT_OGG, {}, 0, false, SF_FORMAT_VORBIS, {} },
        { "opus", "Ogg Opus", SF_FORMAT_OGG, {}, 0, false, SF_FORMAT_OPUS, { 8000, 12000, 16000, 24000, 48000 } },
        { "mp3",
          "MP3",
          SF_FORMAT_MPEG,
          {},
          0,
          false,
          SF_FORMAT_MPEG_LAYER_III,
          { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 } },
    };
    return all;
}

// Any depth other than 16 or 24 becomes 32-bit, so the depth must have been checked before the
// call.
int integerCoding (int bits) { return bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32; }
} // namespace

std::string OutputFormat::describe() const
{
    for (const auto& c : containers())
        if (c.extension == extension)
            return bits == 0 ? c.name : std::to_string (bits) + "-bit " + (isFloat ? "float " : "") + c.name;

    return extension;
}

const std::vector<std::string>& outputExtensions()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> result;
        for (const auto& c : containers())
            result.push_back (c.extension);
        return result;
    }();
    return names;
}

std::optional<OutputFormat> outputFormatFor (std::string extension, std::optional<int> bits, bool asFloat, FormatRefusal& refusal)
{
    // Passing unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform (extension.begin(), extension.end(), extension.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    if (extension == "aif")
        extension = "aiff";

    // Filled in as the search goes on, even when a format is found, so refusal means something
    // only when the result is empty.
    refusal = {};
    refusal.extension = extension;
    refusal.bits = bits.value_or (0);

    for (const auto& c : containers())
    {
        if (c.extension != extension)
            continue;

        OutputFormat format;
        format.extension = c.extension;
        format.rates = c.rates;
        refusal.formatName = c.name;
        refusal.choices = c.bitDepths;

        if (c.lossyCoding != 0)
        {
            // With both a depth and float asked for, the depth is the reason given.
            if (bits || asFloat)
            {
                refusal.reason = bits ? FormatRefusal::Reason::lossyHasNoDepth : FormatRefusal::Reason::lossyHasNoFloat;
                return {};
            }

            format.sndfileFormat = c.major | c.lossyCoding;
            return format;
        }

        if (asFloat && ! c.offersFloat)
        {
            refusal.reason = FormatRefusal::Reason::noFloat;
            return {};
        }

        if (asFloat && bits && *bits != 32)
        {
            refusal.reason = FormatRefusal::Reason::floatIsNot32Bit;
            return {};
        }

        // Float at 32 bits passes here too, since WAV and AIFF both list 32. FLAC at 32 is refused
        // with 16 and 24 as the choices.
        if (bits && std::find (c.bitDepths.begin(), c.bitDepths.end(), *bits) == c.bitDepths.end())
        {
            refusal.reason = FormatRefusal::Reason::depthNotTaken;
            return {};
        }

        // WAV's default is 32-bit float; a depth asked for without float means integers.
        format.isFloat = asFloat || (! bits && c.defaultBits == 32 && c.offersFloat);
        // With no options WAV gives 32-bit float and AIFF 24-bit integers; WAV with a depth of 32
        // but no float gives 32-bit integers.
        format.bits = format.isFloat ? 32 : bits.value_or (c.defaultBits);
        format.sndfileFormat = c.major | (format.isFloat ? SF_FORMAT_FLOAT : integerCoding (format.bits));
        return format;
    }

    refusal.reason = FormatRefusal::Reason::unknownExtension;
    return {};
}

// The rate list is tried first because it can offer choices; libsndfile's own check only says yes
// or no.
std::optional<FormatRefusal> formatRefuses (const OutputFormat& format, int sampleRate, int numChannels)
{
    FormatRefusal refusal;
    refusal.extension = format.extension;
    refusal.formatName = format.describe();
    refusal.sampleRate = sampleRate;
    refusal.channels = numChannels;

    if (! format.rates.empty() && std::find (format.rates.begin(), format.rates.end(), sampleRate) == format.rates.end())
    {
        refusal.reason = FormatRefusal::Reason::rateNotTaken;
        refusal.choices = format.rates;
        return refusal;
    }

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = format.sndfileFormat;

    if (sf_format_check (&info) == 0)
    {
        refusal.reason = FormatRefusal::Reason::layoutNotTaken;
        return refusal;
    }

    return {};
}

AudioOutput::AudioOutput (const std::string& filePath, const OutputFormat& outputFormat, int sampleRate, int numChannels,
                          std::int64_t expectedFrames)
    : path (filePath), format (outputFormat), channels (numChannels)
{
    // A WAV that would outgrow the 4 GB a plain WAV can hold is written as RF64.
    constexpr std::int64_t wavLimit = 0xffffffffLL - (1 << 16);

    // The limit leaves 64 KiB for the chunks around the samples. Stereo float takes 8 bytes a
    // frame, so RF64 starts at 536862720 expected frames, about 3.1 hours at 48 kHz. The choice is
    // made once, from the expected length, and the submask keeps the sample coding.
    if ((format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && expectedFrames * numChannels * format.bytesPerSample() > wavLimit)
        format.sndfileFormat = SF_FORMAT_RF64 | (format.sndfileFormat & SF_FORMAT_SUBMASK);

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = format.sndfileFormat;
    file = sf_open (filePath.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
    {
        // With no handle to ask, a null argument fetches the error of the failed open.
        failure = sf_strerror (nullptr);
        return;
    }

    // A float AIFF or WAV would carry a PEAK chunk stamped with the time of writing: the same
    // render would not give the same bytes a second later.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // Floats into integers: full scale is 1.0, and values past it are clipped below, so that
    // libsndfile's conversion never wraps around.
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// A failure here is lost, so call close() first to learn of it.
AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::write (const float* const* source, int numFrames)
{
    if (file == nullptr)
        return false;

    interleaved.resize ((size_t) numFrames * (size_t) channels);

    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            auto x = source[c][i];

            // Written as a negation so that NaN, which fails every comparison, is caught as well.
            // A sample of 1.5 is counted, raises the peak to 1.5 and is written as 1.0; NaN is
            // counted and written as 0, leaving the peak alone.
            if (! format.isFloat && ! (std::abs (x) <= 1.0f))
            {
                ++clipped;
                peak = std::isnan (x) ? peak : std::max (peak, std::abs (x));
                x = std::isnan (x) ? 0.0f : std::clamp (x, -1.0f, 1.0f);
            }

            interleaved[(size_t) (i * channels + c)] = x;
        }
    }

    return sf_writef_float (file, interleaved.data(), numFrames) == numFrames;
}

bool AudioOutput::close()
{
    if (file == nullptr)
        return false;

    sf_write_sync (file);
    auto ok = sf_close (file) == 0;
    // Makes a second close(), such as the destructor's, return false without touching the freed
    // handle.
    file = nullptr;

    if (ok && (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        ok = setOggSerialNumber (path);

    return ok;
}

// The whole file is held in memory and written back only after every page has passed, so a
// malformed page leaves the file on disk as it was.
bool setOggSerialNumber (const std::string& path)
{
    // libsndfile gives each Ogg stream a random serial number; a fixed one makes the same
    // render the same bytes. Each page's header carries the number at byte 14 and a CRC
    // (polynomial 0x04c11db7, over the page with the CRC's own bytes zero) at byte 22.
    constexpr std::uint32_t serial = 0x4b574c46; // "FLWK"
    std::FILE* f = std::fopen (path.c_str(), "rb");

    if (f == nullptr)
        return false;

    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), f)) > 0;)
        bytes.insert (bytes.end(), chunk, chunk + n);
    std::fclose (f);

    // Each entry is its index's byte taken through eight shifts, highest bit first: entry 1 is
    // 0x04c11db7.
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    for (size_t at = 0; at + 27 <= bytes.size();)
    {
        if (std::memcmp (&bytes[at], "OggS", 4) != 0)
            return false;

        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size())
            return false;

        // A page is 27 fixed bytes, its segment table and the segments' sizes added up: two
        // segments of 255 and 10 bytes make 27 + 2 + 265 = 294.
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += bytes[at + 27 + i];
        if (at + length > bytes.size())
            return false;

        // Both fields are stored lowest byte first. The serial must be in place and the old CRC
        // zeroed before the sum below, which covers them.
        for (int i = 0; i < 4; ++i)
        {
            bytes[at + 14 + (size_t) i] = (unsigned char) (serial >> (8 * i));
            bytes[at + 22 + (size_t) i] = 0;
        }

        std::uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[at + i]) & 0xff];

        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + (size_t) i] = (unsigned char) (crc >> (8 * i));

        at += length;
    }

    f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;

    const auto written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and a failed final
    // flush counts as failure.
    return std::fclose (f) == 0 && written;
}
} // namespace flintwick::audio
