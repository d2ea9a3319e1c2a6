#pragma once

#include <juce_graphics/juce_graphics.h>

namespace amp_ui
{
/** An amplifier's colours, as the editor and its look and feel use them. */
struct AmpTheme
{
    juce::Colour background; // the whole window
    juce::Colour panel; // the amplifier panel's fill
    juce::Colour panelOutline; // and its outline
    juce::Colour accent; // pilot light, sag meter, knob value arcs, buttons that are on
    juce::Colour knobBody; // knob cap gradient
    juce::Colour knobTrack; // knob track arc and cap rim
    juce::Colour knobPointer;
    juce::Colour text; // labels and value boxes of the amplifier's own controls
    juce::Colour cabinetPanel; // the cabinet panel's fill
};
} // namespace amp_ui
