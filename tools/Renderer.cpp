#include "Renderer.h"
#include "AudioFiles.h"
#include "InputLength.h"
#include "Parameters.h"
#include "PluginHost.h"
#include "StopSignals.h"
#include "TriggerReport.h"
#include "WaveformPlot.h"

namespace flintwick::host
{
namespace
{
struct ParameterSetting
{
    const char* name;
    std::optional<float> value;
};

std::array<ParameterSetting, 3> parametersOf (const RenderSettings& settings)
{
    return { { { parameterNames::material, settings.material },
               { parameterNames::decay, settings.decay },
               { parameterNames::sensitivity, settings.sensitivity } } };
}

// Room for a float WAV's header chunks, however large the file.
constexpr juce::int64 wavHeaderAllowance = 4096;

/** An input file opened for a run, with the number of frames it really holds. */
struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0;

    /** The frames a run feeds to the plug-in: the input, then the tail's silence. */
    juce::int64 framesWithTail (const RenderSettings& settings) const
    {
        return frames + (juce::int64) std::ceil (settings.tailSeconds * reader->sampleRate);
    }

    /** Reads numFrames frames from position pos into buffer at 0: the file's frames, then
        silence past the frames it holds. */
    bool read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 pos) const
    {
        const auto fromFile = (int) juce::jlimit<juce::int64> (0, numFrames, frames - pos);

        if (fromFile > 0 && ! reader->read (&buffer, 0, fromFile, pos, true, reader->numChannels > 1))
            return false;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, fromFile, numFrames - fromFile);

        return true;
    }
};

/** Feeds the input and the tail after it, block by block, to fn (buffer, position), until
    done or a stop signal arrives. */
juce::Result forEachInputBlock (const Input& input, const juce::File& file, juce::int64 total, int blockSize,
                                const std::function<juce::Result (juce::AudioBuffer<float>&, juce::int64)>& fn)
{
    const auto numChannels = (int) input.reader->numChannels;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (juce::int64 pos = 0; pos < total; pos += blockSize)
    {
        if (stopSignal() != 0)
            return stopped();

        const auto n = (int) std::min<juce::int64> (blockSize, total - pos);
        buffer.setSize (numChannels, n, false, false, true);

        if (! input.read (buffer, n, pos))
            return juce::Result::fail ("cannot read input: " + file.getFullPathName());

        if (auto r = fn (buffer, pos); r.failed())
            return r;
    }

    return juce::Result::ok();
}

/** Opens an audio file the plug-in can take (mono or stereo, a valid sample rate). */
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::Result& result)
{
    auto reader = createReader (file);

    if (reader == nullptr)
        result = juce::Result::fail ("unsupported or unreadable audio file: " + file.getFullPathName());
    else if (reader->numChannels != 1 && reader->numChannels != 2)
        result = juce::Result::fail ("unsupported channel count " + juce::String (reader->numChannels) + " (mono or stereo only)");
    else if (! (reader->sampleRate > 0.0))
        result = juce::Result::fail ("the input has no valid sample rate");
    else
        return reader;

    return {};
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

    if (! settings.input.existsAsFile())
        return juce::Result::fail ("input not found: " + settings.input.getFullPathName());

    for (const auto& [file, what] : { std::pair { settings.output, "output" }, { settings.onsets, "onsets" }, { settings.plot, "plot" } })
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

    Input input { openInput (settings.input, result) };

    if (input.reader == nullptr)
        return {};

    const auto& reader = *input.reader;
    input.frames = framesHeld (settings.input, reader);

    if (input.frames <= 0)
    {
        result = juce::Result::fail ("the input holds no audio: " + settings.input.getFullPathName());
        return {};
    }

    if (input.frames < reader.lengthInSamples && settings.warn)
        settings.warn ("warning: " + settings.input.getFullPathName() + " is truncated: its header says "
                       + describeDuration ((double) reader.lengthInSamples / reader.sampleRate) + ", it holds "
                       + describeDuration ((double) input.frames / reader.sampleRate) + "; " + doing + " what it holds");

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
        if (auto r = writeOnsets (settings.onsets, triggers); r.failed())
            return r;

    if (settings.plot != juce::File())
        if (auto r = writePlot (settings.plot, triggers, inputName); r.failed())
            return r;

    return juce::Result::ok();
}
} // namespace

juce::Array<juce::File> pluginFolders (PluginFormat format)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (format == PluginFormat::lv2)
        return { home.getChildFile (".lv2"), juce::File ("/usr/local/lib/lv2"), juce::File ("/usr/lib/lv2") };

    return { home.getChildFile (".vst3"), juce::File ("/usr/local/lib/vst3"), juce::File ("/usr/lib/vst3") };
}

juce::String bundleName (PluginFormat format) { return format == PluginFormat::lv2 ? "FLINTWICK.lv2" : "FLINTWICK.vst3"; }

juce::File findInstalledPlugin (PluginFormat format)
{
    for (const auto& folder : pluginFolders (format))
        if (const auto bundle = folder.getChildFile (bundleName (format)); bundle.isDirectory())
            return bundle;

    return {};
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
                return juce::Result::fail (p->getName (100).toLowerCase() + " must be between " + juce::String (range.getStart()) + " and "
                                           + juce::String (range.getEnd()) + ", got " + juce::String (*setting.value));
        }
    }

    return juce::Result::ok();
}

analysis::Settings analysisSettings (const RenderSettings& settings, double sampleRate, juce::int64 totalFrames)
{
    analysis::Settings s;
    s.sampleRate = sampleRate;
    s.sensitivity = valueThePluginSees (parameterNames::sensitivity, settings.sensitivity);
    s.decayMs = valueThePluginSees (parameterNames::decay, settings.decay);
    s.totalFrames = totalFrames;
    s.plotColumns = settings.plot != juce::File() ? detectorPlotColumns : 0;
    return s;
}

float valueThePluginSees (const juce::String& parameterName, std::optional<float> value)
{
    for (const auto& parameter : flintwick::createParameters())
    {
        if (parameter->getName (100) != parameterName)
            continue;

        const auto* p = parameter.get();
        auto& asHosted = static_cast<juce::AudioProcessorParameter&> (*parameter);

        // Untouched, the value tree state holds the default as its range gives it back.
        if (! value)
            return p->getNormalisableRange().convertFrom0to1 (asHosted.getDefaultValue());

        // The controller reads the text into a normalised value, the processor's parameter
        // takes it, and the value tree state keeps that parameter's value in its own units.
        asHosted.setValue (asHosted.getValueForText (parameterText (*value)));
        return p->convertFrom0to1 (asHosted.getValue());
    }

    jassertfalse; // not one of the plug-in's parameters
    return 0.0f;
}

juce::Result render (const RenderSettings& settings, const std::function<void (double)>& progress)
{
    auto started = juce::Result::ok();
    const auto input = startRun (settings, "rendering", started);

    if (input.reader == nullptr)
        return started;

    const auto numChannels = (int) input.reader->numChannels;
    const auto sampleRate = input.reader->sampleRate;
    const auto total = input.framesWithTail (settings);

    if (auto space = checkFreeSpace (settings.output, total * numChannels * (juce::int64) sizeof (float) + wavHeaderAllowance);
        space.failed())
        return space;

    if (settings.plugin == juce::File())
    {
        juce::StringArray folders;
        for (const auto& folder : pluginFolders (settings.format))
            folders.add (folder.getFullPathName());

        return juce::Result::fail ("no " + bundleName (settings.format) + " found in " + folders.joinIntoString (", ")
                                   + " (install it there, or name the bundle with --plugin PATH)");
    }

    juce::String error;
    auto plugin = loadPlugin (settings.plugin, sampleRate, settings.blockSize, error);

    if (plugin == nullptr)
        return juce::Result::fail (error);

    // An LV2 plug-in has a fixed set of ports: FLINTWICK's are stereo. A mono file is fed to
    // both inputs, as LV2 hosts feed a mono track to a stereo plug-in, and the left output is
    // kept; both channels are then the same, and so is what the detector hears.
    auto pluginChannels = numChannels;

    if (! setChannelCount (*plugin, numChannels))
    {
        if (numChannels != 1 || ! setChannelCount (*plugin, 2))
            return juce::Result::fail ("the plug-in refused a " + juce::String (numChannels) + "-channel layout");

        pluginChannels = 2;
    }

    juce::AudioBuffer<float> wide (pluginChannels, settings.blockSize);

    for (const auto& p : parametersOf (settings))
        if (p.value && ! setParameterValue (*plugin, p.name, *p.value))
            return juce::Result::fail ("the plug-in has no parameter " + juce::String (p.name));

    analysis::TriggerList triggers (analysisSettings (settings, sampleRate, total));

    plugin->prepareToPlay (sampleRate, settings.blockSize);

    auto rendered = writeThroughTemporaryFile (
        settings.output,
        [&] (const juce::File& temp)
        {
            auto writer = createFloatWavWriter (temp, sampleRate, numChannels);

            if (writer == nullptr)
                return cannotWrite (settings.output);

            juce::MidiBuffer midi;
            auto result = forEachInputBlock (input, settings.input, total, settings.blockSize,
                                             [&] (juce::AudioBuffer<float>& buffer, juce::int64 pos)
                                             {
                                                 // The detector sees the block exactly as the plug-in is about to.
                                                 triggers.process (buffer.getArrayOfReadPointers(), numChannels, buffer.getNumSamples());

                                                 if (pluginChannels == numChannels)
                                                 {
                                                     plugin->processBlock (buffer, midi);
                                                 }
                                                 else
                                                 {
                                                     wide.setSize (pluginChannels, buffer.getNumSamples(), false, false, true);
                                                     for (int c = 0; c < pluginChannels; ++c)
                                                         wide.copyFrom (c, 0, buffer, 0, 0, buffer.getNumSamples());

                                                     plugin->processBlock (wide, midi);
                                                     buffer.copyFrom (0, 0, wide, 0, 0, buffer.getNumSamples());
                                                 }

                                                 if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
                                                     return cannotWrite (settings.output);

                                                 if (progress)
                                                     progress ((double) (pos + buffer.getNumSamples()) / (double) total);

                                                 return juce::Result::ok();
                                             });

            plugin->releaseResources();
            return result.wasOk() && ! writer->flush() ? cannotWrite (settings.output) : result;
        });

    if (rendered.failed())
        return rendered;

    return writeReports (settings, triggers, settings.input.getFileName());
}

juce::Result analyse (const RenderSettings& settings, bool sweep, juce::String& report)
{
    auto started = juce::Result::ok();
    const auto input = startRun (settings, "analysing", started);

    if (input.reader == nullptr)
        return started;

    // The whole input is read once; the sweep runs the detector over it many times.
    const auto total = input.framesWithTail (settings);

    if (total > std::numeric_limits<int>::max())
        return juce::Result::fail ("the input is too long to analyse in one piece");

    juce::AudioBuffer<float> samples ((int) input.reader->numChannels, (int) total);

    if (! input.read (samples, samples.getNumSamples(), 0))
        return juce::Result::fail ("cannot read input: " + settings.input.getFullPathName());

    const auto runDetector = [&] (const RenderSettings& at)
    {
        analysis::TriggerList triggers (analysisSettings (at, input.reader->sampleRate, total));
        triggers.process (samples.getArrayOfReadPointers(), samples.getNumChannels(), samples.getNumSamples());
        return triggers;
    };

    const auto triggers = runDetector (settings);
    report = describeInput (settings.input, *input.reader, input.frames) + summarise (triggers);

    if (sweep)
    {
        std::vector<std::pair<float, analysis::TriggerList>> rows;

        for (int step = 0; step <= 20; ++step)
        {
            if (stopSignal() != 0)
                return stopped();

            auto at = settings;
            at.sensitivity = (float) step * 0.05f;
            at.plot = juce::File();
            rows.emplace_back (*at.sensitivity, runDetector (at));
        }

        report << sweepTable (rows);
    }

    return writeReports (settings, triggers, settings.input.getFileName());
}
} // namespace flintwick::host
