// The offline trigger list against the processor itself, on material dense enough that
// taps overlap and sounding voices are taken over.
#include "TestHelpers.h"
#include "TriggerList.h"

using namespace flintwick::test;

namespace
{
/** What the processor did at one sample: a voice started, which one, over a sounding one or not. */
struct VoiceStart
{
    int64_t frame;
    int voice;
    bool tookOver;
    float velocity;
};

/** Runs the processor one sample at a time and notes every voice start. A voice that has
    just started has rendered one frame, so its amplitude is exactly its decay coefficient;
    every voice that sounded before has decayed further. */
std::vector<VoiceStart> voiceStarts (FlintwickAudioProcessor& p, const juce::AudioBuffer<float>& input)
{
    std::vector<VoiceStart> starts;
    juce::AudioBuffer<float> frame (input.getNumChannels(), 1);
    juce::MidiBuffer midi;

    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        for (int c = 0; c < input.getNumChannels(); ++c)
            frame.setSample (c, 0, input.getSample (c, n));

        const auto seed = p.noiseSeed;
        const auto allSounding = countActiveVoices (p) == 16;
        p.processBlock (frame, midi);

        if (p.noiseSeed == seed)
            continue;

        for (int v = 0; v < 16; ++v)
            if (const auto& voice = p.voices[(size_t) v]; voice.active && voice.amplitude == voice.decayCoeff)
                starts.push_back ({ n, v, allSounding, voice.velocity });
    }

    return starts;
}

/** Bursts a little above the threshold, so that the detector re-arms soon after each, 60 to
    90 ms apart; now and then a second burst 25 ms after one, before the detector re-arms. */
juce::AudioBuffer<float> denseBursts (int numChannels, double sampleRate, double seconds, float threshold, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) (seconds * sampleRate));
    buffer.clear();
    juce::Random random (seed);

    const auto addBurst = [&] (double pos)
    {
        const auto level = threshold * (1.05f + 0.15f * random.nextFloat());
        const auto length = (int) (sampleRate * (0.002 + 0.002 * random.nextDouble()));

        for (int i = 0; i < length && (int) pos + i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, (int) pos + i, i % 2 == 0 ? level : -level);
    };

    for (auto pos = 0.01 * sampleRate; pos < buffer.getNumSamples(); pos += sampleRate * (0.06 + 0.03 * random.nextDouble()))
    {
        addBurst (pos);

        if (random.nextInt (4) == 0)
            addBurst (pos + 0.025 * sampleRate);
    }

    return buffer;
}
} // namespace

TEST (TriggerList, MatchesTheProcessorsVoiceStartsWhereTapsOverlap)
{
    struct Case
    {
        double rate;
        int channels;
        float sensitivity, decayMs;
    };

    for (const auto& c : { Case { 44100.0, 1, 0.5f, 1500.0f }, Case { 48000.0, 2, 0.9f, 1500.0f }, Case { 96000.0, 2, 0.3f, 1400.0f } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        auto p = makePrepared (c.rate, c.channels);
        setParameter (*p, "SENSITIVITY", c.sensitivity);
        setParameter (*p, "DECAY", c.decayMs);

        const auto input = denseBursts (c.channels, c.rate, 6.0, 0.5f - 0.48f * c.sensitivity, (int) c.rate + c.channels);
        const auto starts = voiceStarts (*p, input);

        flintwick::analysis::Settings settings;
        settings.sampleRate = c.rate;
        settings.sensitivity = rawValue (*p, "SENSITIVITY");
        settings.decayMs = rawValue (*p, "DECAY");
        flintwick::analysis::TriggerList list (settings);
        list.process (input.getArrayOfReadPointers(), input.getNumChannels(), input.getNumSamples());

        const auto& triggers = list.triggers();
        ASSERT_EQ (triggers.size(), starts.size());

        // Dense enough that every voice is busy at times, so some starts take one over.
        EXPECT_GT (std::count_if (starts.begin(), starts.end(), [] (const VoiceStart& s) { return s.tookOver; }), 3);
        EXPECT_GT (list.risesWhileDisarmed(), 0);

        for (size_t i = 0; i < starts.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (triggers[i].frame, starts[i].frame);
            EXPECT_EQ (triggers[i].voice, starts[i].voice);
            EXPECT_EQ (triggers[i].tookOver, starts[i].tookOver);
            EXPECT_EQ (triggers[i].level * 0.6f + 0.4f, starts[i].velocity);
        }
    }
}

TEST (TriggerList, FreesAVoiceOnTheSameFrameAsTheProcessor)
{
    constexpr double rate = 44100.0;
    const auto burst = [] (juce::AudioBuffer<float>& buffer, int at)
    {
        for (int i = 0; i < 100; ++i)
            buffer.setSample (0, at + i, i % 2 == 0 ? 0.3f : -0.3f);
    };

    const auto run = [&] (int secondBurst)
    {
        juce::AudioBuffer<float> input (1, (int) rate);
        input.clear();
        burst (input, 100);
        if (secondBurst > 0)
            burst (input, secondBurst);

        auto p = makePrepared (rate, 1);
        setParameter (*p, "DECAY", 100.0f);
        auto starts = voiceStarts (*p, input);

        flintwick::analysis::Settings settings;
        settings.sampleRate = rate;
        settings.decayMs = rawValue (*p, "DECAY");
        settings.sensitivity = rawValue (*p, "SENSITIVITY");
        flintwick::analysis::TriggerList list (settings);
        list.process (input.getArrayOfReadPointers(), 1, input.getNumSamples());
        return std::pair { starts, list.triggers() };
    };

    // How long the first tap sounds in the processor.
    auto p = makePrepared (rate, 1);
    setParameter (*p, "DECAY", 100.0f);
    juce::AudioBuffer<float> input (1, (int) rate);
    input.clear();
    burst (input, 100);
    const auto firstStart = voiceStarts (*p, input).at (0).frame;
    p = makePrepared (rate, 1);
    setParameter (*p, "DECAY", 100.0f);
    juce::AudioBuffer<float> frame (1, 1);
    juce::MidiBuffer midi;
    int64_t silentFrom = 0;

    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        frame.setSample (0, 0, input.getSample (0, n));
        p->processBlock (frame, midi);

        // The voice sounded in this frame and fell silent after it.
        if (n >= firstStart && ! p->voices[0].active)
        {
            silentFrom = n + 1;
            break;
        }
    }

    ASSERT_GT (silentFrom, firstStart);

    // A second trigger on the frame the first voice falls silent takes that voice again; one
    // frame earlier it takes the next. The second burst is moved until it fires on that frame.
    for (const auto& [triggerFrame, voice] : { std::pair { silentFrom, 0 }, { silentFrom - 1, 1 } })
    {
        SCOPED_TRACE (triggerFrame);
        auto at = (int) triggerFrame - 10;
        auto placed = false;

        for (int attempt = 0; attempt < 20 && ! placed; ++attempt)
        {
            const auto [starts, triggers] = run (at);
            ASSERT_EQ (starts.size(), 2u);

            if (starts[1].frame != triggerFrame)
            {
                at += (int) (triggerFrame - starts[1].frame);
                continue;
            }

            ASSERT_EQ (triggers.size(), 2u);
            EXPECT_EQ (starts[1].voice, voice);
            EXPECT_EQ (triggers[1].frame, triggerFrame);
            EXPECT_EQ (triggers[1].voice, voice);
            placed = true;
        }

        EXPECT_TRUE (placed);
    }
}
