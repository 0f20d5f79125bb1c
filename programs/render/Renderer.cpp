#include "Renderer.h"
#include "Messages.h"
#include "NumberText.h"
#include "OutputFiles.h"
#include "Parameters.h"
#include "PluginHost.h"
#include "StopSignals.h"
#include "TriggerReport.h"
#include "WaveformPlot.h"

#include <cmath>
#include <cstdlib>

#include <unistd.h>

namespace flintwick::render
{
using common::cannotWrite;
using common::describeDuration;
using common::RemovedOnStop;
using common::stopped;
using common::stopSignal;
using common::writeThroughTemporaryFile;

namespace
{
struct ParameterSetting
{
    const char* name;
    std::optional<float> value;
};

std::array<ParameterSetting, parameterCount> parametersOf (const RenderSettings& settings)
{
    std::array<ParameterSetting, parameterCount> all;

    for (size_t i = 0; i < all.size(); ++i)
        all[i] = { parameterRanges[i]->name, settings.values[i] };

    return all;
}

// Room for an output's header chunks, however large the file.
constexpr juce::int64 headerAllowance = 4096;

/** An input file opened for a run, with the number of frames it really holds. */
struct Input
{
    std::unique_ptr<audio::AudioInput> audio;
    juce::String name; // its path, or "standard input"
    juce::int64 frames = 0;

    double sampleRate() const { return (double) audio->sampleRate(); }
    int numChannels() const { return audio->numChannels(); }

    /** The frames a run feeds to the plug-in: the input, then the tail's silence. */
    juce::int64 framesWithTail (const RenderSettings& settings) const
    {
        return frames + (juce::int64) std::ceil (settings.tailSeconds * sampleRate());
    }

    /** Reads numFrames frames from position pos, which follows the last frames read, into
        buffer at 0: the file's frames, then silence past the frames it holds. */
    bool read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 pos) const
    {
        const auto fromFile = (int) juce::jlimit<juce::int64> (0, numFrames, frames - pos);

        if (fromFile > 0 && (audio->position() != pos || audio->read (buffer.getArrayOfWritePointers(), fromFile) != fromFile))
            return false;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, fromFile, numFrames - fromFile);

        return true;
    }
};

/** How messages name the output. */
juce::String outputName (const RenderSettings& settings)
{
    return settings.outputToStdout ? juce::String ("standard output") : settings.output.getFullPathName();
}

/** Writes a WAV for standard output: through a temporary file, whose bytes then go to it. The
    temporary file is removed however the run ends. */
juce::Result writeToStandardOutput (const std::function<juce::Result (const juce::File&)>& write)
{
    juce::TemporaryFile temp ("flintwick-render.wav");
    const RemovedOnStop removedOnStop (temp.getFile().getFullPathName().toRawUTF8());

    if (auto r = write (temp.getFile()); r.failed())
        return r;

    juce::FileInputStream in (temp.getFile());
    juce::HeapBlock<char> chunk (1 << 16);

    for (int n; in.openedOk() && (n = in.read (chunk, 1 << 16)) > 0;)
    {
        if (stopSignal() != 0)
            return stopped();

        for (int done = 0; done < n;)
        {
            const auto written = ::write (STDOUT_FILENO, chunk + done, (size_t) (n - done));

            if (written <= 0)
                return juce::Result::fail ("cannot write standard output");

            done += (int) written;
        }
    }

    return in.openedOk() ? juce::Result::ok() : juce::Result::fail ("cannot write standard output");
}

/** Checks before any work that a file can be written: its folder exists and neither the
    file nor the folder refuses writing. what names the file in the message. */
juce::Result checkCanWrite (const juce::File& file, const juce::String& what)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("cannot write " + what + ": folder " + folder.getFullPathName() + " does not exist");

    if (file.isDirectory() || ! folder.hasWriteAccess() || (file.exists() && ! file.hasWriteAccess()))
        return juce::Result::fail ("cannot write " + what + ": " + file.getFullPathName());

    return juce::Result::ok();
}

/** Everything that can be refused before any work starts. */
juce::Result checkBeforeWork (const RenderSettings& settings)
{
    if (auto ranges = checkParameterRanges (settings); ranges.failed())
        return ranges;

    if (settings.blockSize < 1 || settings.blockSize > 65536)
        return juce::Result::fail ("block size must be between 1 and 65536");

    if (! settings.inputFromStdin && ! settings.input.existsAsFile())
        return juce::Result::fail ("input not found: " + settings.input.getFullPathName());

    if (! settings.outputToStdout && settings.output != juce::File())
    {
        juce::String error;

        if (! outputFormatOf (settings, error))
            return juce::Result::fail (error);
    }

    for (const auto& [file, what] : { std::pair { settings.outputToStdout ? juce::File() : settings.output, "output" },
                                      { settings.onsets, "onsets" },
                                      { settings.plot, "plot" } })
        if (file != juce::File())
            if (auto r = checkCanWrite (file, what); r.failed())
                return r;

    return juce::Result::ok();
}

/** The checks before any work, then the input opened and its real length found; a file that
    holds less than its header claims is taken for what it holds, with a warning. Null
    reader with the reason in result when the run cannot start. */
Input startRun (const RenderSettings& settings, const juce::String& doing, juce::Result& result)
{
    result = checkBeforeWork (settings);

    if (result.failed())
        return {};

    Input input;
    input.name = settings.inputFromStdin ? juce::String ("standard input") : settings.input.getFullPathName();
    audio::InputRefusal refusal;
    input.audio = audio::AudioInput::open (settings.inputFromStdin ? "-" : settings.input.getFullPathName().toStdString(), refusal);

    if (input.audio == nullptr)
    {
        result = juce::Result::fail (describe (refusal));
        return {};
    }

    input.frames = input.audio->framesHeld();

    // A stream's header cannot know its length; a file's claims the frames it was given.
    if (const auto claimed = input.audio->framesClaimed(); ! input.audio->isStream() && input.frames < claimed && settings.warn)
        settings.warn ("warning: " + input.name + " is truncated: its header says "
                       + describeDuration ((double) claimed / input.sampleRate()) + ", it holds "
                       + describeDuration ((double) input.frames / input.sampleRate()) + "; " + doing + " what it holds");

    return input;
}

/** Refuses an output that the free space of its file system cannot take (with a margin for
    the trigger list, the picture and the file system's own bookkeeping). */
juce::Result checkFreeSpace (const juce::File& output, juce::int64 bytesNeeded)
{
    constexpr juce::int64 margin = 1 << 20;
    const auto available = output.getParentDirectory().getBytesFreeOnVolume();

    if (available >= bytesNeeded + margin)
        return juce::Result::ok();

    return juce::Result::fail ("not enough space for " + output.getFullPathName() + ": the render needs "
                               + juce::File::descriptionOfSizeInBytes (bytesNeeded) + ", its file system has "
                               + juce::File::descriptionOfSizeInBytes (available) + " free");
}

juce::Result writeReports (const RenderSettings& settings, const analysis::TriggerList& triggers, const juce::String& inputName)
{
    if (settings.onsets != juce::File())
        if (auto r = common::writeText (settings.onsets, analysis::onsetsText (settings.onsets, triggers)); r.failed())
            return r;

    if (settings.plot != juce::File())
        if (auto r = common::writePng (analysis::plotDetector (triggers, inputName), settings.plot); r.failed())
            return r;

    return juce::Result::ok();
}

/** The output's format, checked against the input, and room for it on its file system:
    everything about the output that is refused before the plug-in is loaded. */
std::optional<audio::OutputFormat> planOutput (const RenderSettings& settings, const Input& input, juce::Result& result)
{
    juce::String error;
    auto format = outputFormatOf (settings, error);

    if (! format)
    {
        result = juce::Result::fail (error);
        return {};
    }

    if (const auto refusal = audio::formatRefuses (*format, input.audio->sampleRate(), input.numChannels()))
    {
        result = juce::Result::fail ("cannot write " + outputName (settings) + ": " + describe (*refusal));
        return {};
    }

    // Standard output gets a WAV written to a temporary file first, then copied to it.
    const auto target = settings.outputToStdout
                            ? juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("flintwick-render-stdout.wav")
                            : settings.output;
    const auto bytes = input.framesWithTail (settings) * input.numChannels() * (juce::int64) format->bytesPerSample() + headerAllowance;
    result = checkFreeSpace (target, bytes);
    return result.wasOk() ? format : std::nullopt;
}

/** Every parameter is set, an untouched one to its default, as a host restoring a session
    sets them all: then both formats hold the same float for it. And only once prepared:
    JUCE's LV2 hosting puts every control port back to its default when it prepares. */
juce::Result setParameters (juce::AudioProcessor& plugin, const RenderSettings& settings)
{
    for (const auto& p : parametersOf (settings))
        if (! host::setParameterValue (plugin, p.name, p.value.value_or (defaultValueOf (p.name))))
            return juce::Result::fail ("the plug-in has no parameter " + juce::String (p.name));

    return juce::Result::ok();
}

/** What writing the render found: samples clipped into a format without room above full scale. */
struct Clipping
{
    std::int64_t samples = 0;
    float peak = 0.0f;
};

/** Feeds the input and its tail through the detector and the prepared plug-in, block by
    block, into an audio file of the format at file. */
juce::Result writeRender (const juce::File& file, const audio::OutputFormat& format, const Input& input, const RenderSettings& settings,
                          ChannelFeed& plugin, analysis::TriggerList& triggers, const std::function<void (double)>& progress,
                          Clipping& clipping)
{
    const auto total = input.framesWithTail (settings);
    audio::AudioOutput out (file.getFullPathName().toStdString(), format, input.audio->sampleRate(), input.numChannels(), total);

    if (! out.isOpen())
        return cannotWrite (file);

    // The input and the tail after it, block by block, until done or a stop signal arrives.
    juce::AudioBuffer<float> buffer (input.numChannels(), settings.blockSize);
    auto result = juce::Result::ok();

    blocks::feedBlocks (
        plugin.blocks(), total, settings.blockSize,
        [&] (juce::int64 pos, int frames) -> float* const*
        {
            if (stopSignal() != 0)
                result = stopped();
            else if (! input.read (buffer, frames, pos))
                result = juce::Result::fail ("cannot read input: " + input.name);

            if (result.failed())
                return nullptr;

            // The detector sees the block exactly as the plug-in is about to.
            triggers.process (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), frames);
            return buffer.getArrayOfWritePointers();
        },
        [&] (float* const* channels, juce::int64 pos, int frames)
        {
            if (! out.write (channels, frames))
            {
                result = cannotWrite (file);
                return false;
            }

            if (progress)
                progress ((double) (pos + frames) / (double) total);

            return true;
        });

    const auto finished = out.close();
    clipping = { out.clippedSamples(), out.clippedPeak() };
    return result.wasOk() && ! finished ? cannotWrite (file) : result;
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    // strtod's reading under the "C" locale, whatever locale the process is in.
    const auto trimmed = text.trim();
    char* end = nullptr;
    const auto value = numberText::toDouble (trimmed.toRawUTF8(), &end);

    if (trimmed.isEmpty() || end == nullptr || *end != 0 || ! std::isfinite (value))
        return {};

    return value;
}

juce::Result checkParameterRanges (const RenderSettings& settings)
{
    const auto params = flintwick::createParameters();

    for (const auto& setting : parametersOf (settings))
    {
        for (const auto& p : params)
        {
            const auto range = p->getNormalisableRange().getRange();

            if (p->getName (100) == setting.name && setting.value
                && ! (*setting.value >= range.getStart() && *setting.value <= range.getEnd()))
                return juce::Result::fail (p->getName (100).toLowerCase()
                                           + numberText::format (" must be between %g and %g, got %g", (double) range.getStart(),
                                                                 (double) range.getEnd(), (double) *setting.value));
        }
    }

    return juce::Result::ok();
}

juce::String describe (const audio::InputRefusal& refusal)
{
    const juce::String name (refusal.name);

    switch (refusal.reason)
    {
        case audio::InputRefusal::Reason::unreadable:
            return "unsupported or unreadable audio file: " + name + " (" + juce::String (refusal.detail) + ")";
        case audio::InputRefusal::Reason::channelCount:
            return "unsupported channel count " + juce::String (refusal.value) + " in " + name + " (mono or stereo only)";
        case audio::InputRefusal::Reason::sampleRate:
            return "unsupported sample rate " + juce::String (refusal.value) + " Hz in " + name + " (audio runs at "
                   + juce::String (audio::lowestSampleRate / 1000) + " to " + juce::String (audio::highestSampleRate / 1000) + " kHz)";
        case audio::InputRefusal::Reason::noAudio:
            return "the input holds no audio: " + name;
        case audio::InputRefusal::Reason::cannotRead:
            break;
    }

    return name == "standard input" ? juce::String ("cannot read standard input") : "cannot read input: " + name;
}

juce::String describe (const audio::FormatRefusal& refusal)
{
    using Reason = audio::FormatRefusal::Reason;
    const juce::String format (refusal.formatName);
    const auto list = [] (const std::vector<int>& numbers)
    {
        juce::StringArray items;
        for (auto n : numbers)
            items.add (juce::String (n));
        return items.joinIntoString (", ");
    };

    switch (refusal.reason)
    {
        case Reason::unknownExtension:
        {
            juce::StringArray names;
            for (const auto& e : audio::outputExtensions())
                names.add ("." + juce::String (e));

            return "cannot write ." + juce::String (refusal.extension) + " files (the output's name must end in "
                   + names.joinIntoString (", ") + ")";
        }
        case Reason::lossyHasNoDepth:
            return "--bits does not apply to " + format + " (a lossy codec)";
        case Reason::lossyHasNoFloat:
            return "--float does not apply to " + format + " (a lossy codec)";
        case Reason::noFloat:
            return format + " has no floating-point samples (--bits 16 or 24)";
        case Reason::floatIsNot32Bit:
            return "--float samples are 32-bit, got --bits " + juce::String (refusal.bits);
        case Reason::depthNotTaken:
            return format + " takes --bits " + list (refusal.choices) + ", got " + juce::String (refusal.bits);
        case Reason::rateNotTaken:
            return format + " takes " + list (refusal.choices) + " Hz, not the input's " + juce::String (refusal.sampleRate) + " Hz";
        case Reason::layoutNotTaken:
            break;
    }

    return format + " cannot hold " + juce::String (refusal.channels) + " channels at " + juce::String (refusal.sampleRate) + " Hz";
}

std::optional<audio::OutputFormat> outputFormatFor (const juce::String& extension, const RenderSettings& settings, juce::String& error)
{
    audio::FormatRefusal refusal;
    auto format = audio::outputFormatFor (extension.toStdString(), settings.bits, settings.asFloat, refusal);

    if (! format)
        error = describe (refusal);

    return format;
}

std::optional<audio::OutputFormat> outputFormatOf (const RenderSettings& settings, juce::String& error)
{
    const auto extension =
        settings.outputToStdout ? juce::String ("wav") : settings.output.getFileExtension().fromFirstOccurrenceOf (".", false, false);
    return outputFormatFor (extension, settings, error);
}

analysis::Settings analysisSettings (const RenderSettings& settings, double sampleRate, juce::int64 totalFrames)
{
    analysis::Settings s;
    s.sampleRate = sampleRate;
    s.sensitivity = valueThePluginSees (sensitivityRange.name, settings.values[sensitivityIndex]);
    s.decayMs = valueThePluginSees (decayRange.name, settings.values[decayIndex]);
    s.totalFrames = totalFrames;
    s.plotColumns = settings.plot != juce::File() ? analysis::detectorPlotColumns : 0;
    return s;
}

float defaultValueOf (const juce::String& parameterName)
{
    for (const auto* range : parameterRanges)
        if (parameterName == range->name)
            return range->defaultValue;

    jassertfalse; // not one of the plug-in's parameters
    return 0.0f;
}

float valueThePluginSees (const juce::String& parameterName, std::optional<float> value)
{
    // The renderer hands the plug-in the value's text, and an untouched parameter its default;
    // every format then holds what the table holds for the number the text reads as.
    for (const auto* range : parameterRanges)
        if (parameterName == range->name)
            return range->held (host::parameterText (value.value_or (range->defaultValue)).getFloatValue());

    jassertfalse; // not one of the plug-in's parameters
    return 0.0f;
}

juce::Result render (const RenderSettings& settings, const std::function<void (double)>& progress)
{
    // Checks before any work: the settings, the input, the output's format and its room.
    auto result = juce::Result::ok();
    const auto input = startRun (settings, "rendering", result);

    if (input.audio == nullptr)
        return result;

    const auto format = planOutput (settings, input, result);

    if (! format)
        return result;

    // The plug-in, its channels and its parameters.
    const auto plugin = loadFlintwick (settings.plugin, settings.format, input.sampleRate(), settings.blockSize, result);

    if (plugin == nullptr)
        return result;

    ChannelFeed feed (*plugin, input.numChannels(), settings.blockSize, result);

    if (result.failed())
        return result;

    analysis::TriggerList triggers (analysisSettings (settings, input.sampleRate(), input.framesWithTail (settings)));
    plugin->prepareToPlay (input.sampleRate(), settings.blockSize);

    if (result = setParameters (*plugin, settings); result.failed())
        return result;

    // The audio, written through a temporary file, then the trigger list and the picture.
    Clipping clipping;
    const std::function<juce::Result (const juce::File&)> write = [&] (const juce::File& file)
    {
        auto written = writeRender (file, *format, input, settings, feed, triggers, progress, clipping);
        plugin->releaseResources();
        return written;
    };

    if (result = settings.outputToStdout ? writeToStandardOutput (write) : writeThroughTemporaryFile (settings.output, write);
        result.failed())
        return result;

    if (clipping.samples > 0 && settings.warn)
        settings.warn (juce::String (
            numberText::format ("warning: %s: %lld samples past full scale clipped to it (peak %+.1f dBFS), as %s has no room above it",
                                outputName (settings).toRawUTF8(), (long long) clipping.samples,
                                (double) juce::Decibels::gainToDecibels (clipping.peak, -999.0f), format->describe().c_str())));

    return writeReports (settings, triggers, input.name.fromLastOccurrenceOf ("/", false, false));
}

juce::Result analyse (const RenderSettings& settings, bool sweep, juce::String& report)
{
    auto started = juce::Result::ok();
    const auto input = startRun (settings, "analysing", started);

    if (input.audio == nullptr)
        return started;

    // The whole input is read once; the sweep runs the detector over it many times.
    const auto total = input.framesWithTail (settings);

    if (total > std::numeric_limits<int>::max())
        return juce::Result::fail (
            juce::String::formatted ("the input is too long to analyse in one piece (%s at %d Hz; at most %s)",
                                     describeDuration ((double) input.frames / input.sampleRate()).toRawUTF8(), input.audio->sampleRate(),
                                     describeDuration ((double) std::numeric_limits<int>::max() / input.sampleRate()).toRawUTF8()));

    juce::AudioBuffer<float> samples (input.numChannels(), (int) total);

    if (! input.read (samples, samples.getNumSamples(), 0))
        return juce::Result::fail ("cannot read input: " + input.name);

    const auto runDetector = [&] (const RenderSettings& at)
    {
        analysis::TriggerList triggers (analysisSettings (at, input.sampleRate(), total));
        triggers.process (samples.getArrayOfReadPointers(), samples.getNumChannels(), samples.getNumSamples());
        return triggers;
    };

    const auto triggers = runDetector (settings);
    const auto shortName = input.name.fromLastOccurrenceOf ("/", false, false);
    report = analysis::describeInput (shortName, input.sampleRate(), input.numChannels(), input.frames) + analysis::summarise (triggers);

    if (sweep)
    {
        std::vector<std::pair<float, analysis::TriggerList>> rows;

        for (int step = 0; step <= 20; ++step)
        {
            if (stopSignal() != 0)
                return stopped();

            auto at = settings;
            at.values[sensitivityIndex] = (float) step * 0.05f;
            at.plot = juce::File();
            rows.emplace_back (*at.values[sensitivityIndex], runDetector (at));
        }

        report << analysis::sweepTable (rows);
    }

    return writeReports (settings, triggers, shortName);
}
} // namespace flintwick::render
