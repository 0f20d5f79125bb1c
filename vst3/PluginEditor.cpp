/*
 * Builds the plug-in's window: two header labels, then a caption and a rotary knob for each of the
 * numKnobs parameters. The constructor installs the look-and-feel, fills in the controls and ties
 * each knob to its parameter in the processor's apvts, so values travel both ways through the
 * attachments. Its closing setSize leads to resized(), which places the controls by
 * flintwick::look::layoutFor; paint() asks the same function for the header band.
 * VelmaraLookAndFeel supplies the fonts and draws each knob from its position between 0 and 1.
 */
#include "PluginEditor.h"
#include "EditorLook.h"

namespace
{
// "<Monospaced>" is JUCE's placeholder for the system's default fixed-width typeface, not the name
// of a font to install.
juce::Font monospacedFont (float height, int style) { return juce::Font (juce::FontOptions ("<Monospaced>", height, style)); }
} // namespace

//==============================================================================
VelmaraLookAndFeel::VelmaraLookAndFeel()
{
    // These are defaults for the components under this look-and-feel; a colour set on a component
    // itself wins over them.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (flintwick::look::background));
    setColour (juce::Label::textColourId, juce::Colour (flintwick::look::captionText));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (flintwick::look::valueBoxText));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (flintwick::look::valueBoxBackground));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (flintwick::look::valueBoxOutline));
}

juce::Font VelmaraLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return monospacedFont (flintwick::look::labelFontHeight, juce::Font::plain);
}

juce::Font VelmaraLookAndFeel::getLabelFont (juce::Label&) { return monospacedFont (flintwick::look::labelFontHeight, juce::Font::plain); }

// Works from back to front: ring track, value arc, body, outline, pointer. Where shapes overlap,
// the later one covers the earlier.
void VelmaraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider&)
{
    namespace look = flintwick::look;
    const auto knob = look::knobGeometry ((float) x, (float) y, (float) width, (float) height, sliderPos);
    const auto radius = knob.radius, cx = knob.cx, cy = knob.cy, ringRadius = knob.ringRadius;

    const juce::PathStrokeType ringStroke (look::ringThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, ringRadius, ringRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (look::ringTrack));
    g.strokePath (track, ringStroke);

    // Linear between the two ends: angles of 4 and 8 radians with sliderPos 0.5 give 6.
    const auto angle = (rotaryEndAngle - rotaryStartAngle) * sliderPos + rotaryStartAngle;

    // At or below the threshold the bare track shows; the stroke's rounded ends would turn even a
    // tiny arc into a visible dot.
    if (sliderPos > look::valueArcThreshold)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, ringRadius, ringRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (juce::Colour (look::valueArcAndPointer));
        g.strokePath (valueArc, ringStroke);
    }

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (look::bodyTop), cx, cy - radius, juce::Colour (look::bodyBottom), cx, cy + radius, false));
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    g.setColour (juce::Colour (look::bodyOutline));
    g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, look::outlineThickness);

    // JUCE measures these angles clockwise from twelve o'clock and y grows downwards, hence sine
    // for x and minus cosine for y: angle 0 points straight up, a quarter turn points right. The
    // pointer runs between two fractions of the body's radius.
    const auto sinA = std::sin (angle);
    const auto cosA = std::cos (angle);
    g.setColour (juce::Colour (look::valueArcAndPointer));
    g.drawLine (cx + look::pointerFrom * radius * sinA, cy - look::pointerFrom * radius * cosA, cx + look::pointerTo * radius * sinA,
                cy - look::pointerTo * radius * cosA, look::pointerThickness);
}

//==============================================================================
FlintwickAudioProcessorEditor::FlintwickAudioProcessorEditor (FlintwickAudioProcessor& p) : AudioProcessorEditor (&p), processorRef (p)
{
    // Child components inherit this through their parent, so the labels and knobs need no call of
    // their own.
    setLookAndFeel (&editorLookAndFeel);

    // The title's and vendor's fonts below are set as designed, and the knobs' decimal places
    // from the parameters' table, but neither reaches the screen: the look-and-feel's
    // getLabelFont draws every label in 13 pt, and each slider attachment shows its parameter's
    // own text (with the unit as the knob's suffix). Changing them changes nothing.
    titleLabel.setText ("FLINTWICK", juce::dontSendNotification);
    titleLabel.setFont (monospacedFont (flintwick::look::titleFontHeight, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (flintwick::look::headerText));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setBorderSize ({ 0, 0, 0, 0 });
    addAndMakeVisible (titleLabel);

    vendorLabel.setText ("QUEND", juce::dontSendNotification);
    vendorLabel.setFont (monospacedFont (flintwick::look::vendorFontHeight, juce::Font::bold));
    vendorLabel.setColour (juce::Label::textColourId, juce::Colour (flintwick::look::headerText));
    vendorLabel.setJustificationType (juce::Justification::centredRight);
    vendorLabel.setBorderSize ({ 0, 0, 0, 0 });
    addAndMakeVisible (vendorLabel);

    // Each parameter's caption is its ID, in capitals; its knob shows the parameter's own text
    // and its unit.
    for (size_t i = 0; i < numKnobs; ++i)
    {
        const auto& range = *flintwick::parameterRanges[i];
        captions[i].setText (range.id, juce::dontSendNotification);
        captions[i].setColour (juce::Label::textColourId, juce::Colour (flintwick::look::captionText));
        captions[i].setJustificationType (juce::Justification::centred);
        addAndMakeVisible (captions[i]);

        configureKnob (knobs[i], range);
        // range.id has to name a parameter held in apvts for the knob to be connected. The
        // attachment listens to the knob and so must be destroyed before it.
        attachments[i] = std::make_unique<SliderAttachment> (processorRef.apvts, range.id, knobs[i]);
    }

    setSize (flintwick::look::windowWidth, flintwick::look::windowHeight);
}

FlintwickAudioProcessorEditor::~FlintwickAudioProcessorEditor()
{
    // The look-and-feel is a member: detach it before any component that uses it goes.
    setLookAndFeel (nullptr);
}

void FlintwickAudioProcessorEditor::configureKnob (juce::Slider& knob, const flintwick::ParameterRange& range)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, flintwick::look::valueBoxWidth, flintwick::look::valueBoxHeight);
    knob.setNumDecimalPlacesToDisplay (range.decimals());

    // A unit of "ms" gives the suffix " ms"; an empty unit is skipped so that no stray space
    // follows the value.
    if (*range.unit != 0)
        knob.setTextValueSuffix (juce::String (" ") + range.unit);

    // Set on the knob itself, these take precedence over the same three entries in the
    // look-and-feel, so a new colour there alone would not show here.
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colour (flintwick::look::valueBoxText));
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (flintwick::look::valueBoxBackground));
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (flintwick::look::valueBoxOutline));
    addAndMakeVisible (knob);
}

//==============================================================================
void FlintwickAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (flintwick::look::background));
    g.setColour (juce::Colour (flintwick::look::headerBand));
    const auto header = flintwick::look::layoutFor (getWidth(), getHeight()).header;
    g.fillRect (header.x, header.y, header.width, header.height);
}

void FlintwickAudioProcessorEditor::resized()
{
    const auto layout = flintwick::look::layoutFor (getWidth(), getHeight());
    const auto place = [] (juce::Component& c, flintwick::look::Rect r) { c.setBounds (r.x, r.y, r.width, r.height); };

    place (titleLabel, layout.title);
    place (vendorLabel, layout.vendor);

    // Captions and knobs share the index of parameterRanges used in the constructor, so the
    // layout's rectangles must follow that order too.
    for (size_t i = 0; i < numKnobs; ++i)
    {
        place (captions[i], layout.captions[i]);
        place (knobs[i], layout.knobs[i]);
    }
}
