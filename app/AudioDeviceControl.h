#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace amp_ui
{
/** What the standalone application's start-up choice and window title need from the
    audio-device manager, and nothing more. The application passes JUCE's real manager
    through JuceAudioDeviceControl; tests pass any set of device types. */
class AudioDeviceControl
{
public:
    using Setup = juce::AudioDeviceManager::AudioDeviceSetup;

    /** The open device's figures, as the title shows them. */
    struct DeviceStatus
    {
        juce::String typeName;
        double sampleRate = 0.0;
        int bufferSize = 0;
        int inputLatency = 0; // samples
        int outputLatency = 0; // samples
    };

    virtual ~AudioDeviceControl() = default;

    /** Names of every device type on offer, in the manager's order. */
    virtual juce::StringArray getTypeNames() = 0;

    /** Name of the current device type; empty when there is none. */
    virtual juce::String getCurrentTypeName() = 0;

    /** Scans the named type and returns its output device names (none for an unknown type). */
    virtual juce::StringArray scanOutputDevices(const juce::String& typeName) = 0;

    /** Makes the named type current and opens its default device. */
    virtual void setCurrentType(const juce::String& typeName, bool treatAsChosenDevice) = 0;

    /** True when there is a current device. */
    virtual bool hasCurrentDevice() = 0;

    /** True when there is a current device and it is open. */
    virtual bool isCurrentDeviceOpen() = 0;

    /** Buffer sizes the current device offers; empty without one. */
    virtual juce::Array<int> getAvailableBufferSizes() = 0;

    virtual Setup getSetup() = 0;

    /** Applies a setup; returns an error message, empty on success. */
    virtual juce::String applySetup(const Setup& setup, bool treatAsChosenDevice) = 0;

    /** Writes the device setup into the settings. */
    virtual void saveDeviceState() = 0;

    /** Closes the current device, keeping its setup to reopen. */
    virtual void closeDevice() = 0;

    /** Opens the device of the setup last closed, if it can be. */
    virtual void reopenLastDevice() = 0;

    /** The open device's figures; typeName empty and all figures 0 without a device. */
    virtual DeviceStatus getDeviceStatus() = 0;
};

/** AudioDeviceControl over JUCE's AudioDeviceManager. Saving the device state is the
    caller's (the standalone holder writes it into its settings). */
class JuceAudioDeviceControl final : public AudioDeviceControl
{
public:
    JuceAudioDeviceControl(juce::AudioDeviceManager& manager, std::function<void()> saveState);

    juce::StringArray getTypeNames() override;
    juce::String getCurrentTypeName() override;
    juce::StringArray scanOutputDevices(const juce::String& typeName) override;
    void setCurrentType(const juce::String& typeName, bool treatAsChosenDevice) override;
    bool hasCurrentDevice() override;
    bool isCurrentDeviceOpen() override;
    juce::Array<int> getAvailableBufferSizes() override;
    Setup getSetup() override;
    juce::String applySetup(const Setup& setup, bool treatAsChosenDevice) override;
    void saveDeviceState() override;
    void closeDevice() override;
    void reopenLastDevice() override;
    DeviceStatus getDeviceStatus() override;

private:
    juce::AudioIODeviceType* findType(const juce::String& typeName);

    juce::AudioDeviceManager& deviceManager;
    std::function<void()> saveStateFunction;
};
} // namespace amp_ui
