#pragma once

#include "ui/AmpFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's own furniture, the same for every amplifier: the colours and fonts of its
    captions, status lines and panels. An amplifier's colours come from its AmpTheme. */
namespace amp_ui::EditorStyle
{
inline const juce::Colour kSectionText { 0xFF9AA5B1 }; // captions, the subtitle
inline const juce::Colour kStatusText { 0xFF95A3B3 }; // the cabinet slots' status lines
inline const juce::Colour kProblemText { 0xFFFF8A5C }; // a message telling why something was refused
inline const juce::Colour kMeterTrack { 0xFF20242C };

inline constexpr float kLabelFont = 11.5f; // a control's caption
inline constexpr float kSectionFont = 10.5f;
inline constexpr float kStatusFont = 11.0f;

/** A caption over a group of controls ("OVERSAMPLING", "IR BLEND (A <-> B)"). */
inline void styleSectionLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, kSectionText);
    label.setFont(makeFont(kSectionFont, true));
}
} // namespace amp_ui::EditorStyle
