/*
 * Turns finished TriggerLists into text: an onset file as CSV or tab-separated labels, a one-line
 * input description, a summary of one run and a table comparing several runs. The functions only
 * read their arguments and hand back a new string, so they can be called in any order, but a list
 * should have been fed its audio first. Frame positions become seconds in one shared helper, so
 * the reports agree on times.
 */
#include "TriggerReport.h"
#include "WaveformPlot.h"

#include "NumberText.h"

namespace flintwick::analysis
{
namespace
{
double secondsOf (const TriggerList& list, int64_t frame) { return (double) frame / list.sampleRate(); }

juce::String csvOf (const TriggerList& list)
{
    juce::String text ("sample,time_s,level,voice,took_over\n");

    // The sample column keeps the exact frame while time_s is rounded to microseconds: frame 22050
    // at 44100 Hz gives 22050,0.500000. Nine significant digits are enough to read the same float
    // level back.
    for (const auto& t : list.triggers())
        text << juce::String (
            numberText::format ("%lld,%.6f,%.9g,%d,", (long long) t.frame, secondsOf (list, t.frame), (double) t.level, t.voice))
             << (t.tookOver ? "true\n" : "false\n");

    return text;
}

/** Point labels: the same time as start and end. */
juce::String labelsOf (const TriggerList& list)
{
    juce::String text;
    // Labels count from 1, because the number is raised before it is printed.
    int number = 0;

    for (const auto& t : list.triggers())
    {
        const auto seconds = secondsOf (list, t.frame);
        text << juce::String (
            numberText::format ("%.6f\t%.6f\t%d: voice %d, level %.3f", seconds, seconds, ++number, t.voice, (double) t.level))
             << (t.tookOver ? ", takes over\n" : "\n");
    }

    return text;
}

} // namespace

bool isOnsetsFileName (const juce::File& file) { return file.hasFileExtension (".csv") || file.hasFileExtension (".txt"); }

juce::String onsetsText (const juce::File& file, const TriggerList& triggers)
{
    // Any extension other than .csv gets label text, so a caller that wants to refuse other names
    // must ask isOnsetsFileName first.
    return file.hasFileExtension (".csv") ? csvOf (triggers) : labelsOf (triggers);
}

juce::String describeInput (const juce::String& name, double sampleRate, int numChannels, juce::int64 frames)
{
    // Any count but 1 reads as stereo, which fits AudioInput's limit of one or two channels.
    return name + juce::String (numberText::format (": %g Hz, ", sampleRate)) + (numChannels == 1 ? "mono" : "stereo")
           + juce::String (numberText::format (", %.3f s\n", (double) frames / sampleRate));
}

juce::String summarise (const TriggerList& list)
{
    const auto& triggers = list.triggers();
    juce::String text =
        juce::String (numberText::format ("sensitivity %.4g: threshold %.4g, re-arm below %.4g\n", (double) list.sensitivity(),
                                          (double) list.threshold(), (double) list.rearmLevel()));

    // Leaves early because front(), back() and the level iterators below need at least one
    // trigger.
    if (triggers.empty())
        return text << "triggers: 0\n"
                    << juce::String (numberText::format ("rises through the threshold before re-arming: %lld\n",
                                                         (long long) list.risesWhileDisarmed()));

    text << juce::String (numberText::format ("triggers: %d, from %.3f s to %.3f s\n", (int) triggers.size(),
                                              secondsOf (list, triggers.front().frame), secondsOf (list, triggers.back().frame)));

    if (triggers.size() > 1)
    {
        // Starts from a real gap, so no sentinel is needed. Frames 100, 500 and 700 give 400, then
        // 200. A single trigger has no gap and gets no spacing line.
        auto smallest = triggers[1].frame - triggers[0].frame;
        for (size_t i = 1; i < triggers.size(); ++i)
            smallest = std::min (smallest, triggers[i].frame - triggers[i - 1].frame);

        text << juce::String (
            numberText::format ("smallest spacing: %.3f s (%lld samples)\n", secondsOf (list, smallest), (long long) smallest));
    }

    const auto [lowest, highest] =
        std::minmax_element (triggers.begin(), triggers.end(), [] (const auto& a, const auto& b) { return a.level < b.level; });
    const auto takeovers = std::count_if (triggers.begin(), triggers.end(), [] (const auto& t) { return t.tookOver; });

    return text << juce::String (numberText::format ("levels: %.3f to %.3f\n", (double) lowest->level, (double) highest->level))
                << juce::String (numberText::format ("voices taken over: %d\n", (int) takeovers))
                << juce::String (
                       numberText::format ("rises through the threshold before re-arming (hits without a tap of their own): %lld\n",
                                           (long long) list.risesWhileDisarmed()));
}

juce::String sweepTable (const std::vector<std::pair<float, TriggerList>>& rows)
{
    juce::String text ("\nsensitivity  threshold  triggers  lost  first (s)  last (s)\n");

    for (const auto& [sensitivity, list] : rows)
    {
        const auto& t = list.triggers();
        // The field widths 11, 9, 8 and 4 match the header's words, so a heading and its format
        // must change together.
        text << juce::String (numberText::format ("%11.2f  %9.4f  %8d  %4lld", (double) sensitivity, (double) list.threshold(),
                                                  (int) t.size(), (long long) list.risesWhileDisarmed()));
        // The dashes end in the same columns as the 9 and 8 wide times, which keeps rows without
        // triggers aligned.
        text << (t.empty() ? juce::String ("          -         -\n")
                           : juce::String (numberText::format ("  %9.3f  %8.3f\n", secondsOf (list, t.front().frame),
                                                               secondsOf (list, t.back().frame))));
    }

    return text;
}
} // namespace flintwick::analysis
