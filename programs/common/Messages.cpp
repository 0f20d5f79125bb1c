/*
 * Writes messages and a one-line progress bar to stderr, and puts durations into words. Each
 * message starts with the name held in programName, which is "flintwick" until setProgramName
 * replaces it.
 */
#include "Messages.h"

#include "NumberText.h"

#include <cstdio>

namespace flintwick::common
{
namespace
{
const char* programName = "flintwick";
}

// Only the pointer is kept, so the string has to outlive every later message.
void setProgramName (const char* name) { programName = name; }

juce::String messagePrefix() { return juce::String (programName) + ": "; }

void say (const juce::String& message) { std::fprintf (stderr, "%s%s\n", messagePrefix().toRawUTF8(), message.toRawUTF8()); }

int fail (int code, const juce::String& message)
{
    say (message);
    return code;
}

void drawProgress (double fraction, const juce::String& label)
{
    constexpr int width = 40;
    // The limits keep both repeat counts from going negative: 0.99 fills 39 of the 40 places, 1.2
    // fills 40.
    const auto filled = juce::jlimit (0, width, (int) (fraction * width));
    std::fprintf (stderr, "\r[%s%s] %s", juce::String::repeatedString ("=", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), label.toRawUTF8());
    std::fflush (stderr);
}

void endProgress() { std::fputs ("\n", stderr); }

void clearProgress() { std::fputs ("\r\033[K", stderr); }

juce::String describeDuration (double seconds)
{
    if (seconds < 60.0)
        return juce::String (numberText::format ("%.3f s", seconds));

    // Rounding once, before the split, lets a carry reach every field: 3599.9996 becomes 3600000
    // ms and prints as 1:00:00.000.
    const auto millis = (long long) std::llround (seconds * 1000.0);
    const auto hours = millis / 3600000, minutes = millis / 60000 % 60, secs = millis / 1000 % 60, ms = millis % 1000;

    if (hours == 0)
        return juce::String (numberText::format ("%lld:%02lld.%03lld", minutes, secs, ms));

    return juce::String (numberText::format ("%lld:%02lld:%02lld.%03lld", hours, minutes, secs, ms));
}
} // namespace flintwick::common
