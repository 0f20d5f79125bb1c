#include "BatchRender.h"
#include "AudioOutput.h"
#include "Messages.h"
#include "NumberText.h"
#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace flintwick::render
{
namespace
{
/** One file's run: a child process of the renderer itself, its messages read from a pipe. */
struct Run
{
    int index = 0;
    pid_t pid = -1;
    int messages = -1;
    juce::String text;

    /** Reads what the run has said so far without waiting. */
    void readMessages()
    {
        char chunk[4096];
        ssize_t n;

        while ((n = ::read (messages, chunk, sizeof (chunk))) > 0)
            text += juce::String::fromUTF8 (chunk, (int) n);
    }
};

/** Starts args[0] with args, its standard output and error into a pipe. */
bool spawn (const juce::StringArray& args, Run& run)
{
    int fds[2];

    if (pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> storage;
    for (const auto& a : args)
        storage.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto started = posix_spawn (&run.pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    if (! started)
    {
        close (fds[0]);
        return false;
    }

    run.messages = fds[0];
    fcntl (run.messages, F_SETFL, O_NONBLOCK);
    return true;
}

/** The output for an input: its name in the folder, with the batch's type, or its own
    extension where the renderer writes that format, else WAV. */
juce::File outputFor (const juce::File& input, const BatchSettings& settings)
{
    auto extension = settings.type;

    if (extension.isEmpty())
    {
        audio::FormatRefusal refusal;
        const auto own = input.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
        extension = audio::outputFormatFor (own.toStdString(), {}, false, refusal) ? own : juce::String ("wav");
    }

    return settings.folder.getChildFile (input.getFileNameWithoutExtension() + "." + extension);
}

/** An input and the output it is rendered into. */
struct BatchFile
{
    juce::File input, output;
};

/** Every output named before anything starts: two inputs of the same name would write the
    same file, and an input in the folder itself would be written over. Nothing, with the
    reason said, when that would happen. */
std::optional<std::vector<BatchFile>> nameOutputs (const BatchSettings& settings)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    std::vector<BatchFile> files;
    std::map<juce::String, juce::String> taken;

    for (const auto& name : settings.inputs)
    {
        const auto input = cwd.getChildFile (name);
        const auto output = outputFor (input, settings);

        if (output == input)
        {
            common::say (input.getFullPathName() + " would be written over by its own output: choose another folder or --type");
            return std::nullopt;
        }

        if (const auto [it, added] = taken.emplace (output.getFullPathName(), input.getFullPathName()); ! added)
        {
            common::say (it->second + " and " + input.getFullPathName() + " would both be written to " + output.getFullPathName());
            return std::nullopt;
        }

        files.push_back ({ input, output });
    }

    return files;
}

/** A finished run's messages, each line under its input's name where it does not give it. */
void sayWhatTheRunSaid (const Run& run, const BatchFile& file, int status)
{
    for (auto line : juce::StringArray::fromLines (run.text.trimEnd()))
    {
        line = line.fromFirstOccurrenceOf (common::messagePrefix(), false, false);

        if (line.isNotEmpty())
            common::say (line.contains (file.input.getFullPathName()) ? line : file.input.getFileName() + ": " + line);
    }

    if (status != 0 && run.text.trim().isEmpty())
        common::say (file.input.getFileName() + ": failed with exit status " + juce::String (status));
}

/** Stops the runs under way as a run stopped by hand stops: their unfinished files go. */
void stopRuns (std::vector<Run>& running)
{
    for (auto& run : running)
        kill (run.pid, SIGTERM);

    for (auto& run : running)
    {
        waitpid (run.pid, nullptr, 0);
        close (run.messages);
    }
}

/** The batch's progress bar: files done of all, and how many failed. */
void drawBatchProgress (int done, int total, int failed)
{
    common::drawProgress (total > 0 ? (double) done / total : 1.0,
                          juce::String::formatted ("%d/%d files", done, total)
                              + (failed > 0 ? juce::String::formatted (", %d failed", failed) : ""));
}
} // namespace

int renderBatch (const BatchSettings& settings, bool showProgress)
{
    using common::say;

    if (! settings.folder.isDirectory())
    {
        say ("folder " + settings.folder.getFullPathName() + " does not exist");
        return 1;
    }

    const auto named = nameOutputs (settings);

    if (! named)
        return 1;

    const auto& files = *named;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<Run> running;
    size_t next = 0;
    int done = 0, failed = 0;
    const auto total = (int) files.size();

    const auto report = [&] (const Run& run, int status)
    {
        if (showProgress)
            common::clearProgress();

        sayWhatTheRunSaid (run, files[(size_t) run.index], status);

        ++done;
        failed += status != 0 ? 1 : 0;

        if (showProgress)
            drawBatchProgress (done, total, failed);
    };

    if (showProgress)
        drawBatchProgress (0, total, 0);

    while (next < files.size() || ! running.empty())
    {
        if (common::stopSignal() != 0)
        {
            stopRuns (running);

            if (showProgress)
                common::endProgress();

            return 128 + common::stopSignal();
        }

        while (next < files.size() && (int) running.size() < std::max (1, settings.jobs))
        {
            Run run;
            run.index = (int) next;
            auto args = juce::StringArray { self, files[next].input.getFullPathName(), files[next].output.getFullPathName() };
            args.addArray (settings.options);

            if (! spawn (args, run))
            {
                say ("cannot start a run for " + files[next].input.getFullPathName() + ": " + juce::String (std::strerror (errno)));
                ++done;
                ++failed;
            }
            else
            {
                running.push_back (run);
            }

            ++next;
        }

        for (auto it = running.begin(); it != running.end();)
        {
            it->readMessages();
            int status = 0;

            if (waitpid (it->pid, &status, WNOHANG) != it->pid)
            {
                ++it;
                continue;
            }

            it->readMessages();
            close (it->messages);
            report (*it, WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status));
            it = running.erase (it);
        }

        if (! running.empty())
            usleep (20000);
    }

    if (showProgress)
        common::endProgress();

    // Formatted as bytes: JUCE's formatting goes through wide characters, and in the "C" locale
    // a path that is not ASCII cannot become them, which leaves the whole line empty.
    say (juce::String (
             numberText::format ("rendered %d of %d files into %s", total - failed, total, settings.folder.getFullPathName().toRawUTF8()))
         + (failed > 0 ? juce::String::formatted ("; %d failed", failed) : juce::String()));
    return failed > 0 ? 1 : 0;
}
} // namespace flintwick::render
