// Renders the editor at the parameters' defaults to a PNG, at a display's scale (1 unless given):
//   flintwick-editor-snapshot FILE [SCALE]
#include "PluginEditor.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    const auto scale = argc == 3 ? juce::String (argv[2]).getFloatValue() : 1.0f;

    // Text that is not a number reads as 0 and ends here too, and the negated comparison also
    // turns away NaN.
    if ((argc != 2 && argc != 3) || ! (scale > 0.0f))
    {
        std::fputs ("usage: flintwick-editor-snapshot FILE.png [SCALE]\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    FlintwickAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    // The processor must let go of its editor while the editor still exists, and the editor must
    // be gone before the processor is destroyed at the end of main.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // juce::FileOutputStream appends to an existing file, so an old image left in place would stay
    // at the front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::fprintf (stderr, "flintwick-editor-snapshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
