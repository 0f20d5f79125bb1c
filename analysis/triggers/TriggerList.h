#pragma once

#include "OnsetDetector.h"
#include "TapVoice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace flintwick::analysis
{
/** One trigger of the plug-in: where the detector fires and which voice the tap takes. */
struct Trigger
{
    int64_t frame; // sample frame from the start of the input
    float level;   // the detector level handed to the voice, 0 to 1
    int voice;     // the voice taken, 0 to 15
    bool tookOver; // all 16 voices were sounding, so a sounding one was taken over
};

/** The settings the plug-in runs with, as raw parameter values it sees. */
struct Settings
{
    double sampleRate = 44100.0;
    float sensitivity = 0.5f;
    float decayMs = 250.0f;
    int64_t totalFrames = 0; // frames that will be fed, for the plot's columns
    int plotColumns = 0;     // when above 0, the signal and envelope are gathered per column
};

/** The minimum and maximum of one pixel column of the plot. */
struct Column
{
    float inputMin = 0.0f, inputMax = 0.0f; // the mean of the channels, as the detector hears it
    float envelopeMin = 0.0f, envelopeMax = 0.0f;
    bool any = false;
};

/** The detector's input and envelope gathered into the plot's columns: each of numColumns
    columns takes an equal share of totalFrames frames. */
class PlotColumns
{
public:
    PlotColumns (int numColumns, int64_t totalFrames);

    /** Adds frame (from the start) with the detector's input and its envelope. */
    void add (int64_t frame, float input, float envelope) noexcept;

    const std::vector<Column>& columns() const noexcept { return gathered; }

private:
    int64_t totalFrames;
    std::vector<Column> gathered;
};

/** Runs the plug-in's own onset detector over audio fed block by block from the start, and
    follows the plug-in's choice of voice at each trigger: a voice sounds from its trigger
    until its amplitude has decayed below the silence level, a fixed number of frames for
    one DECAY. The plug-in is taken as freshly prepared at the first frame. */
class TriggerList
{
public:
    explicit TriggerList (const Settings&);

    /** Feeds the next numFrames frames of numChannels channels. */
    void process (const float* const* channels, int numChannels, int numFrames);

    const std::vector<Trigger>& triggers() const noexcept { return found; }

    /** How often the envelope rose through the threshold while the detector was not yet
        re-armed after an earlier trigger: hits that got no tap of their own. */
    int64_t risesWhileDisarmed() const noexcept { return rises; }

    float sensitivity() const noexcept { return settings.sensitivity; }
    float threshold() const noexcept { return detector.threshold; }
    float rearmLevel() const noexcept { return detector.rearmLevel; }
    double sampleRate() const noexcept { return settings.sampleRate; }
    int64_t framesSeen() const noexcept { return position; }
    /** The plot's columns; empty unless the settings asked for them. */
    const std::vector<Column>& columns() const noexcept { return plot.columns(); }

private:
    Settings settings;
    DetectorSettings detector;
    DetectorState state { 0.0f, true, 0 };
    int64_t tapLength = 1;                        // frames a tap sounds
    std::array<int64_t, numVoices> silentFrom {}; // first frame at which each voice no longer sounds
    int32_t stealIndex = 0;
    int64_t position = 0;
    float previousEnvelope = 0.0f;
    int64_t rises = 0;
    std::vector<Trigger> found;
    PlotColumns plot;
};
} // namespace flintwick::analysis
