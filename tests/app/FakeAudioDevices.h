/*
 * Simulates an audio device manager in memory, so that tests can follow which device is open and
 * which setup gets saved. The open state lives in the current type, the setup and the open flag;
 * switching types or applying a setup changes these, and copies them into the chosen record only
 * when the caller asks for that and the opening succeeds. Saving then copies the chosen record,
 * not the open state, into the saved one. Tests call openSaved or openDefault first to set the
 * start-up state.
 */
#pragma once

#include "app/AudioDeviceControl.h"

#include <ostream>
#include <vector>

namespace vandrel::test
{
/** A device manager with any set of device types, modelled on JUCE's: switching types
    opens the type's first device, a device that refuses leaves none open, and only setups
    treated as chosen become the one that saving writes. */
class FakeAudioDevices final : public amp_ui::AudioDeviceControl
{
public:
    struct Type
    {
        Type(juce::String typeName, juce::StringArray outputDevices,
             juce::Array<int> offeredSizes = { 64, 128, 256, 512 }, int defaultSize = 512,
             juce::StringArray refusingDevices = {})
            : name(std::move(typeName)),
              outputs(std::move(outputDevices)),
              bufferSizes(std::move(offeredSizes)),
              defaultBufferSize(defaultSize),
              refusing(std::move(refusingDevices))
        {
        }

        juce::String name;
        juce::StringArray outputs;
        juce::Array<int> bufferSizes;
        // Used when a type is opened by switching to it and when a setup asks for a size not
        // offered; it is not checked against bufferSizes.
        int defaultBufferSize;
        juce::StringArray refusing; // devices that fail to open
    };

    /** What the manager would write as the user's setup. */
    struct Recorded
    {
        juce::String type;
        juce::String device;
        int bufferSize = 0;
        double sampleRate = 0.0;

        // Exact comparison of the rates works because they are only copied, never calculated.
        bool operator==(const Recorded& other) const
        {
            return type == other.type && device == other.device && bufferSize == other.bufferSize
                && sampleRate == other.sampleRate;
        }
    };

    explicit FakeAudioDevices(std::vector<Type> typesOnOffer) : types(std::move(typesOnOffer)) { }

    /** Opens a device as JUCE does at start-up, restoring a saved setup: recorded as chosen. */
    void openSaved(const juce::String& typeName, const juce::String& device, int bufferSize)
    {
        currentType = typeName;
        setup = {};
        setup.outputDeviceName = setup.inputDeviceName = device;
        setup.bufferSize = bufferSize;
        setup.sampleRate = 44100.0;
        // Only the device's presence in the list counts here; the refusing list and the offered
        // sizes are not consulted. This must precede current(), which gives an empty device while
        // the flag is false.
        deviceOpen = findType(typeName) != nullptr && findType(typeName)->outputs.contains(device);
        chosen = current();
        saved = chosen;
    }

    /** Opens a type's first device as JUCE does with no saved setup: not recorded. */
    void openDefault(const juce::String& typeName)
    {
        currentType = typeName;
        openFirstDevice();
    }

    // The flag is tested first because setup can still name the last device after it was closed or
    // another one refused.
    Recorded current() const
    {
        if (!deviceOpen)
            return { currentType, {}, 0, 0.0 };
        return { currentType, setup.outputDeviceName, setup.bufferSize, setup.sampleRate };
    }

    Recorded chosen; // what the manager keeps as the user's choice
    Recorded saved; // what was last written into the settings
    int saveCount = 0; // calls of saveDeviceState

    //==============================================================================
    juce::StringArray getTypeNames() override
    {
        juce::StringArray names;
        for (const auto& type : types)
            names.add(type.name);
        return names;
    }

    juce::String getCurrentTypeName() override { return currentType; }

    juce::StringArray scanOutputDevices(const juce::String& typeName) override
    {
        const auto* type = findType(typeName);
        return type != nullptr ? type->outputs : juce::StringArray();
    }

    void setCurrentType(const juce::String& typeName, bool treatAsChosenDevice) override
    {
        // Selecting the type already in use does nothing, so it does not reopen a closed device.
        if (findType(typeName) == nullptr || typeName == currentType)
            return;
        currentType = typeName;
        // The opening stands first in the condition so that it happens whatever the flag says. If
        // it fails, the earlier choice is kept.
        if (openFirstDevice() && treatAsChosenDevice)
            chosen = current();
    }

    bool hasCurrentDevice() override { return deviceOpen; }
    bool isCurrentDeviceOpen() override { return deviceOpen; }

    juce::Array<int> getAvailableBufferSizes() override
    {
        const auto* type = findType(currentType);
        // Sizes are known only while a device is open; otherwise the list is empty.
        return deviceOpen && type != nullptr ? type->bufferSizes : juce::Array<int>();
    }

    Setup getSetup() override { return setup; }

    juce::String applySetup(const Setup& newSetup, bool treatAsChosenDevice) override
    {
        const auto* type = findType(currentType);
        // An unknown name is turned down before anything changes, so the open device stays open.
        if (type == nullptr || !type->outputs.contains(newSetup.outputDeviceName))
            return "No such device: " + newSetup.outputDeviceName;

        if (type->refusing.contains(newSetup.outputDeviceName))
        {
            // The previous device is lost, but setup keeps its values, so reopenLastDevice can
            // return to it while the type is unchanged.
            deviceOpen = false;
            return "Can't open the audio device";
        }

        setup = newSetup;
        // Asking JACK for 64 when it offers only 256 opens it at 256, for example. The sample rate
        // is taken as given.
        if (!type->bufferSizes.contains(setup.bufferSize))
            setup.bufferSize = type->defaultBufferSize;
        deviceOpen = true;
        // Recorded last, so that the choice holds the corrected buffer size and an open device.
        if (treatAsChosenDevice)
            chosen = current();
        return {};
    }

    void saveDeviceState() override
    {
        // After a device was opened without being treated as chosen, this still writes the earlier
        // choice.
        saved = chosen;
        ++saveCount;
    }

    void closeDevice() override { deviceOpen = false; }

    void reopenLastDevice() override { applySetup(setup, false); }

    DeviceStatus getDeviceStatus() override
    {
        if (!deviceOpen)
            return {};
        return { currentType, setup.sampleRate, setup.bufferSize, 0, 0 };
    }

private:
    // The pointer leads into types, which is filled only at construction, so it stays valid as
    // long as the object. An unknown name gives null.
    const Type* findType(const juce::String& name) const
    {
        for (const auto& type : types)
            if (type.name == name)
                return &type;
        return nullptr;
    }

    bool openFirstDevice()
    {
        const auto* type = findType(currentType);
        // Cleared first, so a failed opening leaves no device name behind for reopenLastDevice to
        // find.
        setup = {};
        // Only the first device is tried. The empty test is needed because outputs[0] of an empty
        // StringArray is an empty string, which would otherwise pass as a device.
        deviceOpen
            = type != nullptr && !type->outputs.isEmpty() && !type->refusing.contains(type->outputs[0]);
        if (deviceOpen)
        {
            setup.outputDeviceName = setup.inputDeviceName = type->outputs[0];
            setup.bufferSize = type->defaultBufferSize;
            setup.sampleRate = 44100.0;
        }
        return deviceOpen;
    }

    std::vector<Type> types;
    juce::String currentType;
    Setup setup;
    bool deviceOpen = false;
};
// GoogleTest prints a failed comparison through this; it has to be in the namespace of Recorded to
// be found.
inline std::ostream& operator<<(std::ostream& out, const FakeAudioDevices::Recorded& r)
{
    return out << r.type << " / " << r.device << " / " << r.bufferSize << " / " << r.sampleRate;
}
} // namespace vandrel::test
