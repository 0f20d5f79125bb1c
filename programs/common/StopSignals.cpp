/*
 * Removes unfinished files when a stop signal arrives, while the program ends in its own time.
 * RemovedOnStop objects enter paths in a fixed table, and the handler that catchStopSignals
 * installs records the signal and unlinks the paths marked ready. It does not end the process:
 * running work has to ask stopSignal.
 */
#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace flintwick::common
{
namespace
{
// The handler may only touch lock-free atomics and memory prepared before it runs.
static_assert (std::atomic<int>::is_always_lock_free);

constexpr int maxFiles = 8;
constexpr size_t maxPathLength = 4096;

enum SlotState : int
{
    // A slot goes from free to filling to ready and back to free. The handler acts only on ready
    // ones, so it cannot unlink a half-copied path. Free is 0, which is how the static table
    // starts.
    freeSlot,
    fillingSlot,
    readySlot
};

char paths[maxFiles][maxPathLength];
std::atomic<int> slotStates[maxFiles];
std::atomic<int> receivedSignal { 0 };

extern "C" void onStopSignal (int signal)
{
    receivedSignal.store (signal);

    for (int i = 0; i < maxFiles; ++i)
        if (slotStates[i].load() == readySlot)
            ::unlink (paths[i]);
}
} // namespace

void catchStopSignals()
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction previous
        {};

        // A signal the parent process had ignored stays ignored, as SIGHUP is under nohup.
        if (::sigaction (signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;

        struct sigaction action
        {};
        action.sa_handler = onStopSignal;
        // Interrupted system calls that can be restarted carry on instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        ::sigaction (signal, &action, nullptr);
    }
}

int stopSignal() noexcept { return receivedSignal.load(); }

const char* stopSignalName (int signal) noexcept
{
    switch (signal)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

RemovedOnStop::RemovedOnStop (const char* path) noexcept
{
    // Equal length is refused too, as the closing zero needs a byte: the longest path kept has
    // 4095.
    if (std::strlen (path) >= maxPathLength)
        return; // too long to keep: the work still removes it when it sees the stop

    for (int i = 0; i < maxFiles; ++i)
    {
        // Set afresh each round, because a failed exchange overwrites it with the state it found.
        int expected = freeSlot;

        // Claims the slot in one step, so two threads cannot fill the same one.
        if (slotStates[i].compare_exchange_strong (expected, fillingSlot))
        {
            std::strcpy (paths[i], path);
            slotStates[i].store (readySlot);
            slot = i;
            return;
        }
    }
}

RemovedOnStop::~RemovedOnStop()
{
    if (slot >= 0)
        slotStates[slot].store (freeSlot);
}
} // namespace flintwick::common
