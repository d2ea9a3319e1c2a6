/*
 * Checks the exact text of the window title for given device figures, both through
 * WindowTitle::format and, for a device control with nothing open, through forDevice. The table
 * pairs each status and processor latency with the full expected title, including rates and
 * latencies that make no sense, which must show as zero.
 */
#include "app/WindowTitle.h"
#include "tests/app/FakeAudioDevices.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Status = amp_ui::AudioDeviceControl::DeviceStatus;

TEST(WindowTitle, ShowsTypeRateBufferAndBothLatencies)
{
    struct Case
    {
        Status status;
        int processorLatency;
        const char* expected;
    };
    // The I/O time is the last two status figures added together, without the buffer: (64 + 96) /
    // 48000 is 3.3 ms. The DSP time is the processor latency over the same rate: 59 / 44100 is 1.3
    // ms. Without a usable rate both show 0.0. In the last row the sum is 4294967294 samples,
    // which no int holds, so it has to be formed in a wider type.
    const Case cases[] = {
        { { "ASIO", 48000.0, 128, 64, 96 },
          0,
          "Vandrel Clean  |  ASIO  |  48000 Hz / 128 smp  |  I/O: 3.3 ms, DSP: 0.0 ms" },
        // An oversampling filter's latency: 59 samples at 44.1 kHz.
        { { "JACK", 44100.0, 256, 256, 512 },
          59,
          "Vandrel Clean  |  JACK  |  44100 Hz / 256 smp  |  I/O: 17.4 ms, DSP: 1.3 ms" },
        { { "ALSA", 44099.6, 64, 0, 0 },
          5,
          "Vandrel Clean  |  ALSA  |  44100 Hz / 64 smp  |  I/O: 0.0 ms, DSP: 0.1 ms" },
        { { "ALSA", 0.0, 128, 64, 96 },
          64,
          "Vandrel Clean  |  ALSA  |  0 Hz / 128 smp  |  I/O: 0.0 ms, DSP: 0.0 ms" },
        // A driver's rate that is no rate: not a number, infinite, negative, beyond what the
        // title's whole hertz can hold.
        { { "ALSA", std::numeric_limits<double>::quiet_NaN(), 128, 64, 96 },
          64,
          "Vandrel Clean  |  ALSA  |  0 Hz / 128 smp  |  I/O: 0.0 ms, DSP: 0.0 ms" },
        { { "ALSA", std::numeric_limits<double>::infinity(), 128, 64, 96 },
          64,
          "Vandrel Clean  |  ALSA  |  0 Hz / 128 smp  |  I/O: 0.0 ms, DSP: 0.0 ms" },
        { { "ALSA", -48000.0, 128, 64, 96 },
          64,
          "Vandrel Clean  |  ALSA  |  0 Hz / 128 smp  |  I/O: 0.0 ms, DSP: 0.0 ms" },
        { { "ALSA", 3.0e9, 128, 64, 96 },
          64,
          "Vandrel Clean  |  ALSA  |  0 Hz / 128 smp  |  I/O: 0.0 ms, DSP: 0.0 ms" },
        // A device that cannot tell its latency.
        { { "JACK", 48000.0, 256, -1, std::numeric_limits<int>::min() },
          48,
          "Vandrel Clean  |  JACK  |  48000 Hz / 256 smp  |  I/O: 0.0 ms, DSP: 1.0 ms" },
        { { "JACK", 48000.0, 256, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
          0,
          "Vandrel Clean  |  JACK  |  48000 Hz / 256 smp  |  I/O: 89478485.3 ms, DSP: 0.0 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(amp_ui::WindowTitle::format(c.status, true, c.processorLatency), juce::String(c.expected));
}

TEST(WindowTitle, WithoutADeviceSaysSo)
{
    // The status is complete, yet the false flag alone decides the title.
    EXPECT_EQ(amp_ui::WindowTitle::format({ "ASIO", 48000.0, 128, 64, 96 }, false, 5),
              juce::String("Vandrel Clean  [No Audio Device]"));

    // An ALSA type with an empty list, so openDefault finds nothing to open.
    vandrel::test::FakeAudioDevices devices({ vandrel::test::FakeAudioDevices::Type("ALSA", {}) });
    devices.openDefault("ALSA");
    EXPECT_EQ(amp_ui::WindowTitle::forDevice(devices, 0), juce::String("Vandrel Clean  [No Audio Device]"));
}
} // namespace
