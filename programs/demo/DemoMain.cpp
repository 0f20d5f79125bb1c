// flintwick-demo: renders a generated drum loop through the plug-in at three MATERIAL
// settings and plots input and outputs with the trigger points marked.
#include "DemoPattern.h"
#include "AudioBuffers.h"
#include "Messages.h"
#include "OutputFiles.h"
#include "Renderer.h"
#include "WaveformPlot.h"

#include <cstdio>

namespace
{
// Fixes the exit status at 1 for failures past the argument check, so main can report and return
// in one statement; a bad command line returns 2 instead.
int fail (const juce::String& message) { return flintwick::common::fail (1, message); }
} // namespace

int main (int argc, char* argv[])
{
    flintwick::common::setProgramName ("flintwick-demo");

    // The count is tested first, so argv[1] is read only when it was given.
    if (argc < 3 || juce::String (argv[1]) == "--help")
    {
        std::fputs ("usage: flintwick-demo OUTDIR PLUGIN\n"
                    "Writes demo-dry.wav, demo-material-*.wav and demo-waveforms.png into OUTDIR.\n",
                    stderr);
        return argc < 3 ? 2 : 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outDir = cwd.getChildFile (argv[1]);
    const auto plugin = cwd.getChildFile (argv[2]);

    if (! outDir.createDirectory())
        return fail ("cannot create " + outDir.getFullPathName());

    constexpr double sampleRate = 48000.0;
    const auto dry = flintwick::demo::makeDemoPattern (sampleRate, 6.0);
    const auto dryFile = outDir.getChildFile ("demo-dry.wav");

    if (auto r = flintwick::common::writeWav (dryFile, dry, sampleRate); r.failed())
        return fail (r.getErrorMessage());

    std::printf ("wrote %s\n", dryFile.getFullPathName().toRawUTF8());

    // The dry lane is drawn with the tail's length of silence, like the outputs.
    juce::AudioBuffer<float> dryWithTail (2, dry.getNumSamples() + (int) (1.5 * sampleRate));
    // A new juce::AudioBuffer holds uninitialised samples, so without this the extra 1.5 s (72000
    // frames at 48 kHz) would be noise rather than silence.
    dryWithTail.clear();
    for (int c = 0; c < 2; ++c)
        dryWithTail.copyFrom (c, 0, dry, c, 0, dry.getNumSamples());

    std::vector<juce::AudioBuffer<float>> outputs, taps;
    std::vector<flintwick::analysis::PlotLane> lanes { { "input: generated drum loop, 80 BPM", &dryWithTail, {} } };

    for (float material : { 0.0f, 0.5f, 1.0f })
    {
        flintwick::render::RenderSettings settings;
        // The renderer takes its input from disk, which is why the dry file has to be written
        // before this loop.
        settings.input = dryFile;
        // One decimal place gives the names demo-material-0.0.wav, demo-material-0.5.wav and
        // demo-material-1.0.wav.
        settings.output = outDir.getChildFile ("demo-material-" + juce::String (material, 1) + ".wav");
        settings.plugin = plugin;
        // The settings are built afresh on each pass, so MATERIAL is the only plug-in value that
        // differs between the renders.
        settings.values[flintwick::materialIndex] = material;

        if (auto r = flintwick::render::render (settings); r.failed())
            return fail (r.getErrorMessage());

        std::printf ("wrote %s\n", settings.output.getFullPathName().toRawUTF8());
        outputs.push_back (flintwick::common::readAudioFile (settings.output));

        // What the plug-in added: output minus input.
        auto& added = taps.emplace_back (outputs.back());
        // Adding the dry signal at gain -1 subtracts it: an output sample of 0.7 over a dry 0.5
        // leaves 0.2. The shorter length bounds the sum, and output frames past the padded input
        // stay as they are.
        for (int c = 0; c < added.getNumChannels(); ++c)
            added.addFrom (c, 0, dryWithTail, c, 0, std::min (added.getNumSamples(), dryWithTail.getNumSamples()), -1.0f);
    }

    // Matched to the outputs by index, so the order must follow the MATERIAL values in the loop
    // above.
    const char* captions[] { "output, MATERIAL 0 (noise)", "output, MATERIAL 0.5 (body)", "output, MATERIAL 1 (ping)" };

    // The plug-in's triggers, from its own detector at the default settings the renders use.
    flintwick::analysis::TriggerList triggerList (flintwick::render::analysisSettings ({}, sampleRate, dryWithTail.getNumSamples()));
    triggerList.process (dryWithTail.getArrayOfReadPointers(), dryWithTail.getNumChannels(), dryWithTail.getNumSamples());

    juce::Array<int> triggers;
    for (const auto& t : triggerList.triggers())
        triggers.add ((int) t.frame);

    // The lanes hold pointers into outputs and taps, so they are built only once both vectors have
    // stopped growing; a pointer taken in the render loop would dangle when a later push_back
    // moved the elements.
    for (size_t i = 0; i < outputs.size(); ++i)
        lanes.push_back (
            { juce::String (captions[i]) + ": input (grey) + taps (teal), " + juce::String (triggers.size()) + " triggers (marked)",
              &outputs[i], triggers, &taps[i] });

    const auto png = outDir.getChildFile ("demo-waveforms.png");

    if (auto r = flintwick::common::writePng (flintwick::analysis::plotWaveforms (lanes, sampleRate), png); r.failed())
        return fail (r.getErrorMessage());

    std::printf ("wrote %s\n", png.getFullPathName().toRawUTF8());
    return 0;
}
