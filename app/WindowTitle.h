#pragma once

#include "app/AudioDeviceControl.h"

namespace amp_ui::WindowTitle
{
inline constexpr const char* kApplicationName = "Vandrel Clean";

/** The window's status line: "Vandrel Clean  |  <type>  |  <rate> Hz / <size> smp  |  I/O: <ms>
    ms, DSP: <ms> ms" with the device's input plus output latency and the processor's
    latency, each in milliseconds with one decimal; "Vandrel Clean  [No Audio Device]"
    without a device. A rate that is not a positive number, or a negative latency (a
    device that could not tell), counts as 0. */
juce::String format(const AudioDeviceControl::DeviceStatus& status, bool hasDevice, int processorLatency);

/** The status line while the audio server is gone: "Vandrel Clean  |  <what happened>". */
juce::String forStoppedServer(const juce::String& what);

/** The status line for the device the control has open. */
juce::String forDevice(AudioDeviceControl& devices, int processorLatency);
} // namespace amp_ui::WindowTitle
