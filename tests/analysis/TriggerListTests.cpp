// The offline trigger list against the engine itself, on material dense enough that
// taps overlap and sounding voices are taken over.
#include "EngineRig.h"
#include "TriggerList.h"

using namespace flintwick::test;

namespace
{
/** What the engine did at one sample: a voice started, which one, over a sounding one or not. */
struct VoiceStart
{
    int64_t frame;
    int voice;
    bool tookOver;
    float velocity;
};

/** Runs the engine one sample at a time and notes every voice start. A voice that has
    just started has rendered one frame, so its amplitude is exactly its decay coefficient;
    every voice that sounded before has decayed further. */
std::vector<VoiceStart> voiceStarts (Rig& p, Audio input)
{
    std::vector<VoiceStart> starts;
    auto& e = engine (p);
    auto seed = e.noiseSeed;
    auto allSounding = countActiveVoices (p) == 16;

    processFrameByFrame (p, input,
                         [&] (int n)
                         {
                             if (e.noiseSeed != seed)
                                 for (int v = 0; v < 16; ++v)
                                     if (const auto voice = e.voice (v); voice.active && voice.amplitude == voice.decayCoeff)
                                         starts.push_back ({ n, v, allSounding, voice.velocity });

                             seed = e.noiseSeed;
                             allSounding = countActiveVoices (p) == 16;
                         });

    return starts;
}

/** The trigger list for an input at the rig's parameter values. */
std::vector<flintwick::analysis::Trigger> triggerList (Rig& p, const Audio& input)
{
    flintwick::analysis::Settings settings;
    settings.sampleRate = p.sampleRate;
    settings.sensitivity = p.sensitivity;
    settings.decayMs = p.decay;
    flintwick::analysis::TriggerList list (settings);
    list.process (input.getArrayOfReadPointers(), input.getNumChannels(), input.getNumSamples());
    return list.triggers();
}

/** Bursts a little above the threshold, so that the detector re-arms soon after each, 60 to
    90 ms apart; now and then a second burst 25 ms after one, before the detector re-arms. */
Audio denseBursts (int numChannels, double sampleRate, double seconds, float threshold, int seed)
{
    Audio buffer (numChannels, (int) (seconds * sampleRate));
    TestRandom random (seed);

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

TEST (TriggerList, MatchesTheEnginesVoiceStartsWhereTapsOverlap)
{
    struct Case
    {
        double rate;
        int channels;
        float sensitivity, decayMs;
    };

    for (const auto& c : { Case { 44100.0, 1, 0.5f, 1500.0f }, Case { 48000.0, 2, 0.9f, 1500.0f }, Case { 96000.0, 2, 0.3f, 1400.0f } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.channels) + " channels");
        auto p = makePreparedRig (c.rate, c.channels);
        setParameter (*p, "SENSITIVITY", c.sensitivity);
        setParameter (*p, "DECAY", c.decayMs);

        const auto input = denseBursts (c.channels, c.rate, 6.0, 0.5f - 0.48f * c.sensitivity, (int) c.rate + c.channels);
        const auto triggers = triggerList (*p, input);
        const auto starts = voiceStarts (*p, input);
        ASSERT_EQ (triggers.size(), starts.size());

        // Dense enough that every voice is busy at times, so some starts take one over.
        EXPECT_GT (std::count_if (starts.begin(), starts.end(), [] (const VoiceStart& s) { return s.tookOver; }), 3);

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

TEST (TriggerList, FreesAVoiceOnTheSameFrameAsTheEngine)
{
    constexpr double rate = 44100.0;
    const auto prepared = []
    {
        auto p = makePreparedRig (rate, 1);
        setParameter (*p, "DECAY", 100.0f);
        return p;
    };

    const auto withBursts = [] (std::initializer_list<int> starts)
    {
        auto input = constant (1, (int) rate);
        for (auto at : starts)
            for (int i = 0; i < 100; ++i)
                input.setSample (0, at + i, i % 2 == 0 ? 0.3f : -0.3f);
        return input;
    };

    // The frame from which the first tap no longer sounds in the engine.
    auto p = prepared();
    auto& e = engine (*p);
    auto input = withBursts ({ 100 });
    std::optional<int> started, silentFrom;
    processFrameByFrame (*p, input,
                         [&] (int n)
                         {
                             if (! started && e.voice (0).active)
                                 started = n;
                             else if (started && ! silentFrom && ! e.voice (0).active)
                                 silentFrom = n + 1; // it sounded in frame n and fell silent after it
                         });
    ASSERT_TRUE (silentFrom.has_value());

    // A second trigger on that frame takes voice 0 again; one frame earlier it takes voice 1.
    // The second burst is moved until it fires on the frame wanted.
    for (const auto& [triggerFrame, voice] : { std::pair { *silentFrom, 0 }, { *silentFrom - 1, 1 } })
    {
        SCOPED_TRACE (triggerFrame);
        auto at = triggerFrame - 10;
        std::optional<std::vector<VoiceStart>> placed;

        for (int attempt = 0; attempt < 20 && ! placed; ++attempt)
        {
            auto starts = voiceStarts (*prepared(), withBursts ({ 100, at }));
            ASSERT_EQ (starts.size(), 2u);

            if (starts[1].frame == triggerFrame)
                placed = starts;
            else
                at += (int) (triggerFrame - starts[1].frame);
        }

        ASSERT_TRUE (placed.has_value());
        EXPECT_EQ ((*placed)[1].voice, voice);

        const auto triggers = triggerList (*prepared(), withBursts ({ 100, at }));
        ASSERT_EQ (triggers.size(), 2u);
        EXPECT_EQ (triggers[1].frame, triggerFrame);
        EXPECT_EQ (triggers[1].voice, voice);
    }
}
