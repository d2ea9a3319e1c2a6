/*
 * Builds the window's title text: forDevice passes the open device's status to format, which turns
 * sample counts into milliseconds, while forStoppedServer needs no device.
 */
#include "app/WindowTitle.h"

#include <algorithm>
#include <limits>

namespace amp_ui::WindowTitle
{
namespace
{
constexpr double kLargestRate = std::numeric_limits<int>::max();

double nonNegative(int samples)
{
    return static_cast<double>(std::max(samples, 0));
}

juce::String milliseconds(double samples, double sampleRate)
{
    // 256 samples at 48000 Hz show as 5.3. An unknown rate arrives as 0 and shows 0.0 instead of
    // dividing by zero.
    return juce::String(sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0, 1);
}
} // namespace

juce::String format(const AudioDeviceControl::DeviceStatus& status, bool hasDevice, int processorLatency)
{
    const juce::String name(kApplicationName);
    if (!hasDevice)
        return name + "  [No Audio Device]";

    // A rate that is no number, or none a whole number of hertz can show, reads as unknown.
    const double rate
        = status.sampleRate > 0.0 && status.sampleRate <= kLargestRate ? status.sampleRate : 0.0;
    // Each latency is clamped before the sum, so that -1 for one direction does not shorten the
    // other: -1 and 256 give 256, not 255.
    const double ioLatency = nonNegative(status.inputLatency) + nonNegative(status.outputLatency);

    return name + "  |  " + status.typeName + "  |  " + juce::String(juce::roundToInt(rate)) + " Hz / "
        + juce::String(status.bufferSize) + " smp  |  I/O: " + milliseconds(ioLatency, rate)
        + " ms, DSP: " + milliseconds(nonNegative(processorLatency), rate) + " ms";
}

juce::String forStoppedServer(const juce::String& what)
{
    return juce::String(kApplicationName) + "  |  " + what;
}

juce::String forDevice(AudioDeviceControl& devices, int processorLatency)
{
    return format(devices.getDeviceStatus(), devices.hasCurrentDevice(), processorLatency);
}
} // namespace amp_ui::WindowTitle
