#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui::NoDeviceNotice
{
/** What the window says, and the program prints, when no audio device is open. */
juce::String advice();

/** The notice JUCE's standalone window shows above the editor (the strip with its
    "Settings..." button) says what to do while no device is open, and JUCE's own text again
    once one is. The notice is JUCE's label named "notification" under the window; returns
    false when there is none. */
bool update(juce::Component& window, bool deviceOpen);
} // namespace amp_ui::NoDeviceNotice
