#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/** Instances of one format on many threads, as hosts run them: some process on threads of
    their own while others are made, processed and destroyed, and every one renders exactly
    what it renders alone. A format's test says how to make and run one of its instances; the
    scenario and the comparison are written here once, free of JUCE, for every format. */
namespace flintwick::test::threads
{
/** What an instance is made with: its rate, its block size (the largest it is given, and the
    size it is fed in) and its three parameters in their units. */
struct Settings
{
    double sampleRate;
    int blockSize;
    float material, decay, sensitivity;
};

inline std::string describe (const Settings& s)
{
    char text[160];
    std::snprintf (text, sizeof (text), "%g Hz in blocks of %d, material %g, decay %g ms, sensitivity %g", s.sampleRate, s.blockSize,
                   (double) s.material, (double) s.decay, (double) s.sensitivity);
    return text;
}

/** One instance of a format as a host holds it: made (created, its parameters set, activated)
    on the main thread, processed on an audio thread, and destroyed on the main thread. */
class Instance
{
public:
    virtual ~Instance() = default;

    /** Runs one block of two channels in place: at most the settings' block size. */
    virtual void process (float* const* channels, int numFrames) noexcept = 0;
};

/** Makes an instance at the settings, on the main thread: null, after a failure that says
    why, when it cannot. */
using MakeInstance = std::function<std::unique_ptr<Instance> (const Settings&)>;

/** Stereo audio, one vector a channel. */
struct Stereo
{
    explicit Stereo (int numFrames) : left ((size_t) numFrames), right ((size_t) numFrames) {}

    int frames() const noexcept { return (int) left.size(); }

    std::vector<float> left, right;
};

/** Hits of noise of varied level every 30 to 120 ms, the right channel quieter: with long
    decays the taps pile up and voices are stolen. The seed makes each instance's input its own. */
inline Stereo hits (int numFrames, double sampleRate, uint32_t seed)
{
    Stereo s (numFrames);
    auto state = seed * 2654435761u + 1u;
    const auto unit = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) * 0x1p-24f;
    };

    for (auto at = (int) (0.002 * sampleRate); at < numFrames; at += (int) (sampleRate * (0.03 + 0.09 * (double) unit())))
    {
        const auto level = 0.35f + 0.6f * unit();
        const auto end = std::min (numFrames, at + (int) (0.003 * sampleRate) + 1);

        for (int n = at; n < end; ++n)
        {
            const auto x = level * (0.8f + 0.2f * unit()) * ((n & 1) != 0 ? 1.0f : -1.0f);
            s.left[(size_t) n] = x;
            s.right[(size_t) n] = 0.7f * x;
        }
    }

    return s;
}

/** Runs frames [from, to) of audio through the instance in place, in blocks of blockSize. */
inline void render (Instance& instance, Stereo& audio, int blockSize, int from, int to) noexcept
{
    for (int at = from; at < to; at += blockSize)
    {
        float* channels[] { audio.left.data() + at, audio.right.data() + at };
        instance.process (channels, std::min (blockSize, to - at));
    }
}

/** Frame n as the failures show it: both channels, every digit a float has. */
inline std::string sample (const Stereo& s, int n)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.9g, %.9g", (double) s.left[(size_t) n], (double) s.right[(size_t) n]);
    return text;
}

/** The first frame of [0, frames) at which the two differ in any bit, or -1. */
inline int firstDifference (const Stereo& a, const Stereo& b, int frames)
{
    for (int n = 0; n < frames; ++n)
        if (std::memcmp (&a.left[(size_t) n], &b.left[(size_t) n], sizeof (float)) != 0
            || std::memcmp (&a.right[(size_t) n], &b.right[(size_t) n], sizeof (float)) != 0)
            return n;

    return -1;
}

/** The instances that process throughout, each on a thread of its own. */
inline constexpr Settings runnerSettings[] {
    { 44100.0, 1, 0.15f, 40.0f, 0.9f },   { 48000.0, 64, 0.5f, 250.0f, 0.5f }, { 96000.0, 4096, 0.95f, 1500.0f, 0.7f },
    { 48000.0, 480, 0.7f, 800.0f, 0.3f }, { 44100.0, 17, 0.35f, 10.0f, 1.0f }, { 88200.0, 1024, 0.0f, 120.0f, 0.6f },
};

/** The instances made, processed and destroyed while they do. */
inline constexpr Settings newcomerSettings[] {
    { 48000.0, 4096, 0.25f, 600.0f, 0.8f }, { 96000.0, 1, 0.8f, 30.0f, 0.4f },       { 44100.0, 2, 0.6f, 1200.0f, 0.55f },
    { 48000.0, 128, 0.05f, 90.0f, 0.95f },  { 22050.0, 333, 1.0f, 400.0f, 0.65f },   { 192000.0, 2048, 0.45f, 1500.0f, 0.85f },
    { 48000.0, 7, 0.9f, 15.0f, 0.75f },     { 32000.0, 4095, 0.55f, 300.0f, 0.45f },
};

constexpr int numRunners = (int) std::size (runnerSettings);
constexpr int numNewcomers = (int) std::size (newcomerSettings);

/** How much audio each instance is given: a runner's input is shared out between the main
    thread's steps (at least a largest block between two of them), a newcomer's is a few of the
    largest blocks. */
constexpr int runnerFrames = 1 << 17, newcomerFrames = 3 * 4096 + 1000;

/** One instance of the scenario: its settings, its input and what it rendered. */
struct Track
{
    std::string name;
    Settings settings;
    Stereo input, alone, underLoad;
    int framesUnderLoad = 0; // how many frames of underLoad were rendered
};

/** Makes an instance alone, renders the track's input through it on an audio thread of its
    own, and destroys it: the render every other is compared with. */
inline bool renderAlone (const MakeInstance& make, Track& track)
{
    auto instance = make (track.settings);

    if (instance == nullptr)
        return false;

    track.alone = track.input;
    std::thread audio ([&] { render (*instance, track.alone, track.settings.blockSize, 0, track.alone.frames()); });
    audio.join();
    instance.reset();
    return true;
}

/** Where the main thread is: how many of its steps (a newcomer made, a newcomer destroyed) it
    has taken, and how many runners have processed their first block. Read and written relaxed,
    so that ThreadSanitizer sees no ordering between the runners and the main thread (nor
    among the runners) that a host's threads would not have. */
struct Progress
{
    static constexpr int steps = 2 * numNewcomers;

    std::atomic<int> stepsTaken { 0 }, runnersStarted { 0 };

    void step() noexcept { stepsTaken.fetch_add (1, std::memory_order_relaxed); }

    /** How far into its input a runner may be: a share for each of the main thread's steps
        taken, so that the runners process between all of them, and the rest once it has taken
        the last. */
    int framesAllowed (int total) const noexcept
    {
        const auto taken = stepsTaken.load (std::memory_order_relaxed);
        return taken >= steps ? total : (int) ((long long) total * (taken + 1) / (steps + 1));
    }
};

constexpr int largestRunnerBlock()
{
    int largest = 0;
    for (const auto& s : runnerSettings)
        largest = std::max (largest, s.blockSize);
    return largest;
}

static_assert (runnerFrames >= (Progress::steps + 1) * largestRunnerBlock(),
               "a runner needs a block between two of the main thread's steps");

/** A runner's audio thread: its whole input, block by block, no further than the main thread's
    steps allow. */
inline void runAlongside (Instance& instance, Track& track, Progress& progress) noexcept
{
    const auto total = track.underLoad.frames();
    const auto block = track.settings.blockSize;

    for (int at = 0; at < total; at += block)
    {
        const auto frames = std::min (block, total - at);

        while (at + frames > progress.framesAllowed (total))
            std::this_thread::yield();

        render (instance, track.underLoad, block, at, at + frames);

        if (at == 0)
            progress.runnersStarted.fetch_add (1, std::memory_order_relaxed);
    }

    track.framesUnderLoad = total;
}

/** The check every format runs. Each of the six runners and eight newcomers first renders its
    input alone. Then the six runners are made on the main thread and process on six threads
    of their own; once each has processed a block, the main thread makes the eight newcomers one
    after another, each processing its whole input on an audio thread of its own as soon as it
    is made, and destroys each once it is done, while the two after it are made or process. The
    runners process between every two of those steps and go on after the last. Every instance
    must render bit for bit what it rendered alone. */
inline void expectInstancesRenderAsAloneWhileOthersComeAndGo (const MakeInstance& make)
{
    std::vector<Track> tracks;
    uint32_t seed = 1;

    for (const auto& s : runnerSettings)
        tracks.push_back (
            { "runner " + std::to_string (tracks.size() + 1), s, hits (runnerFrames, s.sampleRate, seed++), Stereo (0), Stereo (0) });

    for (const auto& s : newcomerSettings)
        tracks.push_back ({ "newcomer " + std::to_string (tracks.size() + 1 - numRunners), s, hits (newcomerFrames, s.sampleRate, seed++),
                            Stereo (0), Stereo (0) });

    for (auto& track : tracks)
    {
        ASSERT_TRUE (renderAlone (make, track)) << track.name << " (" << describe (track.settings) << ") could not be made";
        ASSERT_NE (firstDifference (track.alone, track.input, track.input.frames()), -1)
            << track.name << " (" << describe (track.settings) << ") adds no taps to its input alone: matching that render shows little";
        track.underLoad = track.input;
    }

    // The runners, made on the main thread, each processing on a thread of its own.
    std::vector<std::unique_ptr<Instance>> runners;
    Progress progress;

    for (int r = 0; r < numRunners; ++r)
    {
        runners.push_back (make (tracks[(size_t) r].settings));
        ASSERT_NE (runners.back(), nullptr) << tracks[(size_t) r].name << " could not be made";
    }

    std::vector<std::thread> runnerThreads;

    for (int r = 0; r < numRunners; ++r)
        runnerThreads.emplace_back ([&, r] { runAlongside (*runners[(size_t) r], tracks[(size_t) r], progress); });

    while (progress.runnersStarted.load (std::memory_order_relaxed) < numRunners)
        std::this_thread::yield();

    // The newcomers: each made on the main thread while the one before it processes, and
    // destroyed there once done, while the two after it are made or process.
    std::vector<std::unique_ptr<Instance>> newcomers ((size_t) numNewcomers);
    std::vector<std::thread> newcomerThreads ((size_t) numNewcomers);
    std::vector<std::string> notMade;

    const auto finish = [&] (int n)
    {
        if (newcomerThreads[(size_t) n].joinable())
            newcomerThreads[(size_t) n].join();
        newcomers[(size_t) n].reset();
        progress.step();
    };

    for (int n = 0; n < numNewcomers; ++n)
    {
        auto* track = &tracks[(size_t) (numRunners + n)];
        auto* instance = (newcomers[(size_t) n] = make (track->settings)).get();
        progress.step();

        if (instance == nullptr)
            notMade.push_back (track->name);
        else
            newcomerThreads[(size_t) n] = std::thread (
                [instance, track]
                {
                    render (*instance, track->underLoad, track->settings.blockSize, 0, track->underLoad.frames());
                    track->framesUnderLoad = track->underLoad.frames();
                });

        if (n >= 2)
            finish (n - 2);
    }

    finish (numNewcomers - 2);
    finish (numNewcomers - 1);

    for (auto& t : runnerThreads)
        t.join();

    runners.clear();

    for (const auto& name : notMade)
        ADD_FAILURE() << name << " could not be made while the runners processed";

    for (const auto& track : tracks)
    {
        SCOPED_TRACE (track.name + ": " + describe (track.settings));

        if (track.framesUnderLoad == 0)
            continue;

        const auto at = firstDifference (track.underLoad, track.alone, track.framesUnderLoad);

        if (at >= 0)
            ADD_FAILURE() << "an instance renders under load exactly what it renders alone (instances share nothing): frame " << at
                          << " of the " << track.framesUnderLoad << " it rendered is (" << sample (track.underLoad, at) << ") instead of ("
                          << sample (track.alone, at) << ")";
    }
}
} // namespace flintwick::test::threads
