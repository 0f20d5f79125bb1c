/*
 * Puts finished files in place of old ones in a single step. writeText and writePng supply just
 * the code that fills a file, while writeThroughTemporaryFile handles the temporary file, the stop
 * signal and the rename.
 */
#include "OutputFiles.h"
#include "StopSignals.h"

namespace flintwick::common
{
juce::Result cannotWrite (const juce::File& file) { return juce::Result::fail ("cannot write " + file.getFullPathName()); }

juce::Result stopped() { return juce::Result::fail ("stopped"); }

juce::Result writeThroughTemporaryFile (const juce::File& target, const std::function<juce::Result (const juce::File&)>& write)
{
    juce::TemporaryFile temp (target);
    // Declared after temp and so destroyed before it: the path is registered only while temp still
    // owns the file.
    const RemovedOnStop removedOnStop (temp.getFile().getFullPathName().toRawUTF8());

    if (auto r = write (temp.getFile()); r.failed())
        return r; // the temporary file goes with temp

    // A signal during the write may already have unlinked the temporary file, so this has to be
    // asked before the rename.
    if (stopSignal() != 0)
        return stopped();

    return temp.overwriteTargetFileWithTemporary() ? juce::Result::ok() : cannotWrite (target);
}

juce::Result writeText (const juce::File& file, const juce::String& text)
{
    return writeThroughTemporaryFile (
        file,
        [&] (const juce::File& temp) { return temp.replaceWithText (text, false, false, "\n") ? juce::Result::ok() : cannotWrite (file); });
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    return writeThroughTemporaryFile (file,
                                      [&] (const juce::File& temp)
                                      {
                                          // Local to the lambda, so the stream is closed before
                                          // the rename.
                                          juce::FileOutputStream out (temp);
                                          return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)
                                                     ? juce::Result::ok()
                                                     : cannotWrite (file);
                                      });
}
} // namespace flintwick::common
