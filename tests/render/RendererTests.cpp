// flintwick-render run as a user runs it: files in, files out, exit status and message.
#include "AudioBuffers.h"
#include "FactoryPresets.h"
#include "JuceAudioFiles.h"
#include "ProgramRun.h"
#include "Renderer.h"
#include "StopSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <sndfile.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace
{
// How one call of runRenderer ended. The tests compare output whole where silence or exact wording
// is the rule, and look for a fragment where more may be printed.
struct Run
{
    int exitCode;
    juce::String output;
};

/** Ends a shell wrapper as the program it ran ended, its status in $status: a death by a signal
    passes through as the wrapper's own death by the same signal, where a shell would turn it
    into 128 + the signal. */
const std::string passOnDeath = "[ $status -le 128 ] || kill -s \"$(kill -l $status)\" $$; exit $status";

/** Runs the renderer with args, with HOME set to home when one is given. A renderer killed by
    a signal fails the test there, naming the signal; its exit code then reads 128 + the signal. */
Run runRenderer (const juce::StringArray& args, const juce::File& home = {})
{
    std::vector<std::string> argv { FLINTWICK_RENDER_BINARY };
    for (const auto& a : args)
        argv.push_back (a.toStdString());

    // An empty list adds nothing to the environment. Tests that depend on installed plug-ins or on
    // the user's presets pass a home of their own, so that what the person running them has
    // installed there cannot change the result.
    std::vector<std::string> environment;
    if (home != juce::File())
        environment.push_back ("HOME=" + home.getFullPathName().toStdString());

    const auto run = flintwick::test::runProgram (argv, environment);
    flintwick::test::expectEndedByItself (run, "flintwick-render " + args.joinIntoString (" ").toStdString());
    // The bytes are decoded as UTF-8 with their length given; the batch test depends on this when
    // it looks for a folder name outside ASCII.
    return { run.exitCode, juce::String::fromUTF8 (run.output.data(), (int) run.output.size()) };
}

/** Decaying 200 Hz bursts of 40 ms at the given frames and levels, on silence. On stereo the
    bursts at odd positions in the list sound on the left channel only, so they count half. */
juce::AudioBuffer<float> makeHits (int numChannels, int numSamples, double sampleRate, const std::vector<std::pair<int, float>>& hits)
{
    // The buffer must be cleared by hand: a juce::AudioBuffer made with a size holds whatever was
    // in its memory, and the loop below writes only the bursts.
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();

    for (size_t h = 0; h < hits.size(); ++h)
    {
        const auto [start, level] = hits[h];

        // A burst is 1764 frames at 44100 Hz, by which time it has decayed to exp(-4), about 0.018
        // of its level. One that would run past the end of the buffer is cut there.
        for (int i = 0; i < (int) (0.04 * sampleRate) && start + i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            // The phase of 0.5 makes a burst start away from zero, at sin(0.5), about 0.48 of its
            // level. A level of 0.9 so begins at 0.43 at once, instead of creeping up from
            // silence.
            const auto x = level * (float) (std::sin (juce::MathConstants<double>::twoPi * 200.0 * t + 0.5) * std::exp (-t / 0.01));

            // On stereo, positions 1, 3, 5 and so on write channel 0 alone. Channel 0 therefore
            // carries every burst, which suits findTapStarts, as it looks at that channel only.
            for (int c = 0; c < (numChannels == 2 && h % 2 == 1 ? 1 : numChannels); ++c)
                buffer.setSample (c, start + i, x);
        }
    }

    return buffer;
}

/** The rows of a CSV trigger list: sample, time, level, voice, took_over. */
std::vector<juce::StringArray> readCsv (const juce::File& file)
{
    // Trimming the end drops the final newline, which would otherwise risk an empty last row. For
    // a missing or empty file lines[0] is an empty string, so the header check fails instead of
    // reading out of bounds.
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trimEnd());
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot stand
    // in a function that returns one.
    EXPECT_EQ (lines[0], "sample,time_s,level,voice,took_over");

    std::vector<juce::StringArray> rows;
    for (int i = 1; i < lines.size(); ++i)
        rows.push_back (juce::StringArray::fromTokens (lines[i], ",", ""));
    return rows;
}

/** The frames at which the added signal starts after a stretch without it: the triggers,
    where taps do not overlap. A tap may round away against a loud input for a sample or
    two, so a start needs a stretch of untouched samples before it. */
std::vector<juce::int64> findTapStarts (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed)
{
    constexpr int minimumGap = 256;
    std::vector<juce::int64> starts;
    // Starting with a full gap lets a tap at frame 0 count as a start.
    auto untouched = minimumGap;

    // The render is longer than its input by the tail, so only the frames both have are compared.
    for (int i = 0; i < std::min (dry.getNumSamples(), processed.getNumSamples()); ++i)
    {
        // Exact equality is meant: where no tap sounds, the render must hold the input's samples
        // bit for bit. One differing sample ends the untouched stretch.
        if (processed.getSample (0, i) == dry.getSample (0, i))
        {
            ++untouched;
            continue;
        }

        // With a gap of 256, a tap that matches the input by rounding for two samples resumes with
        // untouched at 2 and adds no second start. Taps must therefore lie more than 256 untouched
        // frames apart to be told apart.
        if (untouched >= minimumGap)
            starts.push_back (i);

        untouched = 0;
    }

    return starts;
}

/** Quiet noise with two loud hits, at 44100 Hz. */
juce::AudioBuffer<float> makeInput (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The fixed seed gives the same noise on every call, so inputs made with the same arguments
    // are identical. The hits lie at 10000 and 40000: a buffer of 4410 frames has neither, one of
    // 13230 or 30000 has only the first.
    juce::Random random (3);
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n,
                              0.01f * (random.nextFloat() - 0.5f) + ((n >= 10000 && n < 10100) || (n >= 40000 && n < 40100) ? 0.8f : 0.0f));
    return buffer;
}

// Gives each test a folder of its own, made before its body and deleted with all it holds
// afterwards. Several tests count or list the files in it to prove that a run left nothing extra,
// so anything a test writes there must be allowed for in those checks.
struct RendererTest : public ::testing::Test
{
    // Must stay above dir, which is initialised from it: members are initialised in the order they
    // are declared. It only supplies an unused name; SetUp makes a folder of that name.
    juce::TemporaryFile folderName;
    juce::File dir = folderName.getFile();

    // A fatal failure here keeps GoogleTest from running the test's body, so no test works without
    // its folder.
    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // Writes a 32-bit float WAV, so the samples reach the renderer exactly as the test made them.
    // A repeated name replaces the earlier file, as when a test loops over channel counts.
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& buffer, double sampleRate = 44100.0)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (flintwick::common::writeWav (file, buffer, sampleRate).wasOk());
        return file;
    }
};
} // namespace

TEST_F (RendererTest, RendersMonoAndStereoWithTheTail)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto input = makeInput (channels, 60000);
        const auto in = write ("in.wav", input);
        const auto out = dir.getChildFile ("out.wav");

        // Neither the hit positions nor the length of 60000 is a multiple of the block of 256
        // (60000 / 256 = 234.375), so onsets fall inside blocks and the last block of input is a
        // partial one.
        const auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE, "--material", "0.8",
                                        "--decay", "300", "--block", "256" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        double rate = 0.0;
        unsigned int bits = 0;
        const auto result = readWithJuce (out, &rate, &bits);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (bits, 32u);
        ASSERT_EQ (result.getNumChannels(), channels);
        // The render is longer than its input by 1.5 s, which is 66150 frames at 44100 Hz, though
        // the decay asked for here is only 300 ms.
        ASSERT_EQ (result.getNumSamples(), 60000 + 66150);

        for (int c = 0; c < channels; ++c)
        {
            // Untouched before the first onset, bit for bit; taps after each onset.
            for (int n = 0; n < 10000; ++n)
                ASSERT_EQ (result.getSample (c, n), input.getSample (c, n)) << n;

            // Subtracting the input from the render leaves just what the plug-in added. The two
            // windows checked run from the hits at 10000 and 40000 for 5000 frames each, and a
            // peak above 0.05 in them shows that a tap sounded.
            juce::AudioBuffer<float> added (1, 60000);
            added.copyFrom (0, 0, result, c, 0, 60000);
            added.addFrom (0, 0, input, c, 0, 60000, -1.0f);
            EXPECT_GT (added.getMagnitude (0, 10000, 5000), 0.05f);
            EXPECT_GT (added.getMagnitude (0, 40000, 5000), 0.05f);

            // The tail carries the end of the last tap, then silence.
            EXPECT_EQ (result.getMagnitude (c, 120000, 6150), 0.0f);
        }
    }
}

namespace
{
// Declared ahead of their definitions further down. All unnamed namespaces of one source file are
// the same namespace, so these are the functions defined there.
void putLittleEndian32 (juce::MemoryBlock& data, size_t at, juce::uint32 value);
size_t offsetAfter (const juce::MemoryBlock& data, const char* id);
} // namespace

TEST_F (RendererTest, RefusesBadInputWithAMessageAndNoOutput)
{
    const auto good = write ("good.wav", makeInput (2, 4410));
    const auto notAudio = dir.getChildFile ("text.wav");
    notAudio.replaceWithText ("this is not audio");
    const auto threeChannels = write ("three.wav", makeInput (3, 4410));
    // A header damaged to claim 1.85 GHz (the rate follows the fmt chunk's size, format tag
    // and channel count).
    const auto fastRate = write ("fast.wav", makeInput (2, 4410));
    {
        juce::MemoryBlock d;
        ASSERT_TRUE (fastRate.loadFileAsData (d));
        // The offset 8 skips the chunk's four-byte size, the two-byte format tag and the two-byte
        // channel count. The file stays a well-formed WAV apart from its rate, so it is the rate
        // that gets it refused.
        putLittleEndian32 (d, offsetAfter (d, "fmt ") + 8, 1850000000);
        ASSERT_TRUE (fastRate.replaceWithData (d.getData(), d.getSize()));
    }
    // A header damaged to claim 65535 channels: more than libsndfile opens at all.
    const auto manyChannels = write ("many.wav", makeInput (2, 4410));
    {
        juce::MemoryBlock d;
        ASSERT_TRUE (manyChannels.loadFileAsData (d));
        const auto channels = offsetAfter (d, "fmt ") + 6; // after the chunk's size and the format tag
        d[channels] = d[channels + 1] = (char) 0xff;
        ASSERT_TRUE (manyChannels.replaceWithData (d.getData(), d.getSize()));
    }
    // A folder with the right ending but nothing in it: it is found, so the failure must come from
    // loading it. The closing count looks at files alone and leaves this folder out.
    const auto notABundle = dir.getChildFile ("empty.vst3");
    notABundle.createDirectory();
    const auto out = dir.getChildFile ("out.wav");

    // One command line to be refused. The message is a fragment the output must contain, and
    // output is the path that must not exist after the run. Exit code 2 is expected where the
    // command line itself is at fault, 1 where it reads well but a file, folder, format or plug-in
    // it names cannot be used.
    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        juce::String message;
        juce::File output;
    };

    const juce::String plugin = FLINTWICK_TEST_BUNDLE;
    // Where a case expects 2 and names no plug-in, the refusal has to come out the same whether or
    // not one is installed on the machine.
    const std::vector<Case> cases {
        { "missing input",
          { dir.getChildFile ("none.wav").getFullPathName(), out.getFullPathName(), "--plugin", plugin },
          1,
          "input not found",
          out },
        { "not audio",
          { notAudio.getFullPathName(), out.getFullPathName(), "--plugin", plugin },
          1,
          "unsupported or unreadable audio file",
          out },
        { "three channels",
          { threeChannels.getFullPathName(), out.getFullPathName(), "--plugin", plugin },
          1,
          "unsupported channel count 3 in " + threeChannels.getFullPathName() + " (mono or stereo only)",
          out },
        { "more channels than any reader opens",
          { manyChannels.getFullPathName(), out.getFullPathName(), "--plugin", plugin },
          1,
          "unsupported channel count 65535 in " + manyChannels.getFullPathName() + " (mono or stereo only)",
          out },
        { "a sample rate no recording has",
          { fastRate.getFullPathName(), out.getFullPathName(), "--plugin", plugin },
          1,
          "unsupported sample rate 1850000000 Hz in " + fastRate.getFullPathName() + " (audio runs at 8 to 768 kHz)",
          out },
        { "a sample rate no recording has, analysed",
          { fastRate.getFullPathName(), "--analyse" },
          1,
          "unsupported sample rate 1850000000 Hz",
          out },
        { "output folder missing",
          { good.getFullPathName(), dir.getChildFile ("no/out.wav").getFullPathName(), "--plugin", plugin },
          1,
          "cannot write output",
          dir.getChildFile ("no/out.wav") },
        { "bundle missing",
          { good.getFullPathName(), out.getFullPathName(), "--plugin", dir.getChildFile ("none.vst3").getFullPathName() },
          1,
          "plug-in bundle not found",
          out },
        { "not a bundle",
          { good.getFullPathName(), out.getFullPathName(), "--plugin", notABundle.getFullPathName() },
          1,
          "no VST3 plug-in could be loaded",
          out },
        { "decay out of range",
          { good.getFullPathName(), out.getFullPathName(), "--decay", "5" },
          2,
          "--decay must be between 10 and 1500",
          out },
        { "material not a number",
          { good.getFullPathName(), out.getFullPathName(), "--material", "abc" },
          2,
          "--material needs a number",
          out },
        { "sensitivity above 1",
          { good.getFullPathName(), out.getFullPathName(), "--sensitivity", "1.5" },
          2,
          "--sensitivity must be between 0 and 1",
          out },
        { "block not whole", { good.getFullPathName(), out.getFullPathName(), "--block", "1.5" }, 2, "--block needs a whole number", out },
        { "unknown option", { good.getFullPathName(), out.getFullPathName(), "--volume", "3" }, 2, "unknown option --volume", out },
        { "missing value", { good.getFullPathName(), out.getFullPathName(), "--decay" }, 2, "--decay needs a value", out },
        { "no output named", { good.getFullPathName() }, 2, "expected INPUT and OUTPUT", out },
        { "onsets of unknown kind",
          { good.getFullPathName(), out.getFullPathName(), "--onsets", dir.getChildFile ("t.json").getFullPathName() },
          2,
          "--onsets needs a file ending in .csv or .txt",
          out },
        { "plot not a PNG",
          { good.getFullPathName(), "--analyse", "--plot", dir.getChildFile ("p.jpg").getFullPathName() },
          2,
          "--plot needs a file ending in .png",
          dir.getChildFile ("p.jpg") },
        { "sweep without analysis", { good.getFullPathName(), out.getFullPathName(), "--sweep" }, 2, "--sweep needs --analyse", out },
        { "analysis into a folder",
          { good.getFullPathName(), "--analyse", "-o", dir.getFullPathName() },
          2,
          "--analyse writes no audio",
          out },
        { "output of no format written",
          { good.getFullPathName(), dir.getChildFile ("out.xyz").getFullPathName(), "--plugin", plugin },
          2,
          "cannot write .xyz files (the output's name must end in .wav, .aiff, .flac, .ogg, .opus, .mp3)",
          dir.getChildFile ("out.xyz") },
        { "bits for a lossy codec",
          { good.getFullPathName(), dir.getChildFile ("out.ogg").getFullPathName(), "--bits", "16" },
          2,
          "--bits does not apply to Ogg Vorbis",
          dir.getChildFile ("out.ogg") },
        { "float FLAC",
          { good.getFullPathName(), dir.getChildFile ("out.flac").getFullPathName(), "--float" },
          2,
          "FLAC has no floating-point samples",
          dir.getChildFile ("out.flac") },
        { "bits of no format", { good.getFullPathName(), out.getFullPathName(), "--bits", "20" }, 2, "--bits needs 16, 24 or 32", out },
        { "type without a folder",
          { good.getFullPathName(), out.getFullPathName(), "--type", "flac" },
          2,
          "--type goes with -o FOLDER",
          out },
        { "Opus at 44.1 kHz",
          { good.getFullPathName(), dir.getChildFile ("out.opus").getFullPathName(), "--plugin", plugin },
          1,
          "Ogg Opus takes 8000, 12000, 16000, 24000, 48000 Hz, not the input's 44100 Hz",
          dir.getChildFile ("out.opus") },
        { "batch into a missing folder",
          { good.getFullPathName(), "-o", dir.getChildFile ("no").getFullPathName(), "--plugin", plugin },
          1,
          "does not exist",
          dir.getChildFile ("no") },
        { "onsets folder missing",
          { good.getFullPathName(), out.getFullPathName(), "--plugin", plugin, "--onsets",
            dir.getChildFile ("no/t.csv").getFullPathName() },
          1,
          "cannot write onsets",
          out },
        { "plot is a folder",
          { good.getFullPathName(), "--analyse", "--plot", notABundle.getFullPathName() + ".png" },
          1,
          "cannot write plot",
          out },
    };

    // A folder named like a picture cannot be replaced by one.
    ASSERT_TRUE (juce::File (notABundle.getFullPathName() + ".png").createDirectory());

    // All cases share the one folder and mostly the same out, so an output wrongly left by one
    // case also fails those after it and the closing count.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runRenderer (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.startsWith ("flintwick-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // The text is trimmed first, so the newline that ends the message is allowed and a second
        // line is not.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line: " << run.output;
        EXPECT_FALSE (c.output.exists());
    }

    // Nothing but the five inputs is left in the folder: no temporary files either.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 5);
}

TEST_F (RendererTest, ExistingOutputSurvivesAFailedRender)
{
    // The old contents are markers. They survive only if the renderer leaves its outputs alone
    // until it has something to put in their place, so a failure at the input must come before
    // anything is opened for overwriting.
    const auto out = dir.getChildFile ("out.wav");
    out.replaceWithText ("keep me");
    const auto notAudio = dir.getChildFile ("text.wav");
    notAudio.replaceWithText ("this is not audio");

    const auto onsets = dir.getChildFile ("onsets.csv");
    onsets.replaceWithText ("keep me too");
    const auto plot = dir.getChildFile ("plot.png");
    plot.replaceWithText ("and me");

    // Both reports are named as well as the audio, because the rule covers all three outputs of a
    // run.
    const auto run = runRenderer ({ notAudio.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE, "--onsets",
                                    onsets.getFullPathName(), "--plot", plot.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (out.loadFileAsString(), "keep me");
    EXPECT_EQ (onsets.loadFileAsString(), "keep me too");
    EXPECT_EQ (plot.loadFileAsString(), "and me");
}

TEST_F (RendererTest, PrintsHelp)
{
    const auto run = runRenderer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("usage: flintwick-render INPUT OUTPUT"));
}

TEST_F (RendererTest, TriggerListIsWhereTheBundleTaps)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channels");

            // Hits a quarter of a second apart at levels around the threshold; with a 10 ms
            // decay no tap overlaps the next, and the quiet ones get none.
            std::vector<std::pair<int, float>> hits;
            // The levels climb from 0.2 to 0.6 in steps of 0.05 and start again at the tenth hit.
            // The extra 7 frames per hit shift the starts against the block grid: at 44100 Hz the
            // fifth hit falls at 48510 + 28 = 48538.
            for (int h = 0; h < 16; ++h)
                hits.push_back ({ (int) ((0.1 + 0.25 * h) * rate) + h * 7, 0.2f + 0.05f * (float) (h % 9) });

            const auto input = makeHits (channels, (int) (4.2 * rate), rate, hits);
            const auto in = write ("hits.wav", input, rate);
            const auto out = dir.getChildFile ("out.wav");
            const auto csv = dir.getChildFile ("t.csv"), labels = dir.getChildFile ("t.txt");

            // One --onsets names one file, so the render is run once for each kind. The second run
            // overwrites out.wav with the same options, and the taps are read from that one.
            for (const auto& onsets : { csv, labels })
            {
                // Blocks of 333 frames put the hits at varying places within a block, so a trigger
                // reported relative to its block, or rounded to one, would not match the audio.
                const auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE, "--decay",
                                                "10", "--block", "333", "--onsets", onsets.getFullPathName() });
                ASSERT_EQ (run.exitCode, 0) << run.output;
            }

            const auto rows = readCsv (csv);
            // The taps are found from the audio alone, independently of the list, so agreement
            // below means the analysis and the plug-in bundle detect alike.
            const auto taps = findTapStarts (input, readWithJuce (out));
            // Some hits must fire and some must not. If none or all did, the list and the audio
            // could agree without the threshold being tested.
            ASSERT_GT (taps.size(), 4u);
            ASSERT_LT (taps.size(), hits.size());
            // The sizes must match before the loop, which uses one index for the rows, the taps
            // and the label lines.
            ASSERT_EQ (rows.size(), taps.size());

            juce::StringArray labelLines;
            labelLines.addLines (labels.loadFileAsString().trimEnd());
            ASSERT_EQ ((size_t) labelLines.size(), rows.size());

            for (size_t i = 0; i < rows.size(); ++i)
            {
                EXPECT_EQ (rows[i][0].getLargeIntValue(), taps[i]);
                // Half a microsecond leaves room for a time rounded to six decimals, and no more.
                EXPECT_NEAR (rows[i][1].getDoubleValue(), (double) taps[i] / rate, 0.5e-6);
                // No tap overlaps the next, so the first voice is free again for every hit and
                // none is taken over.
                EXPECT_EQ (rows[i][3], "0");
                EXPECT_EQ (rows[i][4], "false");

                // Audacity's label track: start and end in seconds, then the label.
                const auto fields = juce::StringArray::fromTokens (labelLines[(int) i], "\t", "");
                ASSERT_EQ (fields.size(), 3);
                EXPECT_EQ (fields[0], fields[1]);
                // The label has only seconds, so they must be written finely enough to name the
                // frame again. At 96000 Hz a frame lasts about 10.4 microseconds, and rounding
                // must land on the right one.
                EXPECT_EQ (juce::roundToInt (fields[0].getDoubleValue() * rate), taps[i]);
                EXPECT_TRUE (fields[2].startsWith (juce::String ((int) i + 1) + ": voice 0, level ")) << fields[2];
            }
        }
    }
}

TEST_F (RendererTest, SweepCountsTheHitsThatReachEachThreshold)
{
    // Five hits held long enough for the envelope to reach their level. A level L first
    // fires at the SENSITIVITY s with 0.5 - 0.48 s = L; these are 0.125, 0.325, ... 0.925.
    const std::vector<float> firstFiresAt { 0.125f, 0.325f, 0.525f, 0.725f, 0.925f };
    // Five hits start half a second apart from 0.5 s to 2.5 s. The last begins at frame 110250 and
    // ends 1323 frames later, inside the 132300 frames of the buffer.
    juce::AudioBuffer<float> input (1, 44100 * 3);
    input.clear();

    // A hit lasts 30 ms and flips its sign at every sample, so its absolute value is constant and
    // the envelope has a steady level to rise to. The levels are 0.44, 0.344, 0.248, 0.152 and
    // 0.056. The firing points lie midway between the sweep's steps of 0.05, so a small error in
    // the envelope or in rounding cannot move a hit across a step.
    for (size_t h = 0; h < firstFiresAt.size(); ++h)
        for (int i = 0; i < 1323; ++i)
            input.setSample (0, 22050 + (int) h * 22050 + i, (i % 2 == 0 ? 1.0f : -1.0f) * (0.5f - 0.48f * firstFiresAt[h]));

    const auto run = runRenderer ({ write ("levels.wav", input).getFullPathName(), "--analyse", "--sweep" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray lines;
    lines.addLines (run.output);
    const auto header = lines.indexOf ("sensitivity  threshold  triggers  lost  first (s)  last (s)");
    // indexOf gives -1 when the header is missing, which must stop the test before it is used to
    // index. The 22 lines wanted are the header itself and the 21 steps from 0 to 1.
    ASSERT_GE (header, 0) << run.output;
    ASSERT_GE (lines.size(), header + 22);

    for (int step = 0; step <= 20; ++step)
    {
        const auto s = 0.05f * (float) step;
        const auto fields = juce::StringArray::fromTokens (lines[header + 1 + step], " ", "");
        auto cells = fields;
        // The columns are padded with spaces, and splitting at single spaces yields an empty
        // string for each extra one. These are dropped so that a cell's position is its column.
        cells.removeEmptyStrings();
        SCOPED_TRACE (lines[header + 1 + step]);
        ASSERT_EQ (cells.size(), 6);

        // At s = 0.55, for example, the threshold is 0.5 - 0.48 × 0.55 = 0.236, and the three hits
        // at 0.44, 0.344 and 0.248 exceed it. The firing points 0.125, 0.325 and 0.525 are the
        // ones not above 0.55, so the count is 3 and the last trigger lies at 1.5 s.
        const auto expected = (int) std::count_if (firstFiresAt.begin(), firstFiresAt.end(), [s] (float f) { return f <= s; });
        EXPECT_NEAR (cells[0].getFloatValue(), s, 1e-6f);
        EXPECT_NEAR (cells[1].getFloatValue(), 0.5f - 0.48f * s, 1e-4f);
        EXPECT_EQ (cells[2].getIntValue(), expected);
        EXPECT_EQ (cells[3], "0");

        // The loudest hit comes first, half a second in, and the quieter ones follow.
        if (expected > 0)
        {
            EXPECT_NEAR (cells[4].getDoubleValue(), 0.5, 0.005);
            EXPECT_NEAR (cells[5].getDoubleValue(), 0.5 * expected, 0.005);
        }
        else
        {
            // At steps 0, 0.05 and 0.10 no hit reaches the threshold, and a time that does not
            // exist is printed as a dash rather than as a number.
            EXPECT_EQ (cells[4], "-");
        }
    }
}

TEST_F (RendererTest, AnalysisSummarisesAndDrawsWithoutRendering)
{
    // The second hit, 90 ms after the first, rises through the threshold before the detector
    // has re-armed, so it gets no tap of its own; the third, 0.4 s later, does.
    const auto input = write ("hits.wav", makeHits (1, 44100, 44100.0, { { 4410, 0.9f }, { 4410 + 3969, 0.9f }, { 22050, 0.5f } }));
    const auto plot = dir.getChildFile ("detector.png");
    const auto run = runRenderer ({ input.getFullPathName(), "--analyse", "--plot", plot.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The lines tie together: 0.5 - 0.48 × 0.5 gives the threshold 0.26, the two triggers are 0.4
    // s apart, and the one hit counted without a tap is the second.
    for (const auto* line : { "hits.wav: 44100 Hz, mono, 1.000 s", "sensitivity 0.5: threshold 0.26, re-arm below 0.13",
                              "triggers: 2, from 0.100 s to 0.501 s", "smallest spacing: 0.400 s (", "voices taken over: 0",
                              "(hits without a tap of their own): 1" })
        EXPECT_TRUE (run.output.contains (line)) << line << " in\n" << run.output;

    // Decoding the file proves that it is a readable picture, not merely that something was
    // written under its name.
    const auto image = juce::ImageFileFormat::loadFrom (plot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1600);

    // Nothing else was written.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 2);
}

namespace
{
/** Writes buffer to file in the given format at 16 bits, as recorders write them. */
void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // The stream is held by a unique_ptr until a writer exists. JUCE's writer takes the stream
    // over only when it could be made, so on failure the pointer here still closes and frees it.
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // A failed ASSERT in here leaves only this helper, not the test that called it. The caller
    // therefore checks the file for itself by reading it back.
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // From here the writer owns the stream. Keeping it in both places would delete it twice. The
    // writer completes the file when it is destroyed at the end of the function, so the file must
    // not be read before this returns.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

/** The byte offset just past the first occurrence of the four-character id in data. */
size_t offsetAfter (const juce::MemoryBlock& data, const char* id)
{
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end.
    const std::string bytes (static_cast<const char*> (data.getData()), data.getSize());
    const auto at = bytes.find (id);
    EXPECT_NE (at, std::string::npos) << id << " not found";
    // The result points just past the id, so in a RIFF or AIFF chunk it is the position of the
    // chunk's four-byte size, and offsets into the chunk's contents start 4 further on. Only the
    // first occurrence counts; the headers searched for stand ahead of the audio, whose bytes
    // might spell an id by chance.
    return at + 4;
}

void putLittleEndian32 (juce::MemoryBlock& data, size_t at, juce::uint32 value)
{
    // The lowest byte goes first, as RIFF files store numbers: 0x7ffffff8 becomes f8 ff ff 7f. The
    // four bytes must already be there, as the block is not grown.
    for (size_t i = 0; i < 4; ++i)
        data[at + i] = (char) ((value >> (8 * i)) & 0xff);
}

void putBigEndian32 (juce::MemoryBlock& data, size_t at, juce::uint32 value)
{
    // The highest byte goes first, as AIFF and FLAC store numbers: 0x00ffffff becomes 00 ff ff ff.
    for (size_t i = 0; i < 4; ++i)
        data[at + i] = (char) ((value >> (8 * (3 - i))) & 0xff);
}

/** Runs the renderer with SIGINT, SIGTERM and SIGHUP at their defaults (whatever this test
    inherited), its output into log; returns its pid. */
pid_t spawnRenderer (const juce::StringArray& args, const juce::File& log)
{
    std::vector<std::string> strings { FLINTWICK_RENDER_BINARY };
    for (const auto& a : args)
        strings.push_back (a.toStdString());

    // The pointers lead into strings, so that vector must be complete before this loop and stay
    // alive and unchanged until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back (nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // An ignored signal stays ignored in a program started from here. Under nohup, for instance,
    // SIGHUP would be ignored, and the renderer would start differently from one run at a
    // terminal.
    sigset_t defaults;
    sigemptyset (&defaults);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&defaults, signal);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    // Without this flag the set of signals given above has no effect.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The actions run in the order they are added: standard output is opened on the log first,
    // then standard error is made a copy of it, so both end up in one file. O_TRUNC empties the
    // log, so a second spawn with the same log holds only its own messages.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    // The process is still running when its pid is returned, and the caller has to collect it with
    // waitpid.
    pid_t pid = -1;
    EXPECT_EQ (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return pid;
}

/** The names of the files in a folder, sorted. */
juce::StringArray fileNames (const juce::File& dir)
{
    // Folders are listed as well as files, but not what they contain. The list is sorted because a
    // file system gives its entries in no fixed order, and the tests compare whole lists.
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST_F (RendererTest, DamagedFilesAreTakenForWhatTheyHold)
{
    // Quiet noise, so that no tap sounds and the output is the input, then silence.
    constexpr int frames = 13230; // 0.3 s at 44.1 kHz
    // At this length makeInput puts in only the hit at 10000; the one at 40000 lies past the end.
    // Clearing 100 frames there in both channels removes it, and the halved gain leaves noise
    // within 0.0025 of zero.
    auto input = makeInput (2, frames);
    input.applyGain (0.5f);
    input.clear (0, 10000, 100);
    input.clear (1, 10000, 100);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    // One kind of damage to an intact file. The function changes the file's bytes in memory, held
    // is the number of frames the render must then contain before its tail, and headerSays is the
    // length the warning must quote.
    struct Case
    {
        const char* name;
        juce::AudioFormat* format; // null: a 32-bit float WAV
        const char* fileName;
        std::function<void (juce::MemoryBlock&)> damage;
        juce::int64 held;       // frames the file still holds; 0 to be refused
        const char* headerSays; // as the warning prints it; null: no warning
    };

    // The lengths quoted follow from the damaged fields at 44100 Hz. The WAV claims 0x7ffffff8 =
    // 2147483640 bytes; at 8 bytes for a stereo float frame that is 268435455 frames, or 6086.972
    // s, printed as 1:41:26.972.
    const std::vector<Case> cases {
        { "WAV whose data chunk claims hours", nullptr, "long.wav",
          [] (juce::MemoryBlock& d) { putLittleEndian32 (d, offsetAfter (d, "data"), 0x7ffffff8); }, frames, "1:41:26.972" },
        { "AIFF whose frame count and sound chunk claim minutes", &aiff, "long.aiff",
          [] (juce::MemoryBlock& d)
          {
              // In the COMM chunk the frame count follows the four-byte size and the two-byte
              // channel count, hence the 6. 0x00ffffff is 16777215 frames, which is 380.436 s or
              // 6:20.436.
              putBigEndian32 (d, offsetAfter (d, "COMM") + 6, 0x00ffffff);
              // The sound chunk's size is inflated too, so that neither field contradicts the
              // other and only the file's real end shows how much audio there is.
              putBigEndian32 (d, offsetAfter (d, "SSND"), 0x7ffffff0);
          },
          frames, "6:20.436" },
        { "FLAC whose stream info claims a day", &flac, "long.flac",
          [] (juce::MemoryBlock& d)
          {
              // The total is the low 36 bits of the eight bytes after the block sizes.
              const auto at = offsetAfter (d, "fLaC") + 4 + 10 + 3;
              // This byte is shared: its upper four bits still belong to the sample size and are
              // kept, its lower four are the top of the 36-bit total. With them zero and
              // 0xf0000000 below, the total is 4026531840 frames, or 91304.577 s, printed as
              // 25:21:44.577.
              d[at] = (char) ((d[at] & 0xf0) | 0x0);
              putBigEndian32 (d, at + 1, 0xf0000000);
          },
          frames, "25:21:44.577" },
        { "FLAC whose stream info claims fewer frames than it holds", &flac, "short.flac",
          [] (juce::MemoryBlock& d)
          {
              // The offsets skip the block's four-byte header, its ten bytes of block and frame
              // sizes, and three bytes holding the rate, the channel count and the start of the
              // sample size.
              const auto at = offsetAfter (d, "fLaC") + 4 + 10 + 3;
              d[at] = (char) (d[at] & 0xf0);
              putBigEndian32 (d, at + 1, 10000);
          },
          10000, nullptr },
        { "WAV cut in the middle of a frame", nullptr, "cut.wav", [] (juce::MemoryBlock& d) { d.setSize (d.getSize() - 5); }, frames - 1,
          "0.300 s" },
        { "WAV whose header claims no frames", nullptr, "none.wav",
          [] (juce::MemoryBlock& d) { putLittleEndian32 (d, offsetAfter (d, "data"), 0); }, 0, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.getChildFile (c.fileName);

        if (c.format == nullptr)
            write (c.fileName, input);
        else
            writeAudio (*c.format, file, input, 44100.0);

        // What the undamaged file reads as (16-bit formats round the samples).
        const auto written = readWithJuce (file);
        ASSERT_EQ (written.getNumSamples(), frames);

        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        // The damage is applied after the intact file was read into written, which is what the
        // render is compared with below.
        c.damage (data);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        const auto out = dir.getChildFile ("out.wav");
        const auto run = runRenderer ({ file.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE });
        const auto analysis = runRenderer ({ file.getFullPathName(), "--analyse" });

        // A refused input leaves no output. The check needs out.wav to be absent beforehand, which
        // is why the loop deletes it after each successful case.
        if (c.held == 0)
        {
            EXPECT_EQ (run.exitCode, 1);
            EXPECT_TRUE (run.output.contains ("the input holds no audio: " + file.getFullPathName())) << run.output;
            EXPECT_FALSE (out.exists());
            EXPECT_EQ (analysis.exitCode, 1);
            continue;
        }

        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_EQ (analysis.exitCode, 0) << analysis.output;

        // A header that claims fewer frames than the file holds is believed: the rest is not
        // the recording's.
        if (c.headerSays == nullptr)
        {
            EXPECT_FALSE (run.output.contains ("warning")) << run.output;
        }
        else
        {
            // Both lengths are printed to the millisecond, so they can look alike: the WAV cut by
            // five bytes holds 13229 of its 13230 frames, 0.29998 s, and both are written as 0.300
            // s. The warning is expected even then.
            const auto warning = "warning: " + file.getFullPathName() + " is truncated: its header says " + c.headerSays + ", it holds "
                                 + juce::String::formatted ("%.3f s", (double) c.held / 44100.0) + "; ";
            EXPECT_TRUE (run.output.contains (warning + "rendering what it holds")) << run.output;
            EXPECT_TRUE (analysis.output.contains (warning + "analysing what it holds")) << analysis.output;
        }

        EXPECT_TRUE (analysis.output.contains (juce::String::formatted ("stereo, %.3f s", (double) c.held / 44100.0))) << analysis.output;

        // The frames it holds, untouched, then the tail's silence: nothing read past the data.
        const auto result = readWithJuce (out);
        // The tail follows the frames actually held, not those the header claims. Believing the
        // AIFF's header, for instance, would give a render of more than six minutes.
        ASSERT_EQ (result.getNumSamples(), c.held + 66150);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Exact equality can be asked for because no tap sounds on this quiet input and the
            // output is floating point, so nothing is added and nothing rounded.
            for (int n = 0; n < c.held; ++n)
                ASSERT_EQ (result.getSample (ch, n), written.getSample (ch, n)) << n;

            EXPECT_EQ (result.getMagnitude (ch, (int) c.held, 66150), 0.0f);
        }

        out.deleteFile();
    }
}

TEST_F (RendererTest, RefusesAnOutputItsFileSystemCannotHold)
{
    // A small file system of its own: a tmpfs mounted in a private mount namespace.
    if (flintwick::test::runProgram ({ "unshare", "--mount", "--map-root-user", "true" }).exitCode != 0)
        GTEST_SKIP() << "cannot make a mount namespace here to mount a small file system";

    // The render has 88200 + 66150 = 154350 frames of 8 bytes, that is 1234800 bytes.
    const auto in = write ("in.wav", makeInput (2, 88200)); // the output needs about 1.2 MB
    const auto mount = dir.getChildFile ("small");
    ASSERT_TRUE (mount.createDirectory());

    // 2 MiB holds the 1.2 MB output but not the 1 MiB margin kept for the reports and the
    // file system's own bookkeeping.
    for (const auto& [size, exitCode] : { std::pair { "1m", 1 }, { "2m", 1 }, { "8m", 0 } })
    {
        SCOPED_TRACE (size);
        // In the script $0 is the mount point and "$@" the renderer with its arguments. A failed
        // mount exits with 99, which none of the cases expects. The renderer's status is saved
        // before the folder is listed, since echo would replace it, and the listing has to happen
        // inside the script because the mount is visible only in its own namespace.
        const auto run = flintwick::test::runProgram (
            { "unshare", "--mount", "--map-root-user", "sh", "-c",
              std::string ("mount -t tmpfs -o size=") + size
                  + " flintwick-test \"$0\" || exit 99; \"$@\" 2>&1; status=$?; echo \"left: $(ls -A \"$0\")\"; " + passOnDeath,
              mount.getFullPathName().toStdString(), FLINTWICK_RENDER_BINARY, in.getFullPathName().toStdString(),
              mount.getChildFile ("out.wav").getFullPathName().toStdString(), "--plugin", FLINTWICK_TEST_BUNDLE });
        flintwick::test::expectEndedByItself (run, "flintwick-render on a small file system");
        const auto output = juce::String (run.output);
        EXPECT_EQ (run.exitCode, exitCode) << output;

        // Only the 8 MiB case gets here. ls -A shows names that begin with a dot as well, so a
        // hidden leftover would appear beside out.wav.
        if (exitCode == 0)
        {
            EXPECT_TRUE (output.contains ("left: out.wav\n")) << output;
            continue;
        }

        EXPECT_TRUE (output.contains ("flintwick-render: not enough space for " + mount.getChildFile ("out.wav").getFullPathName()
                                      + ": the render needs 1.2 MB, its file system has " + (size[0] == '1' ? "1.0" : "2.0") + " MB free"))
            << output;
        EXPECT_TRUE (output.contains ("left: \n")) << "nothing written: " << output;
    }
}

TEST_F (RendererTest, StopSignalsLeaveNothingBehind)
{
    // Ten seconds rendered a frame per block: long enough to be caught writing.
    const auto in = write ("in.wav", makeInput (1, 441000));
    const auto out = dir.getChildFile ("out.wav");
    // An output from before is in place, so the test can tell a stopped render that leaves it
    // alone from one that replaces or deletes it.
    out.replaceWithText ("keep me");
    const auto onsets = dir.getChildFile ("t.csv");
    // Taken after in.wav and out.wav exist and before any run. The onsets' file is only a name at
    // this point, so if it appears later the comparison fails.
    const auto before = fileNames (dir);

    // The log lives outside the test's folder, so it does not show up in the listings compared.
    juce::TemporaryFile logName;
    const auto log = logName.getFile();

    for (const auto& [signal, name, exitCode] :
         { std::tuple { SIGTERM, "SIGTERM", 143 }, { SIGINT, "SIGINT", 130 }, { SIGHUP, "SIGHUP", 129 } })
    {
        // The exit codes expected are 128 plus the signal's number: 15 gives 143, 2 gives 130 and
        // 1 gives 129. The renderer has to return them itself rather than die of the signal.
        SCOPED_TRACE (name);
        const auto pid = spawnRenderer ({ in.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE, "--block", "1",
                                          "--onsets", onsets.getFullPathName() },
                                        log);
        ASSERT_GT (pid, 0);

        // Wait until the render is writing its temporary file, then stop it.
        const auto writing = [&]
        {
            // A size above zero is asked for as well as the name, so the signal arrives when the
            // file already has contents to be removed, not merely when it has been created.
            for (const auto& f : dir.findChildFiles (juce::File::findFiles, false))
                if (f.getFileName().contains ("_temp") && f.getSize() > 0)
                    return true;
            return false;
        };

        int status = 0;
        bool exited = false;
        // Waits at most about 30 s in steps of 2 ms. Looking for the process's end at each step
        // stops the wait at once if the renderer fails early, instead of running out the time.
        for (int waited = 0; waited < 30000 && ! writing() && ! exited; waited += 2)
        {
            exited = waitpid (pid, &status, WNOHANG) == pid;
            juce::Thread::sleep (2);
        }

        // Must come before kill: once waitpid has collected the process its pid is free, and a
        // signal sent to it could reach an unrelated process.
        ASSERT_FALSE (exited) << "the render ended before it could be stopped: " << log.loadFileAsString();
        ASSERT_TRUE (writing());
        ASSERT_EQ (kill (pid, signal), 0);
        ASSERT_EQ (waitpid (pid, &status, 0), pid);

        ASSERT_TRUE (WIFEXITED (status)) << "killed by signal " << flintwick::test::signalName (WTERMSIG (status)) << ": "
                                         << log.loadFileAsString();
        EXPECT_EQ (WEXITSTATUS (status), exitCode);
        // The whole log is compared, so the stop must produce this one line and no other message,
        // such as a write error caused by the interruption.
        EXPECT_EQ (log.loadFileAsString(), juce::String ("flintwick-render: stopped by ") + name + "; unfinished files removed\n");
        // The same names as before mean that neither a temporary file nor the onsets' file is
        // left. This also readies the folder for the next signal.
        EXPECT_EQ (fileNames (dir), before);
        EXPECT_EQ (out.loadFileAsString(), "keep me");
    }
}

TEST_F (RendererTest, FindsTheInstalledPlugInWhereHostsLook)
{
    // What differs between the plug-in formats: the folder under HOME, the bundle's file name, the
    // name used in messages, the bundle built for the tests, the options that select the format,
    // and the system folders in the order the error message lists them.
    struct Format
    {
        const char *folder, *bundle, *name, *built;
        juce::StringArray options, systemFolders;
    };

    // VST3 by default or with --plugin vst3; --plugin lv2 looks for the LV2 bundle where LV2
    // hosts look, --plugin clap for the CLAP file where CLAP hosts look.
    const Format formats[] {
        { ".vst3", "FLINTWICK.vst3", "VST3", FLINTWICK_TEST_BUNDLE, { "--plugin", "vst3" }, { "/usr/local/lib/vst3", "/usr/lib/vst3" } },
        { ".lv2", "FLINTWICK.lv2", "LV2", FLINTWICK_TEST_LV2_BUNDLE, { "--plugin", "lv2" }, { "/usr/local/lib/lv2", "/usr/lib/lv2" } },
        { ".clap", "FLINTWICK.clap", "CLAP", FLINTWICK_TEST_CLAP_FILE, { "--plugin", "clap" }, { "/usr/lib/clap" } }
    };

    // A mono input, which the stereo LV2 and CLAP plug-ins take on both inputs.
    const auto in = write ("in.wav", makeInput (1, 4410));
    const auto out = dir.getChildFile ("out.wav");
    const auto reference = dir.getChildFile ("reference.wav");
    // The built VST3 bundle is named by path here, so the reference does not depend on any search.
    ASSERT_EQ (runRenderer ({ in.getFullPathName(), reference.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE }).exitCode, 0);

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        const auto home = dir.getChildFile (juce::String ("home-") + format.name);
        ASSERT_TRUE (home.getChildFile (format.folder).createDirectory());

        // Builds the same command line afresh for each run; only what lies in the home folder
        // changes between them. A home for each format keeps one format's bundles out of another's
        // search.
        const auto runAt = [&]
        {
            auto args = juce::StringArray { in.getFullPathName(), out.getFullPathName() };
            args.addArray (format.options);
            return runRenderer (args, home);
        };

        const auto userBundle = home.getChildFile (format.folder).getChildFile (format.bundle);
        // The system folders cannot be redirected as HOME can. On a machine with the plug-in
        // installed there, the first run finds it, so the error is checked only where no copy
        // exists.
        auto systemHasOne = false;
        for (const auto& folder : format.systemFolders)
            systemHasOne = systemHasOne || juce::File (folder).getChildFile (format.bundle).exists();

        // None in the user's folder: the system's copy, or an error naming every folder searched.
        auto run = runAt();

        if (! systemHasOne)
        {
            EXPECT_EQ (run.exitCode, 1);
            EXPECT_EQ (run.output, juce::String ("flintwick-render: no ") + format.bundle + " found in " + home.getFullPathName() + "/"
                                       + format.folder + ", " + format.systemFolders.joinIntoString (", ")
                                       + " (install it there, or name the bundle with --plugin PATH)\n");
            EXPECT_FALSE (out.exists());
        }

        // The user's own copy comes first: a broken one there is the one tried (a CLAP plug-in
        // is one file, the others are folders).
        ASSERT_TRUE (juce::String (format.name) == "CLAP" ? userBundle.replaceWithText ("not a plug-in") : userBundle.createDirectory());
        // The broken copy must end the search with an error. Passing over it to a system copy
        // would hide from the user that their own one does not work.
        run = runAt();
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (
            run.output.contains (juce::String ("no ") + format.name + " plug-in could be loaded from " + userBundle.getFullPathName()))
            << run.output;
        // The broken copy has to go before a link can be made under the same path.
        ASSERT_TRUE (userBundle.deleteRecursively());

        // A working one there renders as the built VST3 bundle does, bit for bit.
        ASSERT_TRUE (juce::File (format.built).createSymbolicLink (userBundle, true));
        // The link leads to the built bundle, so the search finds a working plug-in under the
        // user's folder without a copy being made.
        run = runAt();
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output, "");
        // One reference serves all three formats, so VST3, LV2 and CLAP must give the same file
        // down to the header, and a mono input must stay mono even through a stereo plug-in.
        EXPECT_TRUE (out.hasIdenticalContentTo (reference));
        // Removed so that the next format's first run can be checked for writing nothing.
        ASSERT_TRUE (out.deleteFile());
    }
}

TEST_F (RendererTest, PrintsItsVersion)
{
    const auto run = runRenderer ({ "--version" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output, "flintwick-render " FLINTWICK_VERSION "\n");
}

namespace
{
/** Writes buffer with libsndfile in a format of its own (major format and coding). */
bool writeWithSndfile (const juce::File& file, int format, int sampleRate, const juce::AudioBuffer<float>& buffer)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = buffer.getNumChannels();
    info.format = format;
    auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

    if (sf == nullptr)
        return false;

    // libsndfile takes the channels interleaved, while the buffer keeps each channel apart: frame
    // n of channel c goes to n × channels + c, so in stereo the right sample of frame 3 lands at
    // index 7.
    std::vector<float> interleaved ((size_t) buffer.getNumSamples() * (size_t) info.channels);
    for (int c = 0; c < info.channels; ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            interleaved[(size_t) (n * info.channels + c)] = buffer.getSample (c, n);

    const auto written = sf_writef_float (sf, interleaved.data(), buffer.getNumSamples());
    // sf_close stands first so that it runs even when fewer frames were written. It also finishes
    // the file, so its failure counts as a failed write.
    return sf_close (sf) == 0 && written == buffer.getNumSamples();
}

/** Reads a whole file with libsndfile: its rate and its samples. */
juce::AudioBuffer<float> readWithSndfile (const juce::File& file, int* sampleRate = nullptr)
{
    // The structure must be zeroed before a file is opened for reading, because libsndfile takes
    // its format field as input.
    SF_INFO info {};
    auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    // A file that cannot be opened gives an empty buffer and leaves the rate unset. The callers
    // notice through their checks of the length or the rate.
    if (sf == nullptr)
        return {};

    std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
    // The frames really read set the size of the result, since a codec's header may announce more
    // than can be decoded.
    const auto frames = (int) sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);

    juce::AudioBuffer<float> buffer (info.channels, frames);
    for (int c = 0; c < info.channels; ++c)
        for (int n = 0; n < frames; ++n)
            buffer.setSample (c, n, interleaved[(size_t) (n * info.channels + c)]);

    if (sampleRate != nullptr)
        *sampleRate = info.samplerate;

    return buffer;
}

/** Loud hits at 48 kHz: with the taps on top they pass full scale. */
juce::AudioBuffer<float> makeLoudHits (int numChannels, int numSamples)
{
    // The hits become 0.96 plus a little noise, so the input itself stays below full scale and
    // only an added tap can push a sample past it.
    auto buffer = makeInput (numChannels, numSamples);
    buffer.applyGain (1.2f);
    return buffer;
}
} // namespace

TEST_F (RendererTest, ReadsEveryFormatLibsndfileReads)
{
    // One container and coding to read. The flag marks those for which JUCE's own readers must
    // give exactly the samples libsndfile gives.
    struct Format
    {
        const char *name, *fileName;
        int format;
        bool readByJuceBefore; // rendered the same as before the renderer read through libsndfile
    };

    const Format formats[] {
        { "WAV 16-bit", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true },
        { "WAV 24-bit", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true },
        { "WAV 32-bit integer", "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, true },
        { "WAV 8-bit", "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true },
        { "WAV 64-bit float", "e.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false },
        { "WAV mu-law", "f.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, false },
        { "WAV A-law", "g.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, false },
        { "WAV extensible", "h.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true },
        { "RF64", "i.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false },
        { "Wave64", "j.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false },
        { "AIFF 16-bit", "k.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true },
        { "AIFC float", "l.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false },
        { "CAF", "m.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, false },
        { "FLAC 24-bit", "n.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true },
        { "Ogg Vorbis", "o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false },
        { "Ogg Opus", "p.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false },
        { "MP3", "q.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false },
    };

    const auto input = makeInput (2, 48000);

    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.name);
        const auto file = dir.getChildFile (f.fileName);
        ASSERT_TRUE (writeWithSndfile (file, f.format, 48000, input));

        // What the file decodes to, as a float WAV: the render of the file must be the render
        // of those samples, bit for bit, whatever held them.
        int rate = 0;
        // The decoded samples are the yardstick, not the input: integer and lossy codings change
        // the samples, and a codec may change the length too.
        const auto decoded = readWithSndfile (file, &rate);
        ASSERT_EQ (rate, 48000);
        ASSERT_GT (decoded.getNumSamples(), 0);
        const auto asFloat = write ("decoded.wav", decoded, 48000.0);

        if (f.readByJuceBefore)
        {
            // Comparing the raw bytes is stricter than comparing values, as it also tells -0.0
            // from 0.0.
            const auto byJuce = readWithJuce (file);
            ASSERT_EQ (byJuce.getNumSamples(), decoded.getNumSamples());

            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (
                    std::memcmp (byJuce.getReadPointer (c), decoded.getReadPointer (c), sizeof (float) * (size_t) decoded.getNumSamples()),
                    0)
                    << "channel " << c;
        }

        const auto out = dir.getChildFile ("out.wav"), reference = dir.getChildFile ("reference.wav");
        const auto run = runRenderer ({ file.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_EQ (runRenderer ({ asFloat.getFullPathName(), reference.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE }).exitCode, 0);
        // Both outputs are float WAVs of the same samples, so the whole files must match, header
        // included. Anything carried over from the input's own container would show up here.
        EXPECT_TRUE (out.hasIdenticalContentTo (reference));
        // 72000 frames are the 1.5 s tail at 48000 Hz.
        EXPECT_EQ (readWithSndfile (out).getNumSamples(), decoded.getNumSamples() + 72000);
    }
}

TEST_F (RendererTest, WritesTheFormatItsOutputIsNamedFor)
{
    // One output name with its options and the format the file must then have. The field bits
    // selects how the samples are compared below.
    struct Case
    {
        const char* name;
        const char* fileName;
        juce::StringArray options;
        int bits; // 0: floating point, -1: a lossy codec
        int fileFormat;
    };

    const std::vector<Case> cases {
        { "WAV, 32-bit float by default", "out.wav", {}, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "WAV, 16-bit", "out16.wav", { "--bits", "16" }, 16, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "WAV, 24-bit", "out24.wav", { "--bits", "24" }, 24, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "AIFF, 24-bit by default", "out.aiff", {}, 24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
        { "AIFF, float", "float.aif", { "--float" }, 0, SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        { "FLAC, 24-bit by default", "out.flac", {}, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "FLAC, 16-bit", "out16.flac", { "--bits", "16" }, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "Ogg Vorbis", "out.ogg", {}, -1, SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "Ogg Opus", "out.opus", {}, -1, SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "MP3", "out.mp3", {}, -1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
    };

    // Loud hits: with the taps on top they pass full scale.
    const auto in = write ("in.wav", makeLoudHits (2, 48000), 48000.0);
    const auto reference = dir.getChildFile ("reference.wav");
    ASSERT_EQ (runRenderer ({ in.getFullPathName(), reference.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE }).exitCode, 0);
    // A float WAV keeps samples past full scale, so this render serves as the exact result that
    // the other formats are measured against.
    const auto expected = readWithJuce (reference);
    auto overFullScale = 0;
    // Counts samples, not frames: a frame too loud in both channels counts twice, as it must in
    // the renderer's warning. A sample at exactly 1.0 is not counted.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.getNumSamples(); ++n)
            overFullScale += std::abs (expected.getSample (c, n)) > 1.0f ? 1 : 0;
    // If nothing passed full scale, the clipping and its warning would go untested.
    ASSERT_GT (overFullScale, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = dir.getChildFile (c.fileName);
        auto args = juce::StringArray { in.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE };
        args.addArray (c.options);
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        SF_INFO info {};
        // Opened only for its header: info is filled by sf_open and stays valid after the file is
        // closed.
        auto* sf = sf_open (out.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (sf, nullptr);
        sf_close (sf);
        // The masks keep the container and the coding and drop the bits for byte order, which the
        // table does not state.
        EXPECT_EQ (info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.fileFormat);
        EXPECT_EQ (info.samplerate, 48000);
        EXPECT_EQ (info.channels, 2);

        // Floating point keeps every sample; integers hold each to within half a step, and
        // those past full scale at full scale, and say how many were clipped.
        const auto result = readWithSndfile (out);

        if (c.bits == 0)
        {
            // Nothing is clipped in floating point, so a warning here would be wrong, and the
            // samples above 1.0 must come back unchanged.
            EXPECT_TRUE (run.output.isEmpty()) << run.output;
            ASSERT_EQ (result.getNumSamples(), expected.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < expected.getNumSamples(); ++n)
                    ASSERT_EQ (result.getSample (ch, n), expected.getSample (ch, n)) << n;
            continue;
        }

        EXPECT_TRUE (run.output.contains (juce::String::formatted ("warning: %s: %d samples past full scale clipped to it",
                                                                   out.getFullPathName().toRawUTF8(), overFullScale)))
            << run.output;

        if (c.bits < 0)
        {
            // A lossy codec: the length, give or take the codec's own framing.
            EXPECT_NEAR (result.getNumSamples(), expected.getNumSamples(), 2048);
            continue;
        }

        ASSERT_EQ (result.getNumSamples(), expected.getNumSamples());
        // A step is 1/32768 at 16 bits. A whole step is allowed because full scale has no exact
        // code on the positive side: a sample clipped to 1.0 is stored as 32767/32768, one step
        // lower.
        const auto step = 1.0f / (float) (1 << (c.bits - 1));
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < expected.getNumSamples(); ++n)
                ASSERT_NEAR (result.getSample (ch, n), juce::jlimit (-1.0f, 1.0f, expected.getSample (ch, n)), step) << n;
    }
}

TEST_F (RendererTest, BatchRendersEachFileAsAloneAndGoesOnAfterAFailure)
{
    // The files differ in container, length and channel count, so a batch that carried anything
    // over from one file to the next would change a later output.
    const auto a = write ("a.wav", makeInput (2, 30000));
    const auto b = dir.getChildFile ("b.flac");
    ASSERT_TRUE (writeWithSndfile (b, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, makeInput (1, 50000)));
    const auto c = dir.getChildFile ("c.ogg");
    ASSERT_TRUE (writeWithSndfile (c, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, makeLoudHits (2, 40000)));
    const auto broken = dir.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    // The broken file comes second, so a batch that stopped at the first failure would be missing
    // b and c.
    const juce::StringArray inputs { a.getFullPathName(), broken.getFullPathName(), b.getFullPathName(), c.getFullPathName() };

    // Each alone, into the format of its own name.
    const auto alone = dir.getChildFile ("alone");
    ASSERT_TRUE (alone.createDirectory());
    // These runs use a decay of 600 just as the batch does. An option that the batch did not hand
    // on would change the bytes compared below.
    for (const auto& input : { a, b, c })
        ASSERT_EQ (runRenderer ({ input.getFullPathName(), alone.getChildFile (input.getFileName()).getFullPathName(), "--plugin",
                                  FLINTWICK_TEST_BUNDLE, "--decay", "600" })
                       .exitCode,
                   0);

    // The second folder's name is not ASCII: the closing line names it all the same.
    for (const auto& [jobs, batchFolder] : { std::pair { "1", "batch-1" }, std::pair { "3", "batch-3-M\xc3\xbchle" } })
    {
        // One job renders the files in turn; three let them overlap. The results must not depend
        // on which.
        SCOPED_TRACE (jobs);
        const auto folder = dir.getChildFile (juce::String::fromUTF8 (batchFolder));
        ASSERT_TRUE (folder.createDirectory());
        auto args = inputs;
        args.addArray ({ "-o", folder.getFullPathName(), "--jobs", jobs, "--plugin", FLINTWICK_TEST_BUNDLE, "--decay", "600" });
        const auto run = runRenderer (args);

        // One failed file is enough for exit status 1, even though the other three were rendered.
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("flintwick-render: unsupported or unreadable audio file: " + broken.getFullPathName()))
            << run.output;
        EXPECT_TRUE (
            run.output.trimEnd().endsWith ("flintwick-render: rendered 3 of 4 files into " + folder.getFullPathName() + "; 1 failed"))
            << run.output;

        // The same bytes as alone, and nothing else: no output for the broken file, no
        // temporary file left.
        EXPECT_EQ (fileNames (folder), (juce::StringArray { "a.wav", "b.flac", "c.ogg" }));
        // Whole files are compared, the Ogg one included, so nothing that varies from run to run
        // may go into an output.
        for (const auto& name : { "a.wav", "b.flac", "c.ogg" })
            EXPECT_TRUE (folder.getChildFile (name).hasIdenticalContentTo (alone.getChildFile (name))) << name;
    }

    // --type writes every output in one format.
    const auto flacs = dir.getChildFile ("flacs");
    ASSERT_TRUE (flacs.createDirectory());
    const auto run = runRenderer (
        { a.getFullPathName(), c.getFullPathName(), "-o", flacs.getFullPathName(), "--type", "flac", "--plugin", FLINTWICK_TEST_BUNDLE });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    // Each output keeps its input's name and takes only the ending from --type, for a WAV and an
    // Ogg input alike.
    EXPECT_EQ (fileNames (flacs), (juce::StringArray { "a.flac", "c.flac" }));
}

TEST_F (RendererTest, StreamsThroughStandardInputAndOutput)
{
    const auto in = write ("in.wav", makeInput (2, 30000));
    const auto reference = dir.getChildFile ("reference.wav");
    ASSERT_EQ (runRenderer ({ in.getFullPathName(), reference.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE }).exitCode, 0);

    // cat IN | flintwick-render - - > OUT: standard output carries the WAV and nothing else.
    const auto out = dir.getChildFile ("out.wav"), log = dir.getChildFile ("log.txt");
    // After the script come $0 (sh), then $1 the input, $2 the renderer, $3 the bundle, $4 the
    // output and $5 the log. The exit status of a pipeline is that of its last command, so it is
    // the renderer's and not cat's. Passing the paths as arguments keeps the shell from splitting
    // or expanding them.
    const auto streamed = flintwick::test::runProgram (
        { "sh", "-c", std::string ("cat \"$1\" | \"$2\" - - --plugin \"$3\" > \"$4\" 2> \"$5\"; status=$?; ") + passOnDeath, "sh",
          in.getFullPathName().toStdString(), FLINTWICK_RENDER_BINARY, FLINTWICK_TEST_BUNDLE, out.getFullPathName().toStdString(),
          log.getFullPathName().toStdString() });
    flintwick::test::expectEndedByItself (streamed, "flintwick-render - -");
    EXPECT_EQ (streamed.exitCode, 0) << log.loadFileAsString();
    // A match with the file-to-file render includes the header, so the streamed WAV has to state
    // its real length.
    EXPECT_TRUE (out.hasIdenticalContentTo (reference));
    EXPECT_EQ (log.loadFileAsString(), "");

    // A stream's header cannot know its length: no warning that it holds less than it says.
    const auto analysis =
        flintwick::test::runProgram ({ "sh", "-c", std::string ("\"$2\" --analyse - < \"$1\" 2>&1; status=$?; ") + passOnDeath, "sh",
                                       in.getFullPathName().toStdString(), FLINTWICK_RENDER_BINARY });
    flintwick::test::expectEndedByItself (analysis, "flintwick-render --analyse -");
    const auto report = juce::String (analysis.output);
    // 30000 frames at 44100 Hz are the 0.680 s expected in the report.
    EXPECT_EQ (analysis.exitCode, 0) << report;
    EXPECT_TRUE (report.startsWith ("standard input: 44100 Hz, stereo, 0.680 s")) << report;
}

TEST_F (RendererTest, DamagedFilesOfEveryFormatEndCleanly)
{
    struct Format
    {
        const char* fileName;
        int format;
    };

    const Format formats[] { { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },         { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
                             { "in.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },          { "in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },
                             { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },       { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
                             { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III } };

    const auto input = makeInput (2, 22050);
    // A folder holding just the damaged input and its output, so that the listings below are short
    // and exact.
    const auto work = dir.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());

    for (const auto& f : formats)
    {
        const auto good = dir.getChildFile (f.fileName);
        ASSERT_TRUE (writeWithSndfile (good, f.format, 44100, input));
        // Kept intact for the whole format: each variant below is made from a copy of it, so no
        // damage adds to another.
        juce::MemoryBlock original;
        ASSERT_TRUE (good.loadFileAsData (original));

        // Damage: each header word in turn set to all ones, then to a large count (rates,
        // lengths and channel counts inflated); the file cut short at several points and
        // padded with noise.
        std::vector<std::pair<juce::String, juce::MemoryBlock>> damaged;
        // The first 96 bytes give 24 words, each damaged in two ways. With the four cuts and the
        // padded file that makes 53 variants of a format whose file has at least 96 bytes.
        for (size_t at = 0; at + 4 <= std::min<size_t> (96, original.getSize()); at += 4)
        {
            for (const auto word : { 0xffffffffu, 0x0fffffffu })
            {
                auto d = original;
                // The bytes are written lowest first whatever the format's own order. 0x0fffffff
                // becomes ff ff ff 0f, which a big-endian reader takes for 0xffffff0f: another
                // large count, so both readings serve the test.
                for (int i = 0; i < 4; ++i)
                    d[at + (size_t) i] = (char) (word >> (8 * i));
                damaged.emplace_back (juce::String::formatted ("word %d set to %08x", (int) at, word), d);
            }
        }

        for (const auto keep : { (size_t) 12, (size_t) 60, original.getSize() / 2, original.getSize() - 3 })
            damaged.emplace_back ("cut to " + juce::String ((int) keep) + " bytes", juce::MemoryBlock (original.getData(), keep));

        auto padded = original;
        // The fixed seed makes the padding the same in every run, so a failure can be repeated.
        juce::Random random (7);
        for (int i = 0; i < 65536; ++i)
            padded.append (juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (26))).toRawUTF8(), 1);
        damaged.emplace_back ("padded with 64 KB of text", padded);

        for (const auto& [what, bytes] : damaged)
        {
            SCOPED_TRACE (juce::String (f.fileName) + ", " + what);
            // The variant keeps the format's own file name, so the ending still suits the
            // contents.
            const auto file = work.getChildFile (f.fileName);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto out = work.getChildFile ("out.wav");

            const auto run = runRenderer ({ file.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE });
            // Either rendering what is left or refusing it is accepted. Exit status 2 is not, as
            // the command line is sound, and a death by a signal has already failed the test
            // inside runRenderer.
            ASSERT_TRUE (run.exitCode == 0 || run.exitCode == 1) << run.exitCode << ": " << run.output;

            // In the size limit further down, 2 × 4 bytes is a stereo float frame and 1152000
            // frames are the 1.5 s tail at 768 kHz. A header whose inflated length was believed
            // would go far past it.
            if (run.exitCode == 1)
            {
                EXPECT_EQ (fileNames (work), (juce::StringArray { f.fileName })) << "nothing left behind: " << run.output;
                continue;
            }

            // No more audio than the bytes can hold (a byte a frame at the most, even from a
            // codec) and the tail at the highest rate accepted.
            EXPECT_LE (out.getSize(), 4096 + 2 * 4 * (64 * (juce::int64) bytes.getSize() + 1152000)) << run.output;
            EXPECT_EQ (fileNames (work), (juce::StringArray { f.fileName, "out.wav" }));
            // Removed so that a later variant that is refused can be checked for leaving no
            // output.
            out.deleteFile();
        }

        // The next format has another file name, so this one would otherwise appear in its
        // listings.
        work.getChildFile (f.fileName).deleteFile();
    }
}

TEST (StopHandler, RemovesEveryRegisteredFile)
{
    // In a child of its own, so that the test's own process keeps its signal handling.
    const auto folder = juce::File::createTempFile ("stop");
    ASSERT_TRUE (folder.createDirectory());
    const juce::String paths[] { folder.getChildFile ("a.tmp").getFullPathName(), folder.getChildFile ("b.tmp").getFullPathName(),
                                 folder.getChildFile ("c.tmp").getFullPathName() };

    // The child is a copy of the test process and already has the folder and the paths made above;
    // the parent uses the same paths to look for the files afterwards.
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        flintwick::common::catchStopSignals();
        // Owning the registrations here keeps them in force until the signal arrives. Had each
        // been a local of the loop, it would have ended with its turn.
        std::vector<std::unique_ptr<flintwick::common::RemovedOnStop>> registered;

        for (const auto& path : paths)
        {
            // Only the file's existence matters, so it is closed as soon as it is created. It
            // exists before it is registered, so there is something to remove.
            close (::open (path.toRawUTF8(), O_CREAT | O_WRONLY, 0644));
            registered.push_back (std::make_unique<flintwick::common::RemovedOnStop> (path.toRawUTF8()));
        }

        // raise returns only after a handler for the signal has run, so the next line sees its
        // result. The handler has to return for the child to get there.
        raise (SIGTERM);
        // _exit runs no destructors, so the files cannot vanish merely because the registrations
        // end, and the child does not run the rest of the test program. Its status tells the
        // parent whether SIGTERM was recorded.
        _exit (flintwick::common::stopSignal() == SIGTERM ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status)) << "killed by signal " << flintwick::test::signalName (WTERMSIG (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);

    // Three files are registered and all are looked for, so removing just the first or the last is
    // not enough.
    for (const auto& path : paths)
        EXPECT_FALSE (juce::File (path).exists()) << path;

    folder.deleteRecursively();
}

namespace
{
// The preset's name is used unchanged as the file's name, so a factory preset's name must also be
// valid as a file name.
juce::File builtPreset (const char* name) { return juce::File (FLINTWICK_TEST_PRESETS).getChildFile (juce::String (name) + ".vstpreset"); }
} // namespace

// A preset by name renders exactly what its three values given by hand render; a value given by
// hand overrides the preset's; the list shows every factory preset with its table's values.
TEST_F (RendererTest, RendersWithAPresetAsWithItsValues)
{
    const auto in = write ("in.wav", makeInput (2, 60000));
    // Renders the one input with the given options and returns the output. The name becomes the
    // file's name, so a repeated name overwrites the earlier render. HOME is the test's folder,
    // which holds no presets, so a user's own preset of the same name cannot take the place of a
    // factory one.
    const auto render = [&] (const juce::String& name, juce::StringArray options)
    {
        const auto out = dir.getChildFile (name + ".wav");
        auto args = juce::StringArray { in.getFullPathName(), out.getFullPathName(), "--plugin", FLINTWICK_TEST_BUNDLE };
        args.addArray (options);
        const auto run = runRenderer (args, dir);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // Silence is part of the result: neither choosing a preset nor overriding one of its
        // values may print anything.
        EXPECT_EQ (run.output, "");
        return out;
    };

    for (const auto& preset : flintwick::presets::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        // The text must read back as exactly the value the preset gives, or the files compared
        // below would differ.
        const auto values = juce::StringArray { "--material",    juce::String (preset.values[flintwick::materialIndex]),
                                                "--decay",       juce::String (preset.values[flintwick::decayIndex]),
                                                "--sensitivity", juce::String (preset.values[flintwick::sensitivityIndex]) };
        const auto byHand = render ("by-hand", values);
        // By name, in any case, from the presets built beside the renderer; and as a file.
        EXPECT_TRUE (render ("by-name", { "--preset", juce::String (preset.name).toLowerCase() }).hasIdenticalContentTo (byHand));
        EXPECT_TRUE (render ("by-file", { "--preset", builtPreset (preset.name).getFullPathName() }).hasIdenticalContentTo (byHand));
    }

    const auto& first = flintwick::presets::factoryPresets[0];
    // The decay is given after the preset and must win, while the other two values still come from
    // the preset.
    const auto overridden = render ("overridden", { "--preset", first.name, "--decay", "1234" });
    const auto expected = render ("expected", { "--material", juce::String (first.values[flintwick::materialIndex]), "--decay", "1234",
                                                "--sensitivity", juce::String (first.values[flintwick::sensitivityIndex]) });
    EXPECT_TRUE (overridden.hasIdenticalContentTo (expected));

    const auto list = runRenderer ({ "--list-presets" }, dir);
    ASSERT_EQ (list.exitCode, 0) << list.output;
    // A row has the name padded to 20 columns, the three values at fixed widths, two spaces and
    // then the file's path, so both the printed values and the place they were read from are
    // checked.
    for (const auto& preset : flintwick::presets::factoryPresets)
        EXPECT_TRUE (list.output.contains (
            juce::String::formatted ("%-20s %9.4f %7.1f %12.4f  ", preset.name, (double) preset.values[flintwick::materialIndex],
                                     (double) preset.values[flintwick::decayIndex], (double) preset.values[flintwick::sensitivityIndex])
            + builtPreset (preset.name).getFullPathName()))
            << list.output;
}

// A preset that cannot be what it claims is refused with one line and exit status 1, and nothing
// is written; the user's own folder comes before the factory presets.
TEST_F (RendererTest, RefusesDamagedPresets)
{
    const auto in = write ("in.wav", makeInput (1, 4410));
    const auto out = dir.getChildFile ("out.wav");
    juce::MemoryBlock good;
    ASSERT_TRUE (builtPreset (flintwick::presets::factoryPresets[0].name).loadFileAsData (good));
    const auto size = good.getSize();
    // A VST3 preset's header holds the chunk list's position at byte 40, after four bytes of
    // magic, four of format number and 32 of class id. It is a 64-bit little-endian number, and
    // its first four bytes are enough for a file this small.
    const auto listOffset = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (good.getData()) + 40);

    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* message;
    };

    // Swaps the first occurrence of a text in the preset's bytes. The replacements used below are
    // as long as what they replace, so the offsets and sizes stored in the file still hold and the
    // renderer meets only the damage intended. If the text is missing the test fails, but the
    // ASSERT leaves only this lambda.
    const auto replace = [] (juce::MemoryBlock& data, const juce::String& from, const juce::String& to)
    {
        auto bytes = std::string (static_cast<const char*> (data.getData()), data.getSize());
        const auto at = bytes.find (from.toStdString());
        ASSERT_NE (at, std::string::npos) << from;
        bytes.replace (at, from.getNumBytesAsUTF8(), to.toStdString());
        data.replaceAll (bytes.data(), bytes.size());
    };

    // The offsets follow the file's layout: 0 is the magic, 8 the class id, 40 the list's
    // position, 48 the state block and 52 its length. In the chunk list the first entry starts
    // after 8 bytes and its size 12 bytes into the entry; 0x7f in that size's fourth byte claims
    // about 2 GB.
    const Case cases[] {
        { "empty", [] (juce::MemoryBlock& d) { d.setSize (0); }, "not a VST3 preset" },
        { "a WAV", [] (juce::MemoryBlock& d) { d.copyFrom ("RIFF", 0, 4); }, "not a VST3 preset" },
        { "cut in its header", [] (juce::MemoryBlock& d) { d.setSize (30); }, "ends inside its header" },
        { "cut in its data", [&] (juce::MemoryBlock& d) { d.setSize (listOffset - 20); }, "chunk list lies outside the file" },
        { "cut in its chunk list", [] (juce::MemoryBlock& d) { d.setSize (d.getSize() - 1); }, "ends inside its chunk list" },
        { "list offset moved", [] (juce::MemoryBlock& d) { d[40] = (char) (d[40] + 1); }, "no chunk list where the header says" },
        { "chunk past the list", [&] (juce::MemoryBlock& d) { d[listOffset + 8 + 12 + 3] = (char) 0x7f; }, "a chunk lies outside" },
        { "another plug-in's", [] (juce::MemoryBlock& d) { d[8] = '0'; }, "a preset for another plug-in" },
        { "not our state", [] (juce::MemoryBlock& d) { d.copyFrom ("XXXX", 48, 4); }, "not FLINTWICK's state block" },
        { "state length short", [] (juce::MemoryBlock& d) { d[52] = (char) (d[52] - 1); }, "not acceptable XML" },
        { "value not a number", [&] (juce::MemoryBlock& d) { replace (d, "value=\"30.0\"", "value=\"30.x\""); }, "no number for DECAY" },
        { "value out of range", [&] (juce::MemoryBlock& d) { replace (d, "value=\"30.0\"", "value=\"3000\""); },
          "DECAY 3000 is outside 10 to 1500" },
        { "hidden markup",
          [&] (juce::MemoryBlock& d) { replace (d, "<PARAM id=\"DECAY\" value=\"30.0\"/>", "<?x 34567890123456789012345678?>"); },
          "not acceptable XML" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case damages a copy, so good stays intact for the next one; the check after the
        // loop confirms that its size has not changed.
        auto data = good;
        c.damage (data);
        const auto preset = dir.getChildFile ("damaged.vstpreset");
        // (replaceWithData deletes the file when given nothing.)
        ASSERT_TRUE (data.isEmpty() ? preset.deleteFile() && preset.create().wasOk()
                                    : preset.replaceWithData (data.getData(), data.getSize()));

        // No plug-in is named, so the preset has to be refused whether or not one is installed. A
        // missing plug-in would also give exit status 1, but its message would not begin with the
        // preset's path.
        const auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--preset", preset.getFullPathName() }, dir);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.startsWith ("flintwick-render: " + preset.getFullPathName() + ": ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // The first newline must be the last character, which proves both that the message is one
        // line and that the line is ended.
        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << run.output;
        EXPECT_FALSE (out.exists());
    }
    EXPECT_EQ (size, good.getSize());

    // An unknown name, and a missing file.
    for (const auto& [name, message] : { std::pair { "No Such Preset", "no preset named 'No Such Preset'" },
                                         std::pair { "missing.vstpreset", "missing.vstpreset: no such file" } })
    {
        // A name without the preset ending is searched for among the presets, while one with it is
        // taken as a path, hence the two different messages.
        const auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--preset", name }, dir);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (message)) << run.output;
        EXPECT_FALSE (out.exists());
    }

    // A damaged file of the same name in the user's folder stands in front of the factory
    // preset, so it is the one refused (and skipped, with a note, when listing).
    const auto userFolder = dir.getChildFile (".vst3/presets/Quend/FLINTWICK");
    ASSERT_TRUE (userFolder.createDirectory());
    ASSERT_TRUE (
        userFolder.getChildFile (juce::String (flintwick::presets::factoryPresets[0].name) + ".vstpreset").replaceWithText ("VST3"));
    // The message must name the user's file. Falling back to the intact factory preset would
    // render with values other than those the user put under that name.
    auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--preset", flintwick::presets::factoryPresets[0].name }, dir);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains (userFolder.getFullPathName())) << run.output;
    // Listing succeeds in spite of the damaged file: one bad preset must not hide the others.
    run = runRenderer ({ "--list-presets" }, dir);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("skipped " + userFolder.getFullPathName())) << run.output;
}

// How the checks read a program's end: an exit status, or the signal that killed it, never a
// death read as exit status 0; a shell wrapper passes its program's death on as its own.
TEST (ProgramRun, TellsAnExitFromADeathBySignal)
{
    // A shell script and how its end must be read. The signal is 0 for a program that ended by
    // itself; otherwise the exit code is 128 plus the signal, so a death by SIGKILL reads as 137.
    struct Case
    {
        std::string script;
        int exitCode, signal;
        std::string ending;
    };

    // The fourth script wraps a shell that dies of SIGABRT. The wrapper sees status 134,
    // passOnDeath turns that back into the signal's name and sends it to the wrapper itself, so
    // the death is seen from outside. In the fifth the status 2 is not above 128 and is passed on
    // as an exit.
    const Case cases[] { { "echo out; echo err >&2; exit 3", 3, 0, "exit status 3" },
                         { "echo out; kill -SEGV $$", 128 + SIGSEGV, SIGSEGV, "killed by signal SIGSEGV (Segmentation fault)" },
                         { "kill -KILL $$", 128 + SIGKILL, SIGKILL, "killed by signal SIGKILL (Killed)" },
                         { "sh -c 'echo out; kill -ABRT $$'; status=$?; " + passOnDeath, 128 + SIGABRT, SIGABRT,
                           "killed by signal SIGABRT (Aborted)" },
                         { "sh -c 'echo out; exit 2'; status=$?; " + passOnDeath, 2, 0, "exit status 2" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        // The limit of 0 keeps the deliberate crashes from leaving core files behind.
        const auto run = flintwick::test::runProgram ({ "sh", "-c", "ulimit -c 0; " + c.script });
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_EQ (run.signal, c.signal);
        EXPECT_EQ (run.ending(), c.ending);
        // What was printed before a death must still be there. The SIGKILL script prints nothing,
        // so its output must be empty.
        EXPECT_EQ (run.output.substr (0, 3), c.script.find ("echo out") != std::string::npos ? "out" : "");
    }

    // The program would run for ten seconds but is given 200 ms, so the test also shows that
    // runProgram does not wait for the program's own end.
    const auto late = flintwick::test::runProgram ({ "sleep", "10" }, {}, std::chrono::milliseconds (200));
    EXPECT_TRUE (late.timedOut);
    EXPECT_EQ (late.ending(), "still running at the time limit, killed");
}
