/*
 * Turns a file extension and the --bits and --float options into a libsndfile format, and writes
 * audio blocks to a file in it. The table in containers drives the choice: outputFormatFor looks
 * up the extension and checks the options, and formatTakes checks the input's rate and channel
 * count. AudioOutput opens the file on construction, interleaves each block in write, clipping it
 * unless the format is float, and finishes the file in close. Choices that cannot be met come back
 * as a message in error, a failed open as one in failure.
 */
#include "AudioOutput.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace flintwick::audio
{
namespace
{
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

// Built on first use and kept for the whole run, so references to it stay valid. The order of
// entries is also the order of outputExtensions and of the names in its error message. Ogg Vorbis
// and Ogg Opus share one container type and differ by lossyCoding.
const std::vector<Container>& containers()
{
    static const std::vector<Container> all {
        { "wav", "WAV", SF_FORMAT_RF64, { 16, 24, 32 }, 32, true, 0, {} },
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

// Any depth but 16 or 24 becomes 32; outputFormatFor takes the depth from the table or checks it
// against bitDepths first.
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

std::optional<OutputFormat> outputFormatFor (std::string extension, std::optional<int> bits, bool asFloat, std::string& error)
{
    std::transform (extension.begin(), extension.end(), extension.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    if (extension == "aif")
        extension = "aiff";

    for (const auto& c : containers())
    {
        if (c.extension != extension)
            continue;

        OutputFormat format;
        format.extension = c.extension;
        format.rates = c.rates;

        if (c.lossyCoding != 0)
        {
            if (bits || asFloat)
            {
                error = std::string (bits ? "--bits" : "--float") + " does not apply to " + c.name + " (a lossy codec)";
                return {};
            }

            format.sndfileFormat = c.major | c.lossyCoding;
            return format;
        }

        if (asFloat && ! c.offersFloat)
        {
            error = std::string (c.name) + " has no floating-point samples (--bits 16 or 24)";
            return {};
        }

        if (asFloat && bits && *bits != 32)
        {
            error = "--float samples are 32-bit, got --bits " + std::to_string (*bits);
            return {};
        }

        if (bits && std::find (c.bitDepths.begin(), c.bitDepths.end(), *bits) == c.bitDepths.end())
        {
            std::string depths;
            for (auto d : c.bitDepths)
                depths += (depths.empty() ? "" : ", ") + std::to_string (d);

            error = std::string (c.name) + " takes --bits " + depths + ", got " + std::to_string (*bits);
            return {};
        }

        // WAV's default is 32-bit float; an explicit --bits without --float asks for integers.
        format.isFloat = asFloat || (! bits && c.defaultBits == 32 && c.offersFloat);
        // With no options AIFF and FLAC get 24-bit integers; AIFF with --float gets 32-bit float,
        // and WAV with --bits 32 alone gets 32-bit integers.
        format.bits = format.isFloat ? 32 : bits.value_or (c.defaultBits);
        format.sndfileFormat = c.major | (format.isFloat ? SF_FORMAT_FLOAT : integerCoding (format.bits));
        return format;
    }

    std::string names;
    for (const auto& e : outputExtensions())
        names += (names.empty() ? "." : ", .") + e;

    error = "cannot write ." + extension + " files (the output's name must end in " + names + ")";
    return {};
}

bool formatTakes (const OutputFormat& format, int sampleRate, int numChannels, std::string& error)
{
    // Comes before libsndfile's own check so that the message can list the rates that would work,
    // as for 44100 Hz into Opus.
    if (! format.rates.empty() && std::find (format.rates.begin(), format.rates.end(), sampleRate) == format.rates.end())
    {
        std::string rates;
        for (auto r : format.rates)
            rates += (rates.empty() ? "" : ", ") + std::to_string (r);

        error = format.describe() + " takes " + rates + " Hz, not the input's " + std::to_string (sampleRate) + " Hz";
        return false;
    }

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = format.sndfileFormat;

    if (sf_format_check (&info) == 0)
    {
        error = format.describe() + " cannot hold " + std::to_string (numChannels) + " channels at " + std::to_string (sampleRate) + " Hz";
        return false;
    }

    return true;
}

AudioOutput::AudioOutput (const std::string& path, const OutputFormat& outputFormat, int sampleRate, int numChannels)
    : format (outputFormat), channels (numChannels)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = format.sndfileFormat;
    file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
    {
        // No handle exists after a failed open, so the reason is asked for with null. file stays
        // null, and write and close then return false.
        failure = sf_strerror (nullptr);
        return;
    }

    // A WAV is written as RF64 only when it outgrows the 4 GB a plain WAV can hold.
    if ((format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // Floats into integers: full scale is 1.0, and values past it are clipped below, so that
    // libsndfile's conversion never wraps around.
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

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

            // The test is negated so that NaN, for which the comparison is false, enters the
            // branch too. For example 1.5 is counted, raises peak to at least 1.5 and is written
            // as 1.0; NaN is counted, leaves peak alone and is written as 0. Exactly 1.0 passes
            // untouched.
            if (! format.isFloat && ! (std::abs (x) <= 1.0f))
            {
                ++clipped;
                peak = std::isnan (x) ? peak : std::max (peak, std::abs (x));
                x = std::isnan (x) ? 0.0f : std::clamp (x, -1.0f, 1.0f);
            }

            // Samples of one frame lie side by side: with 2 channels, channel 1 of frame 3 goes to
            // index 7.
            interleaved[(size_t) (i * channels + c)] = x;
        }
    }

    return sf_writef_float (file, interleaved.data(), numFrames) == numFrames;
}

// A caller who needs to know whether the file was finished has to call this before destruction,
// since the destructor drops the result. file is cleared whether or not sf_close succeeds, so a
// later call, the destructor's included, returns false and doesn't close the handle twice.
bool AudioOutput::close()
{
    if (file == nullptr)
        return false;

    sf_write_sync (file);
    const auto ok = sf_close (file) == 0;
    file = nullptr;
    return ok;
}
} // namespace flintwick::audio
