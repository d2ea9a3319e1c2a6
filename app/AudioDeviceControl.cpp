/*
 * Carries the device questions and orders of the start-up choice, the window title and the server
 * watch to JUCE's AudioDeviceManager. Most methods are a direct call on the manager; the others
 * first look up the current device or a named type, and return an empty result when it is missing.
 * Nothing is cached, so an answer reflects the manager at the time of the call. The manager is
 * held by reference and must outlive the object.
 */
#include "app/AudioDeviceControl.h"

namespace amp_ui
{
JuceAudioDeviceControl::JuceAudioDeviceControl(juce::AudioDeviceManager& manager,
                                               std::function<void()> saveState)
    : deviceManager(manager), saveStateFunction(std::move(saveState))
{
}

juce::StringArray JuceAudioDeviceControl::getTypeNames()
{
    juce::StringArray names;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    return names;
}

juce::String JuceAudioDeviceControl::getCurrentTypeName()
{
    return deviceManager.getCurrentAudioDeviceType();
}

juce::AudioIODeviceType* JuceAudioDeviceControl::findType(const juce::String& typeName)
{
    // Matches the exact name. The type found belongs to the manager, so the pointer is for use at
    // once, not for keeping.
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;
    return nullptr;
}

juce::StringArray JuceAudioDeviceControl::scanOutputDevices(const juce::String& typeName)
{
    auto* type = findType(typeName);
    if (type == nullptr)
        return {};

    // JUCE wants a scan before getDeviceNames(), which otherwise lists what an earlier scan found;
    // false asks for outputs.
    type->scanForDevices();
    return type->getDeviceNames(false);
}

void JuceAudioDeviceControl::setCurrentType(const juce::String& typeName, bool treatAsChosenDevice)
{
    deviceManager.setCurrentAudioDeviceType(typeName, treatAsChosenDevice);
}

bool JuceAudioDeviceControl::hasCurrentDevice()
{
    return deviceManager.getCurrentAudioDevice() != nullptr;
}

bool JuceAudioDeviceControl::isCurrentDeviceOpen()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

juce::Array<int> JuceAudioDeviceControl::getAvailableBufferSizes()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getAvailableBufferSizes();
    return {};
}

AudioDeviceControl::Setup JuceAudioDeviceControl::getSetup()
{
    return deviceManager.getAudioDeviceSetup();
}

juce::String JuceAudioDeviceControl::applySetup(const Setup& setup, bool treatAsChosenDevice)
{
    return deviceManager.setAudioDeviceSetup(setup, treatAsChosenDevice);
}

void JuceAudioDeviceControl::saveDeviceState()
{
    // An empty function is allowed: updateWindowTitle() passes {}, and saving then does nothing.
    if (saveStateFunction)
        saveStateFunction();
}

void JuceAudioDeviceControl::closeDevice()
{
    deviceManager.closeAudioDevice();
}

void JuceAudioDeviceControl::reopenLastDevice()
{
    deviceManager.restartLastAudioDevice();
}

AudioDeviceControl::DeviceStatus JuceAudioDeviceControl::getDeviceStatus()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};

    return { deviceManager.getCurrentAudioDeviceType(), device->getCurrentSampleRate(),
             device->getCurrentBufferSizeSamples(), device->getInputLatencyInSamples(),
             device->getOutputLatencyInSamples() };
}
} // namespace amp_ui
