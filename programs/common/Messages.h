#pragma once

#include <juce_core/juce_core.h>

/** How the programs talk to the user on standard error: every message under the program's
    name, and one progress bar. */
namespace flintwick::common
{
/** Names the program that messages come from ("flintwick-render"); set once in main. */
void setProgramName (const char* name);

/** Prints "NAME: message" on standard error. */
void say (const juce::String& message);

/** Says message and returns code, for main's early returns. */
int fail (int code, const juce::String& message);

/** The prefix every message starts with, "NAME: ", for a batch that reads its runs' lines. */
juce::String messagePrefix();

/** A 40-column bar on standard error, redrawn in place: "[====    ]  50%" or, with a
    label, "[====    ] 3/6 files". */
void drawProgress (double fraction, const juce::String& label);

/** Ends the progress bar's line. */
void endProgress();

/** Clears the progress bar's line, for a message to take its place. */
void clearProgress();

/** A duration as messages print it: "0.430 s" below a minute, "12:49.920" below an hour,
    "6:12:49.920" above. */
juce::String describeDuration (double seconds);
} // namespace flintwick::common
