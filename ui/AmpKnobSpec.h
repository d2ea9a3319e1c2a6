#pragma once

#include <juce_core/juce_core.h>

namespace amp_ui
{
/** One of an amplifier's own front-panel controls: a rotary knob unless a flag says
    otherwise (isToggle wins over isChoice). */
struct AmpKnobSpec
{
    juce::String paramID; // the parameter in the processor's tree it is attached to
    juce::String label; // caption shown with the control
    bool isToggle = false; // an on/off button
    bool isChoice = false; // a drop-down list of the parameter's choices
};
} // namespace amp_ui
