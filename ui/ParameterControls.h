#pragma once

#include "ui/ContextMenuControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace amp_ui
{
using Apvts = juce::AudioProcessorValueTreeState;

/** The height of a knob's value box, below its dial. */
inline constexpr int kKnobValueBoxHeight = 18;

/** A rotary knob with its caption above it. */
struct KnobControl
{
    ContextMenuControl<juce::Slider> slider;
    juce::Label label;
    std::unique_ptr<Apvts::SliderAttachment> attachment;
};

/** An on/off button. */
struct ToggleControl
{
    ContextMenuControl<juce::TextButton> button;
    std::unique_ptr<Apvts::ButtonAttachment> attachment;
};

/** A drop-down list of a choice parameter's items. */
struct ChoiceBox
{
    ContextMenuControl<juce::ComboBox> box;
    std::unique_ptr<Apvts::ComboBoxAttachment> attachment;
};

/** A drop-down list with its caption above it. */
struct ChoiceControl
{
    ChoiceBox choice;
    juce::Label label;
};

// Each control is made visible in its parent and attached to its parameter; one whose
// parameter does not exist is shown but attached to nothing (a list then stays empty). Its
// component ID is the parameter's ID (a caption's the ID and ".label") and its accessible
// title its caption. A right-click opens the control's menu (MIDI learn) rather than acting.

/** A knob whose value box and caption are drawn in colour; a double click returns it to the
    parameter's default. */
std::unique_ptr<KnobControl> makeKnob(juce::Component& parent, Apvts& apvts, const juce::String& paramID,
                                      const juce::String& caption, juce::Colour colour);

/** A button that a click toggles. */
void setUpToggle(juce::Component& parent, Apvts& apvts, ToggleControl& toggle, const juce::String& paramID,
                 const juce::String& text);

/** A list filled with the parameter's choices (IDs from 1). */
void setUpChoiceBox(juce::Component& parent, Apvts& apvts, ChoiceBox& choice, const juce::String& paramID,
                    const juce::String& title);

/** A list with its caption in colour. */
std::unique_ptr<ChoiceControl> makeChoice(juce::Component& parent, Apvts& apvts, const juce::String& paramID,
                                          const juce::String& caption, juce::Colour colour);

/** Fills a box with the parameter's choices (IDs from 1); a box for any other parameter
    stays empty. */
void addChoicesOf(juce::ComboBox& box, juce::RangedAudioParameter* parameter);
} // namespace amp_ui
