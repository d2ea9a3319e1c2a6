#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace amp_ui
{
/** Rescans the audio device types each time JUCE's audio settings dialog for the device
    manager opens, so that an audio system that appeared after start-up (a JACK server started
    later) is there to be chosen, and opens its default device at once when chosen. JUCE scans
    every type once, when it creates them; its dialog rescans only the current type. */
class DeviceRescan
{
public:
    explicit DeviceRescan(juce::AudioDeviceManager& manager);

    /** Looks for a device selector of this manager under the windows; rescans every type but
        the current one (the dialog has just scanned that) when one has appeared since the
        last look. Returns true when it rescanned. Message thread only. */
    bool poll(const juce::Array<juce::Component*>& windows);

    /** The desktop's top-level windows, where the application looks. */
    static juce::Array<juce::Component*> desktopWindows();

private:
    juce::AudioDeviceSelectorComponent* findSelector(juce::Component& component) const;

    juce::AudioDeviceManager& deviceManager;
    juce::Component::SafePointer<juce::AudioDeviceSelectorComponent> seen;
};
} // namespace amp_ui
