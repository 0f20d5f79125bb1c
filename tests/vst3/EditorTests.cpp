/*
 * Checks the plug-in's window in two ways: as live components attached to a processor, and as
 * pixels painted by its look-and-feel. The component tests get a processor and its editor from
 * EditorFixture, except the reopening test, which keeps one processor and makes its own editors,
 * and they reach the widgets through EditorTestAccess. Values are then pushed in from one side
 * (value box, knob or parameter) and read back on the other. The drawing tests need no processor:
 * drawKnob paints one knob into an image at a given position, and single pixels are compared with
 * the expected colours through pixel and near.
 */
#include "PluginEditor.h"
#include "TestHelpers.h"

using namespace flintwick::test;

/** Reaches the editor's components for inspection. */
struct EditorTestAccess
{
    // The pointers belong to the editor and are valid as long as it lives. The names are there for
    // trace output, so a failed check says which widget it was about.
    static std::vector<std::pair<const char*, juce::Component*>> components (FlintwickAudioProcessorEditor& e)
    {
        // The order matters: HasItsFixedSizeAndLayout matches this list to its table of rectangles
        // by index. Both go header first, then caption and knob for each column, with index 0 for
        // material, 1 for decay and 2 for sensitivity.
        return { { "titleLabel", &e.titleLabel },        { "vendorLabel", &e.vendorLabel }, { "materialLabel", &e.captions[0] },
                 { "materialKnob", &e.knobs[0] },        { "decayLabel", &e.captions[1] },  { "decayKnob", &e.knobs[1] },
                 { "sensitivityLabel", &e.captions[2] }, { "sensitivityKnob", &e.knobs[2] } };
    }

    static juce::Slider& knob (FlintwickAudioProcessorEditor& e, int index) { return e.knobs[(size_t) index]; }

    static juce::Label& title (FlintwickAudioProcessorEditor& e) { return e.titleLabel; }
};

namespace
{
/** Creates the editor the way the plug-in client does, and deletes it the same way. */
struct EditorFixture
{
    // Declared before the editor so that it is destroyed after it; the editor refers to its
    // processor until its own destructor has finished.
    FlintwickAudioProcessor processor;
    // The cast gives null if the processor returns another editor type, so a test that uses the
    // pointer can check it first.
    std::unique_ptr<FlintwickAudioProcessorEditor> editor { dynamic_cast<FlintwickAudioProcessorEditor*> (
        processor.createEditorIfNeeded()) };

    // The destructor body runs before the members are destroyed, so the processor forgets its
    // active editor while that editor still exists. Left out, the processor would keep a pointer
    // to a deleted editor.
    ~EditorFixture() { processor.editorBeingDeleted (editor.get()); }
};

// A slider's text box is a child Label, so the first child of that type is taken. The result is
// null for a slider without a text box.
juce::Label* valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// Rounds to the nearest whole pixel, because the points computed from angles rarely fall on one.
juce::Colour pixel (const juce::Image& image, float x, float y) { return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y)); }

// Compares each colour channel on its own and leaves alpha out. The default of 24 levels absorbs
// antialiasing but still separates the light colour from the track: their red values are 0xe9 and
// 0x38, 177 levels apart.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

const juce::Colour trackColour { 0xff38424f }, lightColour { 0xffe9e5d9 }, background { 0xff000000 };
} // namespace

//==============================================================================
TEST (Editor, HasItsFixedSizeAndLayout)
{
    EditorFixture f;
    ASSERT_NE (f.editor, nullptr);
    EXPECT_EQ (f.editor->getWidth(), 480);
    EXPECT_EQ (f.editor->getHeight(), 260);
    EXPECT_FALSE (f.editor->isResizable());

    // The columns start at 16, 165 and 314, because (480 - 32) / 3 gives 149 whole pixels. A
    // 120-pixel knob centred in 149 leaves 14 on its left, hence 30, 179 and 328.
    const juce::Rectangle<int> expected[] { { 16, 6, 298, 32 },   { 314, 6, 150, 32 },   { 16, 56, 149, 20 },  { 30, 76, 120, 172 },
                                            { 165, 56, 149, 20 }, { 179, 76, 120, 172 }, { 314, 56, 149, 20 }, { 328, 76, 120, 172 } };
    const auto components = EditorTestAccess::components (*f.editor);

    for (size_t i = 0; i < components.size(); ++i)
    {
        SCOPED_TRACE (components[i].first);
        EXPECT_EQ (components[i].second->getBounds(), expected[i]);
        EXPECT_TRUE (components[i].second->isVisible());
        // Compared by address: a component without a look-and-feel of its own takes its parent's,
        // so this fails if a child is given a separate one.
        EXPECT_EQ (&components[i].second->getLookAndFeel(), &f.editor->getLookAndFeel());
    }

    EXPECT_NE (dynamic_cast<VelmaraLookAndFeel*> (&f.editor->getLookAndFeel()), nullptr);
}

TEST (Editor, LayoutCollapsesAtTinySizes)
{
    EditorFixture f;

    // The sizes cover a window too low for the header, one narrower than its margins, an empty
    // one, and one exactly as high as the header (44), which leaves the body nothing.
    for (auto [w, h] : { std::pair { 100, 40 }, std::pair { 20, 10 }, std::pair { 0, 0 }, std::pair { 480, 44 } })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        f.editor->setSize (w, h);

        for (auto [name, component] : EditorTestAccess::components (*f.editor))
        {
            SCOPED_TRACE (name);
            ASSERT_NE (component->getParentComponent(), nullptr);
            const auto bounds = component->getBounds();
            // An empty rectangle passes wherever it lies, since it shows nothing. One with an area
            // has to fit inside its parent.
            EXPECT_TRUE (bounds.isEmpty() || component->getParentComponent()->getLocalBounds().contains (bounds))
                << "what still shows stays within its parent: " << bounds.toString();
        }

        // 44 is the header and 24 the margins above and below the body, so a height under 68
        // leaves no room. The heights tried are 40, 10, 0 and 44.
        if (h < 44 + 24)
        {
            EXPECT_EQ (EditorTestAccess::knob (*f.editor, 0).getHeight(), 0) << "the body collapses";
        }
    }
}

TEST (Editor, ValueBoxesShowTheParametersText)
{
    EditorFixture f;
    const char* expected[] { "0.5000", "250.0 ms", "0.5000" };

    for (int i = 0; i < 3; ++i)
    {
        auto& knob = EditorTestAccess::knob (*f.editor, i);
        // The conversion and the text in the box are checked separately, because a box filled
        // before the conversion was in place would still show the old format.
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), expected[i]);
        ASSERT_NE (valueBoxOf (knob), nullptr);
        EXPECT_EQ (valueBoxOf (knob)->getText(), expected[i]);
        EXPECT_TRUE (valueBoxOf (knob)->isEditable());
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    }
}

TEST (Editor, KnobsAndParametersFollowEachOther)
{
    EditorFixture f;
    auto& decay = EditorTestAccess::knob (*f.editor, 1);

    // Typing into the value box goes through the parameter's text conversion.
    auto* box = valueBoxOf (decay);
    ASSERT_NE (box, nullptr);
    // (What the box's text editor hands over when the user presses return.)
    box->setText ("700", juce::sendNotificationSync);
    // The synchronous notification means the whole chain from box to slider to parameter has run
    // by now. The box then shows the value formatted again, with its decimal and unit.
    EXPECT_NEAR (rawValue (f.processor, "DECAY"), 700.0f, 1.0e-3);
    EXPECT_EQ (box->getText(), "700.0 ms");

    // A change from the host side moves the knob and its text.
    setParameter (f.processor, "DECAY", 1500.0f);
    EXPECT_DOUBLE_EQ (decay.getValue(), 1500.0);
    EXPECT_EQ (box->getText(), "1500.0 ms");

    // A knob change reaches the value the next block reads.
    auto& material = EditorTestAccess::knob (*f.editor, 0);
    material.setValue (1.0, juce::sendNotificationSync);
    // Prepared after the knob change, so the block below starts with silent voices and a ready
    // detector and reads the new material value.
    f.processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A single full-scale sample in both channels, together with full sensitivity, is the hit that
    // has to start voice 0.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    setParameter (f.processor, "SENSITIVITY", 1.0f);
    juce::MidiBuffer midi;
    f.processor.processBlock (buffer, midi);
    ASSERT_TRUE (engine (f.processor).voice (0).active);
    // 0.99999994 is the float just below 1. The comparison allows four such steps of difference.
    EXPECT_FLOAT_EQ (engine (f.processor).voice (0).pingWeight, 0.99999994f);
}

TEST (Editor, OpensAndClosesRepeatedly)
{
    FlintwickAudioProcessor processor;
    setParameter (processor, "MATERIAL", 0.75f);

    for (int i = 0; i < 50; ++i)
    {
        // Held by the base type, as a host does. The value read from the new knob shows that the
        // setting lives in the processor and outlasts each editor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (EditorTestAccess::knob (*dynamic_cast<FlintwickAudioProcessorEditor*> (editor.get()), 0).getValue(), 0.75);
        processor.editorBeingDeleted (editor.get());
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_NEAR (rawValue (processor, "MATERIAL"), 0.75f, 1.0e-4);
}

//==============================================================================
namespace
{
// Calls the drawing method directly with the position and the two end angles, so no window or
// layout is involved. The size puts the knob's centre at (60, 77), which the helper below relies
// on.
juce::Image drawKnob (float position)
{
    VelmaraLookAndFeel lookAndFeel;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 120, 154, true);
    {
        // The graphics context ends with this inner block, so painting is complete before the
        // image is returned.
        juce::Graphics g (image);
        g.fillAll (background);
        lookAndFeel.drawRotarySlider (g, 0, 0, 120, 154, position, 1.2f * juce::MathConstants<float>::pi,
                                      2.8f * juce::MathConstants<float>::pi, slider);
    }
    return image;
}

/** A point at the given angle (clockwise from twelve o'clock) and radius around (60, 77). */
juce::Point<float> at (float angle, float radius) { return { 60.0f + radius * std::sin (angle), 77.0f - radius * std::cos (angle) }; }
} // namespace

TEST (KnobDrawing, PointerArcAndTrack)
{
    const auto pi = juce::MathConstants<float>::pi;
    // The sweep is 1.6 pi. Nine o'clock (1.5 pi) is reached at position 0.3 / 1.6 = 0.1875 and
    // three o'clock (2.5 pi) at 1.3 / 1.6 = 0.8125, so position 0.5 lights the left side alone.
    const auto start = 1.2f * pi, end = 2.8f * pi;

    struct Case
    {
        float position;
        float pointerAngle;
        bool arcAtLeft, arcAtRight;
    };

    // Left (nine o'clock) lies between the start angle and the top, right (three o'clock)
    // between the top and the end angle.
    const Case cases[] { { 0.0f, start, false, false }, { 0.5f, 2.0f * pi, true, false }, { 1.0f, end, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto image = drawKnob (c.position);

        // Pointer from 30 % to 86 % of the body radius (50) along the value angle.
        for (float r : { 18.0f, 30.0f, 40.0f })
        {
            const auto p = at (c.pointerAngle, r);
            EXPECT_TRUE (near (pixel (image, p.x, p.y), lightColour)) << "pointer at r " << r;
        }

        // The ring, radius 56: the value arc up to the value angle, the track beyond it.
        const auto left = at (1.5f * pi, 56.0f), right = at (2.5f * pi, 56.0f);
        EXPECT_TRUE (near (pixel (image, left.x, left.y), c.arcAtLeft ? lightColour : trackColour));
        EXPECT_TRUE (near (pixel (image, right.x, right.y), c.arcAtRight ? lightColour : trackColour));

        // The gap at the bottom stays empty; the body is between its two gradient colours.
        EXPECT_EQ (pixel (image, 60.0f, 77.0f + 56.0f), background);
        // Half the body radius to the right of the centre, a direction in which none of the three
        // pointer angles lies, so the body's own colour is read.
        const auto body = pixel (image, 60.0f + 25.0f, 77.0f);
        EXPECT_TRUE (near (body, juce::Colour (0xff3a4655), 20) || near (body, juce::Colour (0xff29323f), 20));
    }

    // Position 0.5: straight up from (60, 62) to (60, 34).
    const auto half = drawKnob (0.5f);
    // The pointer's ends follow from the radius of 50: 77 - 15 = 62 and 77 - 43 = 34. Rows 36 and
    // 60 lie just inside it, and row 70 lies between its start and the centre.
    EXPECT_TRUE (near (pixel (half, 60.0f, 36.0f), lightColour));
    EXPECT_TRUE (near (pixel (half, 60.0f, 60.0f), lightColour));
    EXPECT_FALSE (near (pixel (half, 60.0f, 70.0f), lightColour)) << "the pointer starts at 30 % of the radius";
}

TEST (KnobDrawing, NoValueArcAtOrBelowTheThreshold)
{
    const auto nothing = drawKnob (0.0f), tiny = drawKnob (0.001f), some = drawKnob (0.01f);
    // Position 0.01 gives an arc of 0.016 pi, about 0.0503 radians, which just covers this point
    // at 0.05. Position 0.001 would reach only 0.005 radians.
    const auto startPoint = at (1.2f * juce::MathConstants<float>::pi + 0.05f, 56.0f);

    EXPECT_TRUE (near (pixel (tiny, startPoint.x, startPoint.y), trackColour));
    EXPECT_TRUE (near (pixel (some, startPoint.x, startPoint.y), lightColour));

    // The ring (outside the body) is the same as at position 0: track only.
    for (int y = 0; y < 154; ++y)
    {
        for (int x = 0; x < 120; ++x)
        {
            // The limit is 2 pixels beyond the body radius of 50. Inside it the images may differ,
            // because the pointer turns slightly between the two positions.
            if (juce::Point<float> ((float) x, (float) y).getDistanceFrom ({ 60.0f, 77.0f }) > 52.0f)
            {
                ASSERT_EQ (nothing.getPixelAt (x, y), tiny.getPixelAt (x, y)) << x << ", " << y;
            }
        }
    }
}

TEST (KnobDrawing, LabelsUseTheFixedFont)
{
    VelmaraLookAndFeel lookAndFeel;
    juce::Label bold, plain;
    bold.setFont (juce::Font (juce::FontOptions ("<Monospaced>", 22.0f, juce::Font::bold)));

    for (auto* label : { &bold, &plain })
    {
        const auto font = lookAndFeel.getLabelFont (*label);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        EXPECT_FALSE (font.isBold());
        EXPECT_FALSE (font.isItalic());
        EXPECT_EQ (font.getTypefaceName(), "<Monospaced>");
    }

    juce::ComboBox combo;
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (combo).getHeight(), 13.0f);

    // Drawn, the 22-pixel bold label looks exactly like a plain one.
    auto render = [&lookAndFeel] (juce::Label& label)
    {
        label.setText ("FLINTWICK", juce::dontSendNotification);
        label.setLookAndFeel (&lookAndFeel);
        label.setBounds (0, 0, 200, 32);
        auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
        // Detached before returning, so the label keeps no pointer to a look-and-feel it does not
        // own.
        label.setLookAndFeel (nullptr);
        return image;
    };

    const auto a = render (bold), b = render (plain);
    int inked = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 200; ++x)
        {
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << ", " << y;
            inked += a.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        }
    // Two blank images would also be equal, so this makes sure the comparison above had text to
    // compare.
    EXPECT_GT (inked, 50) << "the text is drawn at all";
}

TEST (Editor, TitleHoldsItsOwnFontButDrawsInTheLabelFont)
{
    EditorFixture f;
    auto& title = EditorTestAccess::title (*f.editor);
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 22.0f);
    EXPECT_TRUE (title.getFont().isBold());
    // The look-and-feel's answer is what counts when a label is painted, so the 22-pixel bold font
    // stays stored in the label without showing on screen.
    EXPECT_FLOAT_EQ (f.editor->getLookAndFeel().getLabelFont (title).getHeight(), 13.0f);
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colour (0xff16202b));
}
