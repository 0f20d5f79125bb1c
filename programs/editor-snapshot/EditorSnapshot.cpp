// Renders the editor at the parameters' defaults to a PNG: flintwick-editor-snapshot FILE
#include "PluginEditor.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fputs ("usage: flintwick-editor-snapshot FILE.png\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    FlintwickAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The processor keeps a pointer to its active editor, so it must be told before the editor is
    // deleted.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // FileOutputStream opens an existing file at its end, so the old file is removed first;
    // otherwise the new PNG would follow the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::fprintf (stderr, "flintwick-editor-snapshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
