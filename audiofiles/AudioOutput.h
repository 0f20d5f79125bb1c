#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace flintwick::audio
{
/** What an output file is written as, chosen from its name's extension and the options. */
struct OutputFormat
{
    std::string extension;  // "wav", "flac", ...
    int sndfileFormat = 0;  // libsndfile's major format and coding
    bool isFloat = false;   // floating point: no clipping
    int bits = 0;           // of an uncompressed or FLAC coding; 0 for the lossy codecs
    std::vector<int> rates; // the sample rates the format takes; empty for any in range

    /** An upper bound of the bytes a sample takes in the file, for the free-space check. */
    int bytesPerSample() const { return bits > 0 ? bits / 8 : 2; }

    /** A short description for messages: "24-bit FLAC", "Ogg Opus". */
    std::string describe() const;
};

/** The extensions written, in the order they are listed to users. */
const std::vector<std::string>& outputExtensions();

/** Why an output format cannot be had, for the program to word in its own terms. */
struct FormatRefusal
{
    enum class Reason
    {
        unknownExtension, // no format written has the extension
        lossyHasNoDepth,  // a bit depth asked of a lossy codec
        lossyHasNoFloat,  // float samples asked of a lossy codec
        noFloat,          // float samples asked of a format with integers only
        floatIsNot32Bit,  // float samples asked for at another depth
        depthNotTaken,    // a depth the format does not have (choices: those it has)
        rateNotTaken,     // a sample rate the format does not take (choices: those it takes)
        layoutNotTaken    // libsndfile cannot write these channels at this rate in the format
    };

    Reason reason = Reason::unknownExtension;
    std::string extension;    // as asked for, in small letters
    std::string formatName;   // "FLAC"; with its depth once chosen, "24-bit FLAC"
    std::vector<int> choices; // the depths or rates the format has
    int bits = 0;             // the depth asked for, 0 for none
    int sampleRate = 0, channels = 0;
};

/** The format for an output of that extension (any case; "aif" for "aiff"), with a bit depth
    and float samples where asked for. Empty, with why in refusal, for an extension not
    written or a depth or float the format does not have. */
std::optional<OutputFormat> outputFormatFor (std::string extension, std::optional<int> bits, bool asFloat, FormatRefusal& refusal);

/** Why the format cannot hold the rate and channels, or nothing when it can. */
std::optional<FormatRefusal> formatRefuses (const OutputFormat& format, int sampleRate, int numChannels);

/** Gives every page of the Ogg file at path one fixed serial number, so that the same
    render writes the same bytes. False when the file is not a sequence of Ogg pages. */
bool setOggSerialNumber (const std::string& path);

/** An output file written through libsndfile. Into every format that is not floating point,
    samples past full scale are clipped to it, and counted. */
class AudioOutput
{
public:
    /** Opens path for about expectedFrames frames (a WAV that would not fit in 4 GB is written
        as RF64). */
    AudioOutput (const std::string& path, const OutputFormat& format, int sampleRate, int numChannels, std::int64_t expectedFrames);
    ~AudioOutput();

    bool isOpen() const noexcept { return file != nullptr; }
    const std::string& error() const noexcept { return failure; }

    /** Writes numFrames frames from one array per channel. */
    bool write (const float* const* channels, int numFrames);

    /** Finishes the file; false when it could not be completed. */
    bool close();

    /** How many samples were clipped, and the largest magnitude among them. */
    std::int64_t clippedSamples() const noexcept { return clipped; }
    float clippedPeak() const noexcept { return peak; }

private:
    std::string path;
    sf_private_tag* file = nullptr;
    OutputFormat format;
    int channels = 0;
    std::vector<float> interleaved;
    std::int64_t clipped = 0;
    float peak = 0.0f;
    std::string failure;
};
} // namespace flintwick::audio
