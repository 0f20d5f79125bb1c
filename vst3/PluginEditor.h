#pragma once

#include "PluginProcessor.h"

#include <array>

//==============================================================================
/** The editor's look: LookAndFeel_V4 with a fixed monospaced label font and its own knobs. */
class VelmaraLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    VelmaraLookAndFeel();
    ~VelmaraLookAndFeel() override = default;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmaraLookAndFeel)
};

//==============================================================================
class FlintwickAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit FlintwickAudioProcessorEditor (FlintwickAudioProcessor&);
    ~FlintwickAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    static constexpr auto numKnobs = std::size (flintwick::parameterRanges);

    void configureKnob (juce::Slider& knob, const flintwick::ParameterRange& range);

    FlintwickAudioProcessor& processorRef;

    VelmaraLookAndFeel editorLookAndFeel;

    juce::Label titleLabel, vendorLabel;

    // One caption, knob and attachment for each parameter, in the table's order.
    std::array<juce::Label, numKnobs> captions;
    std::array<juce::Slider, numKnobs> knobs;
    std::array<std::unique_ptr<SliderAttachment>, numKnobs> attachments;

    // Lets the tests reach the components without widening the editor's interface.
    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlintwickAudioProcessorEditor)
};
