#pragma once

namespace flintwick::common
{
/** Catches SIGINT, SIGTERM and SIGHUP, except those ignored when the program started (a
    job started with nohup or in the background keeps ignoring them). The handler only
    records the signal and removes the temporary files registered below; the work checks
    stopSignal() between blocks and winds down. */
void catchStopSignals();

/** The signal that asked the program to stop, or 0 while none has. */
int stopSignal() noexcept;

/** The signal's name, "SIGINT", "SIGTERM" or "SIGHUP". */
const char* stopSignalName (int signal) noexcept;

/** While it lives, the file at path is removed by the handler if a stop signal arrives, so a
    stop leaves no temporary file behind even if the work is busy elsewhere. */
class RemovedOnStop
{
public:
    explicit RemovedOnStop (const char* path) noexcept;
    ~RemovedOnStop();

    RemovedOnStop (const RemovedOnStop&) = delete;
    RemovedOnStop& operator= (const RemovedOnStop&) = delete;

private:
    int slot = -1;
};
} // namespace flintwick::common
