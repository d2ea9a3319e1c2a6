#pragma once

#include "app/AudioDeviceControl.h"

namespace amp_ui::DeviceTypeChoice
{
inline constexpr const char* kAsio = "ASIO";
inline constexpr const char* kDirectSound = "DirectSound";
inline constexpr const char* kWindowsAudio = "Windows Audio";
inline constexpr const char* kWindowsAudioLowLatency = "Windows Audio (Low Latency Mode)";
inline constexpr const char* kWindowsAudioExclusive = "Windows Audio (Exclusive Mode)";
inline constexpr const char* kJack = "JACK";

inline constexpr double kAsioSampleRate = 48000.0;
inline constexpr int kAsioBufferSize = 128;
inline constexpr int kSmallestTunedBufferSize = 64;

/** What the settings say at start-up. */
struct SavedStart
{
    bool hasSavedSetup = false; // the settings hold a device setup
    bool asioTried = false; // "upgradedToAsioDefault": the ASIO attempt has been made
    bool defaultsApplied = false; // the low-latency type and buffer size have been applied once
};

/** The flags the caller records as true in the settings. */
struct Outcome
{
    bool asioTried = false;
    bool defaultsApplied = false;
};

/** Start-up choice of device type and buffer size, run once per start after JUCE has
    opened the saved (or default) device.

    ASIO is tried on a first start (no saved setup), and once on a saved setup that is not
    ASIO: a USB device first, at 48000 Hz / 128 samples. Otherwise (failing that it restores
    what was open) the low-latency defaults are applied once: on a first start or from
    DirectSound, plain "Windows Audio" or no device, the low-latency type this platform
    offers; then, unless on ASIO, the buffer rule's size. What it opens is saved as the
    user's setup. After that one pass a saved setup opens exactly as the user left it. */
Outcome run(AudioDeviceControl& devices, const SavedStart& saved);

/** Opens the first ASIO device that accepts 48000 Hz / 128 samples, names containing "USB"
    first. On failure the type and setup that were open before are restored. */
bool tryAsio(AudioDeviceControl& devices);

/** The low-latency type to prefer: "Windows Audio (Low Latency Mode)", else "Windows Audio
    (Exclusive Mode)", else "JACK" while it offers an output device (a JACK or PipeWire
    server is running); empty when none is on offer. */
juce::String preferredLowLatencyType(AudioDeviceControl& devices);

/** The smallest offered size of at least 64 samples, else the largest; 0 for none. */
int chooseBufferSize(const juce::Array<int>& offeredSizes);
} // namespace amp_ui::DeviceTypeChoice
