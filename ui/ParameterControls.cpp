/*
 * Builds knobs, toggles and choice boxes and ties them to plugin parameters. Each is styled, named
 * and added to its parent first, then attached if the parameter exists; with an unknown ID it
 * still appears but drives nothing. The parameter's ID becomes the component ID, by which
 * MidiLearnMenu takes a control up. The parent doesn't own what it shows, so the caller must keep
 * the returned or passed control alive.
 */
#include "ui/ParameterControls.h"

#include "ui/EditorStyle.h"
#include "ui/ValueText.h"

namespace amp_ui
{
namespace
{
constexpr int kKnobValueBoxWidth = 68;

void styleCaption(juce::Label& label, const juce::String& paramID, const juce::String& caption,
                  juce::Colour colour)
{
    label.setText(caption, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, colour);
    label.setFont(makeFont(EditorStyle::kLabelFont, true));
    // MidiLearnMenu looks for this very suffix to draw its outline round the caption too, so the
    // two must change together.
    label.setComponentID(paramID + ".label");
}

/** The value box in the parameter's unit, and typed text read with or without it; text
    that is no value of the unit puts the box back as it was. The attachment set the
    parameter's own text, which hosts keep. */
void showUnitInValueBox(juce::Slider& slider, const juce::RangedAudioParameter& parameter)
{
    const auto unit = parameter.getLabel();
    // Without a unit the slider keeps the text functions its attachment gave it.
    if (unit.isEmpty())
        return;
    const int decimals = ValueText::decimalsFor(parameter.getNormalisableRange().interval);
    slider.textFromValueFunction
        = [unit, decimals](double value) { return ValueText::format(value, unit, decimals); };
    // The slider may be captured by reference because it holds this function itself. Returning its
    // present value is what undoes text that can't be read.
    slider.valueFromTextFunction = [unit, &slider](const juce::String& text)
    { return ValueText::parse(text, unit).value_or(slider.getValue()); };
    // The box still shows text made by the former function until it is refreshed.
    slider.updateText();
}
} // namespace

std::unique_ptr<KnobControl> makeKnob(juce::Component& parent, Apvts& apvts, const juce::String& paramID,
                                      const juce::String& caption, juce::Colour colour)
{
    auto control = std::make_unique<KnobControl>();

    auto& slider = control->slider;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kKnobValueBoxWidth, kKnobValueBoxHeight);
    slider.setColour(juce::Slider::textBoxTextColourId, colour);
    slider.setComponentID(paramID);
    slider.setTitle(caption);
    parent.addAndMakeVisible(slider);

    styleCaption(control->label, paramID, caption, colour);
    parent.addAndMakeVisible(control->label);

    if (auto* parameter = apvts.getParameter(paramID))
    {
        // Must come before showUnitInValueBox: the attachment sets the slider's text functions and
        // would replace the ones with the unit.
        control->attachment = std::make_unique<Apvts::SliderAttachment>(apvts, paramID, slider);
        // The default is stored as 0 to 1 and the slider works in real values: on an even range of
        // 0 to 10, a default of 0.5 becomes 5.
        slider.setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()));
        showUnitInValueBox(slider, *parameter);
    }
    return control;
}

void setUpToggle(juce::Component& parent, Apvts& apvts, ToggleControl& toggle, const juce::String& paramID,
                 const juce::String& text)
{
    auto& button = toggle.button;
    button.setButtonText(text);
    // The attachment passes on the button's toggle state, so a click that didn't change it would
    // leave the parameter as it was.
    button.setClickingTogglesState(true);
    button.setComponentID(paramID);
    button.setTitle(text);
    parent.addAndMakeVisible(button);
    if (apvts.getParameter(paramID) != nullptr)
        toggle.attachment = std::make_unique<Apvts::ButtonAttachment>(apvts, paramID, button);
}

void setUpChoiceBox(juce::Component& parent, Apvts& apvts, ChoiceBox& choice, const juce::String& paramID,
                    const juce::String& title)
{
    auto* parameter = apvts.getParameter(paramID);
    auto& box = choice.box;
    // Filled before the attachment is made, which at once selects the item for the current value
    // and needs the items to be there.
    addChoicesOf(box, parameter);
    box.setComponentID(paramID);
    box.setTitle(title);
    parent.addAndMakeVisible(box);
    if (parameter != nullptr)
        choice.attachment = std::make_unique<Apvts::ComboBoxAttachment>(apvts, paramID, box);
}

std::unique_ptr<ChoiceControl> makeChoice(juce::Component& parent, Apvts& apvts, const juce::String& paramID,
                                          const juce::String& caption, juce::Colour colour)
{
    auto control = std::make_unique<ChoiceControl>();
    styleCaption(control->label, paramID, caption, colour);
    parent.addAndMakeVisible(control->label);
    setUpChoiceBox(parent, apvts, control->choice, paramID, caption);
    return control;
}

void addChoicesOf(juce::ComboBox& box, juce::RangedAudioParameter* parameter)
{
    // The cast gives null for a missing parameter as well as for one of another type, and the box
    // then stays empty. Item IDs start at 1, as a ComboBox keeps 0 for no selection.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        box.addItemList(choice->choices, 1);
}
} // namespace amp_ui
