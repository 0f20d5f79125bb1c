/*
 * Reads the length a file claims through JUCE's readers and turns seconds into message text; the
 * two functions are independent.
 */
#include "InputLength.h"
#include "AudioFiles.h"

namespace flintwick::host
{
juce::int64 framesClaimedByHeader (const juce::File& file)
{
    const auto reader = createReader (file);
    return reader != nullptr ? reader->lengthInSamples : -1;
}

juce::String describeDuration (double seconds)
{
    if (seconds < 60.0)
        return juce::String::formatted ("%.3f s", seconds);

    // Rounding to whole milliseconds before splitting lets a carry reach the larger units: 769.92
    // s is 769920 ms, printed as 12:49.920.
    const auto millis = (long long) std::llround (seconds * 1000.0);
    const auto hours = millis / 3600000, minutes = millis / 60000 % 60, secs = millis / 1000 % 60, ms = millis % 1000;

    if (hours == 0)
        return juce::String::formatted ("%lld:%02lld.%03lld", minutes, secs, ms);

    return juce::String::formatted ("%lld:%02lld:%02lld.%03lld", hours, minutes, secs, ms);
}
} // namespace flintwick::host
