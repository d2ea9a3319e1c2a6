/*
 * Runs Choice::run against a simulated device manager and checks what it leaves open, what it
 * saves and what it reports. Each run test builds a list of device types, brings the manager to
 * its start-up state with openDefault or openSaved, passes three flags, then compares the results.
 * The flags say, in order, whether a saved setup exists, whether ASIO was tried before and whether
 * the defaults were applied before. The last test calls the buffer rule on its own.
 */
#include "app/DeviceTypeChoice.h"
#include "tests/app/FakeAudioDevices.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
namespace Choice = amp_ui::DeviceTypeChoice;
using vandrel::test::FakeAudioDevices;
using Type = FakeAudioDevices::Type;
using Recorded = FakeAudioDevices::Recorded;

constexpr const char* kSpeakers = "Speakers (Realtek)";
constexpr const char* kLowLatency = "Windows Audio (Low Latency Mode)";

/** The device types JUCE offers on Windows; ASIO only when asioOutputs is given. */
std::vector<Type> windowsTypes(std::optional<juce::StringArray> asioOutputs,
                               juce::StringArray asioRefusing = {})
{
    // Only the low-latency type has sizes of its own here; the other three take Type's defaults
    // and open at 512. Switching to low latency opens it at 480, so an expected 64 can only come
    // from a setup applied afterwards.
    std::vector<Type> types {
        { "Windows Audio", { kSpeakers } },
        { "Windows Audio (Exclusive Mode)", { kSpeakers } },
        { kLowLatency, { kSpeakers }, { 32, 64, 128, 256, 480 }, 480 },
        { "DirectSound", { "Primary Sound Driver" } },
    };
    // An empty list still adds the ASIO type, just without devices, while nullopt leaves the type
    // out. The fall-back test needs both.
    if (asioOutputs)
        types.push_back({ "ASIO", *asioOutputs, { 64, 128, 256 }, 256, asioRefusing });
    return types;
}

TEST(DeviceTypeChoice, FirstStartOpensAnAsioDeviceUsbNamesFirstAt48kAnd128)
{
    struct Case
    {
        juce::StringArray outputs;
        juce::StringArray refusing;
        const char* expected;
    };
    // The USB name wins although another device is listed first; a refusing USB device gives way
    // to the next USB one; and once no USB device is left, one without USB in its name is taken.
    const Case cases[] = {
        { { "ASIO4ALL v2", "Focusrite USB ASIO" }, {}, "Focusrite USB ASIO" },
        { { "Generic Low Latency", "Behringer USB", "Zoom USB" }, { "Behringer USB" }, "Zoom USB" },
        { { "Generic Low Latency", "Behringer USB" }, { "Behringer USB" }, "Generic Low Latency" },
    };
    for (const auto& c : cases)
    {
        FakeAudioDevices devices(windowsTypes(c.outputs, c.refusing));
        // Nothing is recorded as chosen by this call, so the saved value checked below has to come
        // from Choice::run.
        devices.openDefault("Windows Audio");

        const auto outcome = Choice::run(devices, {});

        // The fake opens ASIO at 256 and 44100, so 128 and 48000 must have been asked for
        // explicitly.
        const Recorded expected { "ASIO", c.expected, 128, 48000.0 };
        EXPECT_EQ(devices.current(), expected) << c.expected;
        EXPECT_EQ(devices.saved, expected) << c.expected;
        EXPECT_TRUE(outcome.asioTried);
        EXPECT_TRUE(outcome.defaultsApplied);
    }
}

TEST(DeviceTypeChoice, FirstStartWithoutAWorkingAsioDeviceFallsBackToLowLatency)
{
    struct Case
    {
        const char* name;
        std::vector<Type> types;
    };
    // These are three ways for ASIO to yield nothing: the type is absent, it lists no device, or
    // each listed device fails to open. All must end in the same setup and still count as a try.
    const Case cases[] = {
        { "no ASIO type", windowsTypes(std::nullopt) },
        { "ASIO without devices", windowsTypes(juce::StringArray()) },
        { "ASIO refusing every device", windowsTypes(juce::StringArray { "A USB", "B" }, { "A USB", "B" }) },
    };
    for (const auto& c : cases)
    {
        FakeAudioDevices devices(c.types);
        devices.openDefault("Windows Audio");

        const auto outcome = Choice::run(devices, {});

        // Of 32, 64, 128, 256 and 480, the smallest that is at least 64 is 64. The rate is the one
        // the fake opens with, so the 48000 used for ASIO must not carry over.
        const Recorded expected { kLowLatency, kSpeakers, 64, 44100.0 };
        EXPECT_EQ(devices.current(), expected) << c.name;
        EXPECT_EQ(devices.saved, expected) << c.name;
        EXPECT_TRUE(outcome.asioTried) << c.name;
        EXPECT_TRUE(outcome.defaultsApplied) << c.name;
    }
}

TEST(DeviceTypeChoice, AFailedAsioAttemptRestoresTheSavedSetup)
{
    // The first start since the flags were introduced, on a saved exclusive-mode setup:
    // the attempt fails and the user's type and device stay (only the one-time buffer rule
    // applies), rather than a fall-back replacing them because ASIO was left with no device.
    FakeAudioDevices devices(windowsTypes(juce::StringArray { "Broken USB ASIO" }, { "Broken USB ASIO" }));
    devices.openSaved("Windows Audio (Exclusive Mode)", kSpeakers, 256);

    // A setup exists but neither one-time step has run, so both the ASIO attempt and the buffer
    // rule are due.
    const auto outcome = Choice::run(devices, { true, false, false });

    // Exclusive mode offers 64, 128, 256 and 512, so the saved 256 becomes 64 while type and
    // device stay.
    const Recorded expected { "Windows Audio (Exclusive Mode)", kSpeakers, 64, 44100.0 };
    EXPECT_EQ(devices.current(), expected);
    EXPECT_EQ(devices.saved, expected);
    EXPECT_TRUE(outcome.asioTried);
}

TEST(DeviceTypeChoice, ASavedLegacySetupMovesToLowLatencyOnceThenStaysAsTheUserChose)
{
    for (const auto* legacy : { "DirectSound", "Windows Audio" })
    {
        // The ASIO device offered here would open, so an unwanted second attempt would show up as
        // a changed type.
        FakeAudioDevices devices(windowsTypes(juce::StringArray { "Focusrite USB ASIO" }));
        // DirectSound lists only this device. With the name of the speakers openSaved would find
        // no match and leave nothing open.
        const auto device = juce::String(legacy) == "DirectSound" ? "Primary Sound Driver" : kSpeakers;
        devices.openSaved(legacy, device, 512);

        const auto outcome = Choice::run(devices, { true, true, false });

        const Recorded upgraded { kLowLatency, kSpeakers, 64, 44100.0 };
        EXPECT_EQ(devices.current(), upgraded) << legacy;
        EXPECT_EQ(devices.saved, upgraded) << legacy;
        EXPECT_FALSE(outcome.asioTried) << legacy << ": tried once already";
        EXPECT_TRUE(outcome.defaultsApplied) << legacy;

        // The user then goes back to the legacy type at 512: later starts open exactly that.
        FakeAudioDevices later(windowsTypes(juce::StringArray { "Focusrite USB ASIO" }));
        later.openSaved(legacy, device, 512);
        const auto before = later.current();

        // With all three flags set there is nothing left to do, so the legacy type and its 512
        // must survive.
        const auto laterOutcome = Choice::run(later, { true, true, true });

        EXPECT_EQ(later.current(), before) << legacy;
        // openSaved fills the saved record without counting, so the count covers only what
        // Choice::run writes.
        EXPECT_EQ(later.saveCount, 0) << legacy;
        EXPECT_FALSE(laterOutcome.asioTried || laterOutcome.defaultsApplied) << legacy;
    }
}

TEST(DeviceTypeChoice, ASavedAsioSetupIsLeftAsItIs)
{
    // All four flag combinations must leave the setup alone. The saved device is not the USB one
    // and its 256 is not the 128 of a first start, so applying either preference would be noticed.
    for (const bool defaultsApplied : { false, true })
        for (const bool asioTried : { false, true })
        {
            FakeAudioDevices devices(windowsTypes(juce::StringArray { "ASIO4ALL v2", "Focusrite USB ASIO" }));
            devices.openSaved("ASIO", "ASIO4ALL v2", 256);
            const auto before = devices.current();

            Choice::run(devices, { true, asioTried, defaultsApplied });

            EXPECT_EQ(devices.current(), before) << asioTried << defaultsApplied;
            EXPECT_EQ(devices.chosen, before) << asioTried << defaultsApplied;
            EXPECT_EQ(devices.saveCount, 0) << asioTried << defaultsApplied;
        }
}

TEST(DeviceTypeChoice, LinuxPrefersJackWhileAServerRuns)
{
    // JACK offers 256 alone, so the buffer rule has to settle on 256 there. ALSA lists "default"
    // first, which makes a kept "hw:USB" distinguishable from a freshly opened type.
    const auto linuxTypes = [](bool alsaCard, bool jackRunning)
    {
        return std::vector<Type> {
            { "ALSA",
              alsaCard ? juce::StringArray { "default", "hw:USB" } : juce::StringArray(),
              { 32, 64, 96, 128, 256, 512, 1024 } },
            { "JACK", jackRunning ? juce::StringArray { "system" } : juce::StringArray(), { 256 }, 256 },
        };
    };

    struct Case
    {
        const char* name;
        bool alsaCard, jackRunning;
        const char* savedType; // nullptr: first start, JUCE opened its default
        bool flagsSet;
        Recorded expected;
        int saves;
    };
    // JACK is preferred only on a first start: a saved ALSA setup stays on ALSA even while JACK
    // runs, and before the flags are set only its buffer drops, from 1024 to 64. With no device at
    // all the result is an empty ALSA record, which is still saved once.
    const Case cases[] = {
        { "first start, JACK running", true, true, nullptr, false, { "JACK", "system", 256, 44100.0 }, 1 },
        { "first start, JACK only", false, true, nullptr, false, { "JACK", "system", 256, 44100.0 }, 1 },
        { "first start, no JACK", true, false, nullptr, false, { "ALSA", "default", 64, 44100.0 }, 1 },
        { "first start, no device at all", false, false, nullptr, false, { "ALSA", "", 0, 0.0 }, 1 },
        { "saved ALSA, JACK running", true, true, "ALSA", true, { "ALSA", "hw:USB", 1024, 44100.0 }, 0 },
        { "saved JACK, JACK running", true, true, "JACK", true, { "JACK", "system", 256, 44100.0 }, 0 },
        { "saved ALSA before the flags", true, true, "ALSA", false, { "ALSA", "hw:USB", 64, 44100.0 }, 1 },
    };
    for (const auto& c : cases)
    {
        FakeAudioDevices devices(linuxTypes(c.alsaCard, c.jackRunning));
        // On a first start the manager begins on JACK only when JACK is the sole type with a
        // device; with neither available it begins on ALSA with nothing open.
        if (c.savedType == nullptr)
            devices.openDefault(c.alsaCard || !c.jackRunning ? "ALSA" : "JACK");
        else
            devices.openSaved(c.savedType, juce::String(c.savedType) == "JACK" ? "system" : "hw:USB",
                              juce::String(c.savedType) == "JACK" ? 256 : 1024);

        const auto outcome = Choice::run(devices, { c.savedType != nullptr, c.flagsSet, c.flagsSet });

        EXPECT_EQ(devices.current(), c.expected) << c.name;
        EXPECT_EQ(devices.saveCount, c.saves) << c.name;
        // The try is reported as done although neither Linux type is ASIO, so the flag means the
        // step has run, not that an ASIO device was found.
        EXPECT_EQ(outcome.asioTried, !c.flagsSet) << c.name;
        EXPECT_EQ(outcome.defaultsApplied, !c.flagsSet) << c.name;
    }
}

TEST(DeviceTypeChoice, BufferRuleTakesTheSmallestOfAtLeast64ElseTheLargest)
{
    struct Case
    {
        juce::Array<int> offered;
        int expected;
    };
    // With 16 and 32 none reaches 64, so the largest, 32, is taken, and an empty list gives 0. The
    // list 512, 128, 96 shows that the offered sizes need not be sorted: 96 wins from the last
    // place.
    const Case cases[] = {
        { { 32, 64, 128, 256 }, 64 }, { { 16, 32 }, 32 }, { {}, 0 },
        { { 512, 128, 96 }, 96 },     { { 256 }, 256 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Choice::chooseBufferSize(c.offered), c.expected);
}
} // namespace
