/*
 * Tests the rescan of audio device types when the settings dialog opens, and the text shown while
 * no device is open, without audio hardware. The rescan tests register device types that only
 * count scans, build a real JUCE selector on a device manager, place it under a plain component,
 * and compare the counts around each poll. The notice test drives one label through a chain of
 * updates, so each expectation depends on the text left by the calls before it. Nothing is shown
 * on screen, since the components are added as children without being made visible.
 */
#include "app/DeviceRescan.h"
#include "app/NoDeviceNotice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using amp_ui::DeviceRescan;

/** A device type without devices that counts its scans. */
class CountingType final : public juce::AudioIODeviceType
{
public:
    explicit CountingType(const juce::String& name) : juce::AudioIODeviceType(name) { }

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames(bool) const override { return {}; }
    int getDefaultDeviceIndex(bool) const override { return -1; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override { return nullptr; }

    // Public so that tests can compare it before and after a poll; building a selector may raise
    // it too, so only differences mean anything.
    int scans = 0;
};

/** A device manager offering ALSA (current) and JACK, neither with a device. */
struct TwoTypes
{
    TwoTypes()
    {
        auto alsaType = std::make_unique<CountingType>("ALSA");
        auto jackType = std::make_unique<CountingType>("JACK");
        // The raw pointers are taken before ownership moves to the manager below, and stay valid
        // as long as the manager keeps the types.
        alsa = alsaType.get();
        jack = jackType.get();
        manager.addAudioDeviceType(std::move(alsaType));
        manager.addAudioDeviceType(std::move(jackType));
        manager.setCurrentAudioDeviceType("ALSA", false);
    }

    std::unique_ptr<juce::AudioDeviceSelectorComponent> openSettings()
    {
        // Accepts 0 to 1 inputs and 0 to 2 outputs. The component refers to the manager, so it
        // must be destroyed before this struct.
        return std::make_unique<juce::AudioDeviceSelectorComponent>(manager, 0, 1, 0, 2, false, false, true,
                                                                    false);
    }

    juce::AudioDeviceManager manager;
    CountingType* alsa = nullptr;
    CountingType* jack = nullptr;
};

TEST(DeviceRescan, RescansTheOtherTypesOnceEachTimeTheSettingsOpen)
{
    TwoTypes devices;
    DeviceRescan rescan(devices.manager);
    // The selector goes into content, not straight into window, so poll() has to search deeper
    // than the direct children.
    juce::Component window, content;
    window.addChildComponent(content);

    EXPECT_FALSE(rescan.poll({ &window })) << "no settings open";

    auto settings = devices.openSettings();
    content.addChildComponent(*settings);
    // Both baselines are read after the dialog is built, so that scans made by its construction
    // are not counted as the rescan's.
    const int alsaScans = devices.alsa->scans; // JUCE's dialog scans the current type itself
    const int jackScans = devices.jack->scans;

    EXPECT_TRUE(rescan.poll({ &window }));
    EXPECT_EQ(devices.jack->scans, jackScans + 1) << "a JACK server started since is seen";
    EXPECT_EQ(devices.alsa->scans, alsaScans);

    // While the dialog stays open, nothing more: a JACK scan opens a client of its own.
    EXPECT_FALSE(rescan.poll({ &window }));
    EXPECT_FALSE(rescan.poll({ &window }));
    EXPECT_EQ(devices.jack->scans, jackScans + 1);

    // Closed, then opened again: scanned again.
    settings = nullptr;
    // This poll runs between closing and reopening, so that the rescanner gets to see a moment
    // without a dialog.
    EXPECT_FALSE(rescan.poll({ &window }));
    settings = devices.openSettings();
    content.addChildComponent(*settings);
    // The list may hold a null window; the dialog in the entry after it must still be found.
    EXPECT_TRUE(rescan.poll({ nullptr, &window }));
    EXPECT_EQ(devices.jack->scans, jackScans + 2);
}

TEST(DeviceRescan, LeavesTheSettingsOfAnotherDeviceManagerAlone)
{
    TwoTypes ours, theirs;
    DeviceRescan rescan(ours.manager);
    juce::Component window;
    // This selector is of the same class but built on the other manager, so finding a selector is
    // not enough to cause a scan.
    auto settings = theirs.openSettings();
    window.addChildComponent(*settings);
    const int jackScans = ours.jack->scans;

    EXPECT_FALSE(rescan.poll({ &window }));
    EXPECT_EQ(ours.jack->scans, jackScans);
}

TEST(NoDeviceNotice, SaysWhatToDoWithoutADeviceAndGivesJuceItsTextBackOnceOneIsOpen)
{
    const juce::String juceText = "Audio input is muted to avoid feedback loop";
    juce::Component window, content;
    juce::Label notice("notification", juceText);
    window.addChildComponent(content);
    content.addChildComponent(notice);

    EXPECT_TRUE(amp_ui::NoDeviceNotice::update(window, false));
    EXPECT_EQ(notice.getText(), amp_ui::NoDeviceNotice::advice());
    EXPECT_TRUE(notice.getText().startsWith("No audio device: start JACK or choose a device in Options"));
    // Repeated while the advice is already showing: the advice must not be remembered as JUCE's
    // own text, or the restore below would bring back the wrong one.
    amp_ui::NoDeviceNotice::update(window, false);

    EXPECT_TRUE(amp_ui::NoDeviceNotice::update(window, true));
    EXPECT_EQ(notice.getText(), juceText);
    amp_ui::NoDeviceNotice::update(window, true);
    EXPECT_EQ(notice.getText(), juceText);

    // The JACK server gone, then no device at all, then a device again: JUCE's text back.
    amp_ui::NoDeviceNotice::update(window, false, amp_ui::NoDeviceNotice::serverStopped());
    EXPECT_TRUE(notice.getText().startsWith("JACK server stopped")) << notice.getText();
    // One message replaces another with no device in between, so the text to restore must survive
    // both replacements.
    amp_ui::NoDeviceNotice::update(window, false);
    EXPECT_EQ(notice.getText(), amp_ui::NoDeviceNotice::advice());
    amp_ui::NoDeviceNotice::update(window, true);
    EXPECT_EQ(notice.getText(), juceText);

    juce::Component bare;
    // With no label anywhere under the component there is nothing to update, which is reported as
    // false.
    EXPECT_FALSE(amp_ui::NoDeviceNotice::update(bare, false));
}
} // namespace
