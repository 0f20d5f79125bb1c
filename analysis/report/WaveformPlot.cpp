/*
 * Draws two kinds of picture into new RGB images: stacked waveform lanes from whole audio buffers,
 * and the detector's input, envelope and triggers from a TriggerList. The lanes reduce samples to
 * pixel columns while drawing, whereas the detector picture uses the minima and maxima the list
 * gathered while it was fed. Both map frames to x in proportion to a total length, so signals and
 * marks line up. Painting order matters throughout, since later shapes cover earlier ones.
 */
#include "WaveformPlot.h"

#include "NumberText.h"

namespace flintwick::analysis
{
namespace
{
/** Each pixel column shows the minimum and maximum of the samples it covers. */
void drawSignal (juce::Graphics& g, const juce::AudioBuffer<float>& signal, juce::Rectangle<int> area, int longest, juce::Colour colour)
{
    g.setColour (colour);
    const auto* data = signal.getReadPointer (0);
    const auto mid = (float) area.getCentreY();
    // Full scale reaches 48 % of the height either side of the middle, leaving a small gap at the
    // panel's edges.
    const auto scale = (float) area.getHeight() * 0.48f;

    for (int x = 0; x < area.getWidth(); ++x)
    {
        // The product is taken in 64 bits, since column 1175 times 2880000 samples would overflow
        // an int. With 48000 samples over 1176 pixels, column 1 covers samples 40 up to but not
        // including 81, and column 2 starts at 81, so no sample is skipped or counted twice.
        const auto from = (int) ((juce::int64) x * longest / area.getWidth());
        const auto to = std::min (signal.getNumSamples(), (int) ((juce::int64) (x + 1) * longest / area.getWidth()));

        // Empty when the signal is shorter than the longest one and has ended, or when there are
        // more pixels than samples and this column gets none.
        if (from >= to)
            continue;

        const auto range = juce::FloatVectorOperations::findMinAndMax (data + from, to - from);
        // y grows downwards, so the maximum gives the top end. Samples beyond full scale are
        // clipped to stay inside the lane.
        const auto top = mid - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * scale;
        const auto bottom = mid - juce::jlimit (-1.0f, 1.0f, range.getStart()) * scale;
        // At least one pixel tall, so that silence still shows as a line.
        g.drawVerticalLine (area.getX() + x, top, std::max (bottom, top + 1.0f));
    }
}
// These colours serve plotDetector and its helpers. plotWaveforms writes several of the same
// values out as literals, so a change here does not reach it.
const juce::Colour background (0xff1a222e), panel (0xff2b3643), text (0xffd8dde2), grid (0xff3a4756);
const juce::Colour signalColour (0xff8fa3b5), envelopeColour (0xff5fd0c0), thresholdColour (0xffe0a040), rearmColour (0xffa07840),
    triggerColour (0xfff06060);

juce::FontOptions plotFont (float height = 13.0f) { return juce::FontOptions ("<Monospaced>", height, juce::Font::plain); }

/** A tick step of 1, 2 or 5 times a power of ten giving at most about a dozen ticks. */
double tickStep (double seconds)
{
    // Tries 0.001, 0.002, 0.005, 0.01 and so on, and takes the first that fits: for 30 s a step of
    // 2 would give 15 intervals, so 5 is returned with 6. The loop ends only for a finite length.
    for (auto step = 0.001;; step *= 10.0)
        for (auto m : { 1.0, 2.0, 5.0 })
            if (seconds / (step * m) <= 12.0)
                return step * m;
}

/** Labels the time axis under area, which spans the given seconds. */
void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, double seconds)
{
    const auto step = tickStep (seconds);
    g.setFont (plotFont (12.0f));

    for (int i = 0; i * step <= seconds; ++i)
    {
        // Multiplied from the index rather than summed, so rounding errors do not build up along
        // the axis.
        const auto t = i * step;
        const auto x = area.getX() + (int) std::round (t / seconds * area.getWidth());
        g.setColour (grid);
        g.fillRect (x, area.getY(), 1, area.getHeight());
        g.setColour (text);
        g.fillRect (x, area.getBottom(), 1, 5);
        // Decimals follow the step: 0.005 shows three, 0.05 two, 0.5 one and 5 none. The label is
        // centred on its tick and ends 20 pixels below the area, so callers must leave that much
        // room.
        g.drawText (juce::String (t, step < 0.01 ? 3 : (step < 0.1 ? 2 : (step < 1.0 ? 1 : 0))) + " s", x - 40, area.getBottom() + 6, 80,
                    14, juce::Justification::centred);
    }
}

void drawLevelLine (juce::Graphics& g, juce::Rectangle<int> area, float y, juce::Colour colour, const juce::String& label)
{
    g.setColour (colour);
    const float dashes[] { 6.0f, 4.0f };
    g.drawDashedLine ({ (float) area.getX(), y, (float) area.getRight(), y }, dashes, 2, 1.0f);

    // The label sits just above its line at the right end, on a mostly opaque backing that keeps
    // it readable over the envelope.
    const juce::Rectangle<int> box (area.getRight() - 130, (int) y - 16, 124, 14);
    g.setColour (background.withAlpha (0.8f));
    g.fillRect (box);
    g.setColour (colour);
    g.setFont (plotFont (12.0f));
    g.drawText (label, box.reduced (3, 0), juce::Justification::centredRight);
}
} // namespace

juce::Image plotDetector (const TriggerList& list, const juce::String& inputName)
{
    constexpr int width = detectorPlotWidth, left = detectorPlotLeft, right = detectorPlotRight, top = 34, waveHeight = 170,
                  stripHeight = 16, envHeight = 260, axis = 26;
    // Adds up to 546 pixels. The rectangles below are stacked from the same parts, so a new part
    // must be added in both places.
    constexpr int height = top + waveHeight + axis + stripHeight + 6 + envHeight + axis + 8;
    const auto& columns = list.columns();
    const auto seconds = (double) list.framesSeen() / list.sampleRate();

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (text);
    g.setFont (plotFont (14.0f));
    g.drawText (inputName
                    + juce::String (numberText::format (" - SENSITIVITY %.4g: threshold %.4g, re-arm below %.4g - %d triggers",
                                                        (double) list.sensitivity(), (double) list.threshold(), (double) list.rearmLevel(),
                                                        (int) list.triggers().size())),
                left, 8, width - left - right, 18, juce::Justification::centredLeft);

    // This width equals detectorPlotColumns, so a list gathered with that many columns fills one
    // pixel per column.
    const juce::Rectangle<int> wave (left, top, width - left - right, waveHeight);
    const juce::Rectangle<int> strip (left, wave.getBottom() + axis, wave.getWidth(), stripHeight);
    const juce::Rectangle<int> env (left, strip.getBottom() + 6, wave.getWidth(), envHeight);

    // Truncates like PlotColumns::add, so a trigger falls on its own column when the frames fed
    // match the total given in the settings: frame 22050 of 44100 is column 762 of 1524. The lower
    // bound of 1 avoids dividing by zero for a list that was fed nothing.
    const auto xOf = [&] (int64_t frame)
    { return env.getX() + (int) ((double) frame / (double) std::max<int64_t> (1, list.framesSeen()) * env.getWidth()); };

    // Where triggers are sparse they are also lines across both panels, behind the signals.
    const auto linesAcross = list.triggers().size() * 8 <= (size_t) env.getWidth();

    for (auto area : { wave, env })
    {
        g.setColour (panel);
        g.fillRect (area);
        drawTimeAxis (g, area, seconds);

        g.setColour (triggerColour.withAlpha (0.45f));
        for (const auto& t : list.triggers())
            if (linesAcross)
                g.fillRect (xOf (t.frame), area.getY(), 1, area.getHeight());
    }

    // The strip between the panels: a tick per trigger, readable at any density.
    g.setColour (panel);
    g.fillRect (strip);
    g.setColour (triggerColour);
    for (const auto& t : list.triggers())
        g.fillRect (xOf (t.frame), strip.getY() + 2, 1, strip.getHeight() - 4);

    g.setFont (plotFont (12.0f));
    g.setColour (text);
    g.drawText ("triggers", 0, strip.getY(), left - 6, strip.getHeight(), juce::Justification::centredRight);
    g.drawText ("input (mean of the channels)", wave.getX() + 6, wave.getY() + 4, 300, 14, juce::Justification::centredLeft);
    g.drawText ("detector envelope", env.getX() + 6, env.getY() + 4, 300, 14, juce::Justification::centredLeft);

    // The envelope panel runs from 0 to a little above the threshold or the envelope's peak.
    auto peak = list.threshold() * 1.25f;
    for (const auto& c : columns)
        peak = std::max (peak, c.envelopeMax);
    // The envelope axis never goes past 1. A threshold of 0.2 starts the range at 0.25 and an
    // envelope peak of 0.6 widens it to 0.6, while a threshold of 0.9 would give 1.125 and is cut
    // to 1.
    peak = std::min (peak, 1.0f);

    const auto envY = [&] (float v) { return (float) env.getBottom() - juce::jlimit (0.0f, 1.0f, v / peak) * (float) env.getHeight(); };
    // The input is drawn against a fixed full scale of 1, unlike the envelope, so a quiet input
    // looks quiet.
    const auto waveY = [&] (float v) { return (float) wave.getCentreY() - juce::jlimit (-1.0f, 1.0f, v) * (float) waveHeight * 0.48f; };

    // Runs zero times when the list gathered no columns; the triggers and level lines are still
    // drawn.
    for (size_t i = 0; i < columns.size() && i < (size_t) wave.getWidth(); ++i)
    {
        const auto& c = columns[i];

        // A column that received no frame, as happens with fewer frames than columns, still holds
        // zeros, which would otherwise be drawn as silence.
        if (! c.any)
            continue;

        const auto x = wave.getX() + (int) i;
        g.setColour (signalColour);
        g.drawVerticalLine (x, waveY (c.inputMax), std::max (waveY (c.inputMin), waveY (c.inputMax) + 1.0f));
        g.setColour (envelopeColour);
        g.drawVerticalLine (x, envY (c.envelopeMax), std::max (envY (c.envelopeMin), envY (c.envelopeMax) + 1.5f));
    }

    // Each trigger as a dot on the envelope, at the level it fired with.
    g.setColour (triggerColour);
    for (const auto& t : list.triggers())
        g.fillEllipse ((float) xOf (t.frame) - 2.5f, envY (t.level) - 2.5f, 5.0f, 5.0f);

    // Both lines come after the signal and the dots, so the envelope cannot hide them or their
    // labels.
    drawLevelLine (g, env, envY (list.threshold()), thresholdColour,
                   juce::String (numberText::format ("threshold %.4g", (double) list.threshold())));
    drawLevelLine (g, env, envY (list.rearmLevel()), rearmColour,
                   juce::String (numberText::format ("re-arm %.4g", (double) list.rearmLevel())));

    g.setColour (text);
    // Names the value at the panel's top edge, needed because that scale differs from one input to
    // another.
    g.drawText (juce::String (numberText::format ("%.3g", (double) peak)), 0, env.getY() - 7, left - 6, 14,
                juce::Justification::centredRight);
    g.drawText ("0", 0, env.getBottom() - 7, left - 6, 14, juce::Justification::centredRight);
    return image;
}

juce::Image plotWaveforms (const std::vector<PlotLane>& lanes, double sampleRate, int width, int laneHeight)
{
    constexpr int margin = 12, captionHeight = 18;
    // Two lanes of the default height give 12 + 2 * (130 + 18 + 12) = 332 pixels. The loop below
    // must advance y by the same amounts.
    const auto height = margin + (int) lanes.size() * (laneHeight + captionHeight + margin);
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1a222e));

    const auto plotWidth = width - 2 * margin;
    // Starts at 1 so the divisions below hold for empty signals. Each lane needs a signal.
    // Overlays are not measured, so one longer than the longest signal is cut off at the right.
    auto longest = 1;
    for (const auto& lane : lanes)
        longest = std::max (longest, lane.signal->getNumSamples());

    auto y = margin;

    for (const auto& lane : lanes)
    {
        g.setColour (juce::Colour (0xffd8dde2));
        g.setFont (juce::FontOptions ("<Monospaced>", 13.0f, juce::Font::plain));
        g.drawText (lane.caption, margin, y, plotWidth, captionHeight, juce::Justification::centredLeft);
        y += captionHeight;

        const juce::Rectangle<int> area (margin, y, plotWidth, laneHeight);
        g.setColour (juce::Colour (0xff2b3643));
        g.fillRect (area);

        // Trigger points first, so the waveform draws over them.
        g.setColour (juce::Colour (0xffe0a040));
        // Markers are sample positions on the shared axis: 24000 of 48000 lands halfway across.
        for (auto marker : lane.markers)
            g.fillRect (area.getX() + (int) ((double) marker / longest * plotWidth), area.getY(), 1, area.getHeight());

        // The signal is dimmed only where an overlay follows, to let the overlay stand out.
        drawSignal (g, *lane.signal, area, longest, juce::Colour (0xff8fa3b5).withAlpha (lane.overlay != nullptr ? 0.55f : 1.0f));

        if (lane.overlay != nullptr)
            drawSignal (g, *lane.overlay, area, longest, juce::Colour (0xff5fd0c0));

        // A tick every second along the bottom edge.
        g.setColour (juce::Colour (0xff5f8b86));
        // Needs a sample rate above zero, or the loop would not end. At 48000 Hz, 120000 samples
        // get ticks at 0, 1 and 2 s.
        for (double t = 0.0; t * sampleRate < longest; t += 1.0)
            g.fillRect (area.getX() + (int) (t * sampleRate / longest * plotWidth), area.getBottom() - 6, 1, 6);

        y += laneHeight + margin;
    }

    return image;
}

} // namespace flintwick::analysis
