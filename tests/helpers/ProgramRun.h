#pragma once

// Runs a program as the checks run one and says how it ended: the exit status it gave, or the
// signal that killed it. (juce::ChildProcess::getExitCode reads a death by signal as 0.)
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace flintwick::test
{
/** "SIGSEGV (Segmentation fault)", as the checks name a signal. */
inline std::string signalName (int signal)
{
    const auto* abbreviation = sigabbrev_np (signal);
    return (abbreviation != nullptr ? "SIG" + std::string (abbreviation) : "signal " + std::to_string (signal)) + " (" + strsignal (signal)
           + ")";
}

struct ProgramRun
{
    /** The exit status; 128 + the signal when one killed the program, as a shell says it. */
    int exitCode = -1;
    /** The signal that killed it, or 0. */
    int signal = 0;
    bool timedOut = false;
    /** Its standard output and error, as they came. */
    std::string output;

    bool killed() const { return signal != 0; }

    /** "exit status 1", "killed by signal SIGSEGV (Segmentation fault)" or "still running ...". */
    std::string ending() const
    {
        if (timedOut)
            return "still running at the time limit, killed";
        if (signal != 0)
            return "killed by signal " + signalName (signal);
        return "exit status " + std::to_string (exitCode);
    }
};

/** Runs argv[0] (looked up on PATH) with standard input from /dev/null and its standard output
    and error together into the result, for at most timeout; a program still running then is
    killed and reported as such. The extra environment entries ("NAME=value") replace this
    process's entries of the same names (one entry a name: which of two a program reads
    differs, glibc taking the first and qemu's user mode the last). */
inline ProgramRun runProgram (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {},
                              std::chrono::milliseconds timeout = std::chrono::minutes (5))
{
    ProgramRun run;
    std::vector<std::string> strings (args);
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> environment (extraEnvironment);
    const auto overridden = [&] (const std::string& entry)
    {
        for (const auto& extra : extraEnvironment)
            if (entry.rfind (extra.substr (0, extra.find ('=') + 1), 0) == 0)
                return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (! overridden (*e))
            environment.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        run.output = std::string ("cannot make a pipe: ") + std::strerror (errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    if (spawned != 0)
    {
        close (fds[0]);
        run.output = "cannot start " + args[0] + ": " + std::strerror (spawned);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            run.timedOut = true;
            kill (pid, SIGKILL);
            break;
        }

        pollfd readable { fds[0], POLLIN, 0 };
        const auto ready = poll (&readable, 1, (int) std::min<long long> (left, 1000));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;

        char chunk[4096];
        const auto got = read (fds[0], chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got > 0)
            run.output.append (chunk, (size_t) got);
    }
    close (fds[0]);

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {}

    if (WIFSIGNALED (status) && ! run.timedOut)
    {
        run.signal = WTERMSIG (status);
        run.exitCode = 128 + run.signal;
    }
    else if (WIFEXITED (status))
    {
        run.exitCode = WEXITSTATUS (status);
    }
    return run;
}

/** Fails the running test when the program did not end by itself: killed by a signal, or
    killed at the time limit. The failure names the signal and shows what it printed. */
inline void expectEndedByItself (const ProgramRun& run, const std::string& what)
{
    if (run.killed() || run.timedOut)
        ADD_FAILURE() << what << ": " << run.ending() << "; its output:\n" << run.output;
}
} // namespace flintwick::test
