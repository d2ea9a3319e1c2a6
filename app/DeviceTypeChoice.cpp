/*
 * Chooses the audio device type and buffer size at start-up through the AudioDeviceControl it is
 * given, keeping no state of its own. run() tries ASIO first when the saved flags call for it, and
 * a success is saved and ends the run. Otherwise a one-time pass may switch the type and then fits
 * the buffer size, in that order because the offered sizes are asked for after the switch. The
 * caller must store the returned flags, or a later start may repeat these passes over the user's
 * own choice.
 */
#include "app/DeviceTypeChoice.h"

#include <algorithm>

namespace amp_ui::DeviceTypeChoice
{
namespace
{
// Two passes keep the given order within each group: A, USB B, C, USB D becomes USB B, USB D, A,
// C. The match is case-sensitive.
juce::StringArray usbNamesFirst(const juce::StringArray& names)
{
    juce::StringArray ordered;
    for (const auto& name : names)
        if (name.contains("USB"))
            ordered.add(name);
    for (const auto& name : names)
        if (!name.contains("USB"))
            ordered.add(name);
    return ordered;
}

/** Types a saved setup is moved away from once: the platform's older, slower defaults. */
bool isLegacyType(const juce::String& typeName)
{
    return typeName == kDirectSound || typeName == kWindowsAudio;
}

void applyBufferRule(AudioDeviceControl& devices)
{
    if (!devices.hasCurrentDevice())
        return;

    const auto sizes = devices.getAvailableBufferSizes();
    if (sizes.isEmpty())
        return;

    auto setup = devices.getSetup();
    const int size = chooseBufferSize(sizes);
    // A size that already fits is not applied again, so a device that is set up right is left
    // alone.
    if (size != setup.bufferSize)
    {
        setup.bufferSize = size;
        devices.applySetup(setup, true);
    }
}
} // namespace

int chooseBufferSize(const juce::Array<int>& offeredSizes)
{
    // Zero stands for none found yet, so the sizes may come in any order: 32, 256, 128 gives 128,
    // while 16, 32 has nothing from 64 up and gives 32.
    int smallestLargeEnough = 0;
    int largest = 0;
    for (const int size : offeredSizes)
    {
        if (size >= kSmallestTunedBufferSize && (smallestLargeEnough == 0 || size < smallestLargeEnough))
            smallestLargeEnough = size;
        largest = std::max(largest, size);
    }
    return smallestLargeEnough != 0 ? smallestLargeEnough : largest;
}

juce::String preferredLowLatencyType(AudioDeviceControl& devices)
{
    const auto types = devices.getTypeNames();

    if (types.contains(kWindowsAudioLowLatency))
        return kWindowsAudioLowLatency;
    if (types.contains(kWindowsAudioExclusive))
        return kWindowsAudioExclusive;
    if (types.contains(kJack) && !devices.scanOutputDevices(kJack).isEmpty())
        return kJack;
    return {};
}

bool tryAsio(AudioDeviceControl& devices)
{
    if (!devices.getTypeNames().contains(kAsio))
        return false;

    const auto names = usbNamesFirst(devices.scanOutputDevices(kAsio));
    if (names.isEmpty())
        return false;

    // Both are read before the type changes below, since they are what a failed attempt goes back
    // to.
    const auto previousType = devices.getCurrentTypeName();
    const auto previousSetup = devices.getSetup();

    devices.setCurrentType(kAsio, false);

    for (const auto& name : names)
    {
        AudioDeviceControl::Setup setup;
        setup.outputDeviceName = name;
        setup.inputDeviceName = name;
        setup.sampleRate = kAsioSampleRate;
        setup.bufferSize = kAsioBufferSize;
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;

        // No error message is not enough: the device must also report itself open before the
        // search ends.
        if (devices.applySetup(setup, true).isEmpty() && devices.isCurrentDeviceOpen())
            return true;
    }

    // Every ASIO device refused: back to what was open, not treated as a new choice, so
    // that the user's saved setup stays what it was.
    if (previousType.isNotEmpty())
    {
        devices.setCurrentType(previousType, false);
        devices.applySetup(previousSetup, false);
    }
    return false;
}

Outcome run(AudioDeviceControl& devices, const SavedStart& saved)
{
    Outcome outcome;
    const auto typeAtStart = devices.getCurrentTypeName();

    // A saved DirectSound setup gets the ASIO attempt once; a saved ASIO setup needs none. Without
    // a saved setup the attempt is made whatever the flag says.
    if (!saved.hasSavedSetup || (!saved.asioTried && typeAtStart != kAsio))
    {
        // Set before the attempt, so that a failure is recorded too and a saved setup is not put
        // through it at each start.
        outcome.asioTried = true;
        if (tryAsio(devices))
        {
            devices.saveDeviceState();
            // ASIO with its own buffer size counts as the defaults, so the next start with this
            // setup returns early instead of retuning it.
            outcome.defaultsApplied = true;
            return outcome;
        }
    }

    if (saved.hasSavedSetup && saved.defaultsApplied)
        return outcome;

    outcome.defaultsApplied = true;

    if (!saved.hasSavedSetup || isLegacyType(typeAtStart) || !devices.hasCurrentDevice())
    {
        const auto preferred = preferredLowLatencyType(devices);
        if (preferred.isNotEmpty() && preferred != devices.getCurrentTypeName())
            devices.setCurrentType(preferred, true);
    }

    // The type is asked for again because the switch above may have changed it. A saved ASIO setup
    // keeps its buffer size.
    if (!saved.hasSavedSetup || devices.getCurrentTypeName() != kAsio)
    {
        applyBufferRule(devices);
        devices.saveDeviceState();
    }
    return outcome;
}
} // namespace amp_ui::DeviceTypeChoice
