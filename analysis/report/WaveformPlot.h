#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "TriggerList.h"

namespace flintwick::analysis
{
/** One lane of the plot: a signal (its first channel), a caption and optional markers. */
struct PlotLane
{
    juce::String caption;
    const juce::AudioBuffer<float>* signal = nullptr;
    juce::Array<int> markers;
    const juce::AudioBuffer<float>* overlay = nullptr; // drawn on top in a brighter colour
};

/** Draws the lanes one under another, on a shared time axis. */
juce::Image plotWaveforms (const std::vector<PlotLane>& lanes, double sampleRate, int width = 1200, int laneHeight = 130);

/** The detector at work on one input: the input (the mean of its channels), the envelope as
    its minimum and maximum per pixel column, the threshold and re-arm lines, and every
    trigger marked, over a time axis in seconds. 1600 pixels wide. */
juce::Image plotDetector (const TriggerList& triggers, const juce::String& inputName);

/** The detector picture's width, its margins beside the time axis, and the pixel columns
    of that axis, for which a trigger list gathers its signal and envelope. */
constexpr int detectorPlotWidth = 1600, detectorPlotLeft = 60, detectorPlotRight = 16;
constexpr int detectorPlotColumns = detectorPlotWidth - detectorPlotLeft - detectorPlotRight;

} // namespace flintwick::analysis
