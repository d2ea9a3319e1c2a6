#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui::NoDeviceNotice
{
/** What the window says, and the program prints, when no audio device is open. */
juce::String advice();

/** What the window says while the JACK server it played through is gone. */
juce::String serverStopped();

/** The notice JUCE's standalone window shows above the editor (the strip with its
    "Settings..." button) says what to do while no device is open (text, advice() unless
    told otherwise), and JUCE's own text again once one is. The notice is JUCE's label named
    "notification" under the window; returns false when there is none. */
bool update(juce::Component& window, bool deviceOpen, const juce::String& text = advice());
} // namespace amp_ui::NoDeviceNotice
