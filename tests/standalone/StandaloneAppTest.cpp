// The built standalone application, run as a user runs it: on a virtual display of its own,
// with a temporary home folder, and with a JACK server on the dummy back-end or none.

#include "app/RecorderStrip.h"
#include "app/SettingsFile.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/state/SavedState.h"
#include "testbench/GuitarDi.h"
#include "tests/standalone/JackDiPlayer.h"
#include "tests/standalone/Processes.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/StateBlobs.h"
#include "tests/support/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <regex>
#include <unistd.h>

namespace
{
using namespace vandrel::test;
namespace Settings = amp_ui::SettingsFile;

constexpr int kStartTimeoutMs = 30000; // two busy cores start it in a few seconds
constexpr int kQuitLimitMs = 2000;

const juce::String kNoDeviceTitle = "Vandrel Clean  [No Audio Device]";
const juce::String kNoDeviceAdvice = "No audio device: start JACK or choose a device in Options";

/** The DSP figure the title must show for a state: the processor's latency at 48 kHz. */
juce::String dspMilliseconds(const juce::MemoryBlock* state)
{
    CleanAmpProcessor processor;
    if (state != nullptr)
        processor.setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    processor.setPlayConfigDetails(1, 2, 48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    const auto latency = processor.getLatencySamples();
    processor.releaseResources();
    return juce::String(latency * 1000.0 / 48000.0, 1);
}

std::string jackTitlePattern(const juce::String& dsp)
{
    return R"(Vandrel Clean  \|  JACK  \|  48000 Hz / 256 smp  \|  I/O: [0-9]+\.[0-9] ms, DSP: )"
        + dsp.replace(".", "\\.").toStdString() + " ms";
}

class StandaloneApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.createDirectory());
        display = std::make_unique<VirtualDisplay>(home);
        ASSERT_FALSE(display->name().empty()) << home.getChildFile("xvfb.log").loadFileAsString();
    }

    void TearDown() override
    {
        if (HasFailure())
            for (const auto& log : home.findChildFiles(juce::File::findFiles, false, "*.log"))
                std::cout << "--- " << log.getFileName() << ":\n" << log.loadFileAsString() << "\n";
        home.deleteRecursively();
    }

    void startJack(bool synchronous = false)
    {
        jack = std::make_unique<DummyJackServer>(jackServerName, home, synchronous);
        ASSERT_TRUE(jack->isReady()) << home.getChildFile("jackd.log").loadFileAsString();
    }

    Environment appEnvironment(bool withDisplay = true) const
    {
        Environment environment;
        environment.set("HOME", home.getFullPathName().toStdString())
            .remove("XDG_CONFIG_HOME")
            .remove("XDG_MUSIC_DIR")
            .remove("WAYLAND_DISPLAY")
            // Our own server name even without a server, so that the machine's is never found.
            .set("JACK_DEFAULT_SERVER", jackServerName)
            .set("JACK_NO_START_SERVER", "1");
        // Without DISPLAY, JUCE tries display :0, which another test's server may be: name
        // one that no server answers instead.
        environment.set("DISPLAY", withDisplay ? display->name() : ":65000");
        return environment;
    }

    std::unique_ptr<Process> startApp(const juce::String& name, bool withDisplay = true,
                                      const std::vector<std::string>& arguments = {}) const
    {
        std::vector<std::string> command { VANDREL_STANDALONE_EXECUTABLE };
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto app = std::make_unique<Process>(command, appEnvironment(withDisplay),
                                             home.getChildFile(name + ".log"));
        EXPECT_TRUE(app->started());
        return app;
    }

    /** Waits for a window whose name matches; returns the last name seen. */
    juce::String waitForTitle(const std::string& pattern, int timeoutMs = kStartTimeoutMs) const
    {
        const std::regex expected(pattern);
        juce::String last;
        waitUntil(
            [&]
            {
                const auto names = display->windowNames("Vandrel Clean");
                last = names.isEmpty() ? juce::String() : names[0];
                return std::regex_match(last.toStdString(), expected);
            },
            timeoutMs);
        return last;
    }

    /** Saves a picture of the screen under the build folder once the window has drawn
        itself: right after the title appears the window may still be black, and a black
        picture shows nothing to whoever looks at it. */
    void saveScreenshot(const juce::String& fileName) const
    {
        const auto shot = juce::File(VANDREL_BUILD_DIR).getChildFile(fileName);
        constexpr juce::int64 kBlankScreenPngBytes = 4096; // a black screen compresses to about 1 kB
        const bool drawn = waitUntil(
            [&] { return display->screenshot(shot) && shot.getSize() > kBlankScreenPngBytes; }, 5000);
        EXPECT_TRUE(drawn) << "no picture of the window in " << shot.getFullPathName();
    }

    /** Sends the signal and expects a clean exit within the limit. */
    void expectQuickCleanQuit(Process& app, int signalNumber, int limitMs = kQuitLimitMs) const
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        app.signal(signalNumber);
        const auto status = app.waitForExit(limitMs);
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;

        ASSERT_TRUE(status.has_value()) << "still running " << limitMs << " ms after signal " << signalNumber;
        EXPECT_EQ(*status, 0);
        std::cout << "quit after signal " << signalNumber << ": " << juce::String(took, 0) << " ms\n";
    }

    juce::File settingsFile() const { return home.getChildFile(".config/Vandrel Clean.settings"); }

    void writeSettingsState(const juce::MemoryBlock& state) const
    {
        juce::PropertiesFile settings(settingsFile(), Settings::options());
        settings.setValue(Settings::kFilterStateKey, state.toBase64Encoding());
        ASSERT_TRUE(settings.save());
    }

    /** Opens the window's Options menu with a click on its button, as a user would; JUCE's
        menu is a window of its own named "menu". A click that lands while the program is
        still starting is made again. */
    /** The window's bounds once it has stopped moving: JUCE shows it small at the corner
        before it places it. */
    std::optional<juce::Rectangle<int>> settledWindowBounds() const
    {
        std::optional<juce::Rectangle<int>> bounds;
        int unchanged = 0;
        waitUntil(
            [&]
            {
                const auto now = display->windowBounds("Vandrel Clean");
                unchanged = now.has_value() && now == bounds ? unchanged + 1 : 0;
                bounds = now;
                return unchanged >= 4;
            },
            10000);
        return bounds;
    }

    void openOptionsMenu() const
    {
        const auto bounds = settledWindowBounds();
        ASSERT_TRUE(bounds.has_value());
        const auto menuIsOpen = [this] { return !display->windowNames("menu").isEmpty(); };
        for (int attempt = 0; attempt < 3 && !menuIsOpen(); ++attempt)
        {
            ASSERT_TRUE(display->click(bounds->getX() + 38, bounds->getY() + 14)); // JUCE's button at (8, 6)
            waitUntil(menuIsOpen, 2000);
        }
        ASSERT_TRUE(menuIsOpen());
    }

    /** Chooses a device type in JUCE's audio settings dialog: a click on the type menu (the
        first row under the mute switch), then the type's item in the menu that opens. */
    void chooseDeviceType(const juce::Rectangle<int>& dialog, const juce::String& type) const
    {
        const auto menuIsOpen = [this] { return !display->windowNames("menu").isEmpty(); };
        for (int attempt = 0; attempt < 3 && !menuIsOpen(); ++attempt)
        {
            ASSERT_TRUE(display->click(dialog.getX() + dialog.getWidth() * 65 / 100, dialog.getY() + 63));
            waitUntil(menuIsOpen, 2000);
        }
        ASSERT_TRUE(menuIsOpen());
        const auto menu = display->windowBounds("menu");
        ASSERT_TRUE(menu.has_value());
        // The items are ALSA and JACK, one row each.
        const int row = type == "JACK" ? 1 : 0;
        ASSERT_TRUE(display->click(menu->getCentreX(), menu->getY() + (2 * row + 1) * menu->getHeight() / 4));
    }

    /** Four notches of the mouse wheel up on VOLUME (4.2 at first), without a click. The
        editor's 560 rows end at the recording strip; VOLUME's dial is centred at (101, 178) in it. */
    bool turnVolumeUp(const juce::Rectangle<int>& windowBounds) const
    {
        const int editorTop = windowBounds.getBottom() - amp_ui::RecorderStrip::kHeight - 560;
        return display->scrollUp(windowBounds.getX() + 101, editorTop + 178, 4);
    }

    /** The processor state in the settings file, decoded. */
    juce::MemoryBlock savedState() const
    {
        const juce::PropertiesFile settings(settingsFile(), Settings::options());
        juce::MemoryBlock state;
        state.fromBase64Encoding(settings.getValue(Settings::kFilterStateKey));
        return state;
    }

    void expectSettingsSaved() const
    {
        const juce::PropertiesFile settings(settingsFile(), Settings::options());
        EXPECT_TRUE(settings.getBoolValue(Settings::kAsioTriedKey, false));
        const auto state = savedState();
        EXPECT_TRUE(amp_ui::SavedState::isState(state.getData(), static_cast<int>(state.getSize())));
    }

    juce::File home { juce::File::createTempFile("vandrel-standalone") };
    std::string jackServerName { "vandrel_e2e_" + std::to_string(getpid()) };
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<DummyJackServer> jack;
};

TEST_F(StandaloneApp, OpensJackShowsItsStatusAndSavesOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(startJack());
    auto app = startApp("app");

    const auto pattern = jackTitlePattern(dspMilliseconds(nullptr));
    const auto title = waitForTitle(pattern);
    ASSERT_TRUE(std::regex_match(title.toStdString(), std::regex(pattern))) << title;

    // One input open by default (a guitar on input 1 then plays in both ears), both outputs.
    EXPECT_EQ(jack->connectionsOf("system:capture_1"), juce::StringArray("Vandrel Clean:in_1"));
    EXPECT_TRUE(jack->connectionsOf("system:capture_2").isEmpty());
    EXPECT_EQ(jack->connectionsOf("system:playback_1"), juce::StringArray("Vandrel Clean:out_1"));
    EXPECT_EQ(jack->connectionsOf("system:playback_2"), juce::StringArray("Vandrel Clean:out_2"));

    saveScreenshot("standalone-jack.png");

    expectQuickCleanQuit(*app, SIGTERM);
    expectSettingsSaved();
}

// JUCE's JACK device, when its server dies, reads 0 Hz and 0 samples without a word: the
// program says what happened, and plays again once a server is back.
TEST_F(StandaloneApp, SaysWhenTheJackServerStopsAndReconnectsWhenItReturns)
{
    ASSERT_NO_FATAL_FAILURE(startJack());
    auto app = startApp("app");
    const auto playing = jackTitlePattern(dspMilliseconds(nullptr));
    ASSERT_TRUE(std::regex_match(waitForTitle(playing).toStdString(), std::regex(playing)));

    jack->kill();
    const auto stopped = waitForTitle(R"(Vandrel Clean  \|  JACK server stopped)", 10000);
    EXPECT_EQ(stopped, "Vandrel Clean  |  JACK server stopped");
    saveScreenshot("standalone-jack-stopped.png");

    jack.reset(); // its lock, so that another server may start
    ASSERT_NO_FATAL_FAILURE(startJack());
    const auto again = waitForTitle(playing, 15000);
    EXPECT_TRUE(std::regex_match(again.toStdString(), std::regex(playing))) << again;
    EXPECT_TRUE(waitUntil(
        [&] { return jack->connectionsOf("system:playback_1") == juce::StringArray("Vandrel Clean:out_1"); },
        5000));

    expectQuickCleanQuit(*app, SIGTERM);
    expectSettingsSaved();
}

/** A sound far from the defaults, with an oversampling filter of long latency. */
juce::MemoryBlock farFromDefaultSound()
{
    CleanAmpProcessor processor;
    setParameter(processor.apvts, amp_ui::ParameterIDs::cleanVolume, 7.5f);
    setParameter(processor.apvts, amp_ui::ParameterIDs::osFactor, 2.0f); // 8x
    setParameter(processor.apvts, amp_ui::ParameterIDs::osMode, 1.0f); // linear phase
    processor.getMidi().setChannel(3); // and a pedal board: the rig the settings keep too
    processor.getMidi().bind(amp_ui::ParameterIDs::cleanVolume, 7);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

float volumeIn(const juce::MemoryBlock& state)
{
    CleanAmpProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return restored.apvts.getRawParameterValue(amp_ui::ParameterIDs::cleanVolume)->load();
}

juce::String midiMapIn(const juce::MemoryBlock& state)
{
    CleanAmpProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return amp_ui::midi::MidiMapText::write(restored.getMidi().getMap());
}

TEST_F(StandaloneApp, StartsWithTheSoundTheSettingsHold)
{
    const auto state = farFromDefaultSound();
    writeSettingsState(state);
    const auto dsp = dspMilliseconds(&state);
    ASSERT_NE(dsp, dspMilliseconds(nullptr));

    ASSERT_NO_FATAL_FAILURE(startJack());
    auto app = startApp("app");

    const auto pattern = jackTitlePattern(dsp);
    const auto title = waitForTitle(pattern);
    EXPECT_TRUE(std::regex_match(title.toStdString(), std::regex(pattern))) << title;

    saveScreenshot("standalone-saved-sound.png");

    expectQuickCleanQuit(*app, SIGTERM);
    EXPECT_FLOAT_EQ(volumeIn(savedState()), 7.5f);
    EXPECT_TRUE(midiMapIn(savedState()).endsWith("channel 3\ncc 7 clean_volume\n"))
        << "the MIDI map stays in the settings: " << midiMapIn(savedState());
}

TEST_F(StandaloneApp, TheTitleFollowsTheProcessorsLatency)
{
    const auto state = farFromDefaultSound();
    writeSettingsState(state);

    ASSERT_NO_FATAL_FAILURE(startJack());
    auto app = startApp("app");
    const auto longLatency = jackTitlePattern(dspMilliseconds(&state));
    ASSERT_TRUE(std::regex_match(waitForTitle(longLatency).toStdString(), std::regex(longLatency)));

    // Options, "Reset to default state" (the last item): a new processor at 4x, IIR.
    ASSERT_NO_FATAL_FAILURE(openOptionsMenu());
    ASSERT_TRUE(display->pressKeys("Up Return"));

    const auto defaultLatency = jackTitlePattern(dspMilliseconds(nullptr));
    const auto title = waitForTitle(defaultLatency, 10000);
    EXPECT_TRUE(std::regex_match(title.toStdString(), std::regex(defaultLatency))) << title;

    expectQuickCleanQuit(*app, SIGTERM);
    EXPECT_FLOAT_EQ(volumeIn(savedState()), 4.2f) << "the new processor's state is the one saved";
}

TEST_F(StandaloneApp, AChangeReachesTheSettingsWithinSecondsAndSurvivesACrash)
{
    // The saved sound names a cabinet file that has gone: the program plays the stock
    // cabinet instead, a change of state that it must save by itself.
    juce::MemoryBlock state;
    {
        CleanAmpProcessor processor;
        setParameter(processor.apvts, amp_ui::ParameterIDs::cleanVolume, 7.5f);
        amp_ui::SavedState::write(processor.apvts.copyState(), { "/nonexistent/gone.wav", "" }, processor,
                                  state);
    }
    writeSettingsState(state);
    const auto savedCabinetPath = [this]
    {
        const auto saved = savedState();
        const auto xml = amp_ui::SavedState::readXml(saved.getData(), static_cast<int>(saved.getSize()));
        return xml != nullptr ? xml->getStringAttribute(amp_ui::SavedState::kIrAPath) : juce::String("?");
    };
    ASSERT_EQ(savedCabinetPath(), "/nonexistent/gone.wav");

    auto app = startApp("app");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE(waitUntil([&] { return savedCabinetPath().isEmpty(); }, 10000));
    std::cout << "state in the settings after " << juce::Time::getMillisecondCounter() - start << " ms\n";

    app->signal(SIGKILL);
    app->waitForExit(5000);
    EXPECT_FLOAT_EQ(volumeIn(savedState()), 7.5f);
}

TEST_F(StandaloneApp, WithoutJackRunsWithoutADeviceAndQuitsOnCtrlC)
{
    auto app = startApp("app");

    // No sound card here, or whichever ALSA device the machine has.
    const auto title = waitForTitle(R"(Vandrel Clean  \[No Audio Device\]|Vandrel Clean  \|  ALSA  \|  .*)");
    ASSERT_TRUE(title.startsWith("Vandrel Clean  [No") || title.contains("|  ALSA  |")) << title;

    expectQuickCleanQuit(*app, SIGINT);
    expectSettingsSaved();
}

TEST_F(StandaloneApp, KeepsADamagedSettingsFileAsideAndStarts)
{
    std::string overlong = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BRINDLE_STATE irAPath=\"";
    for (int i = 0; i < 16; ++i)
        overlong += "\xC1\xBF";
    overlong += "\" irBPath=\"\"/>";

    std::string crowded = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BRINDLE_STATE";
    for (int i = 0; i < 100000; ++i)
        crowded += " a" + std::to_string(i) + "=\"1\"";
    crowded += "/>";

    const auto settingsHolding = [](const juce::MemoryBlock& state)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" "
               "val=\""
            + state.toBase64Encoding() + "\"/>\n</PROPERTIES>\n";
    };

    const std::pair<const char*, juce::String> cases[] = {
        { "cut short", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filt" },
        // JUCE's conversion of this state wrote past its buffer, at every start.
        { "a state holding overlong UTF-8", settingsHolding(vandrel::test::stateBlob(overlong)) },
        // 100 000 attributes: JUCE took minutes to read them, and the program as long to quit.
        { "a state of 100 000 attributes", settingsHolding(vandrel::test::stateBlob(crowded)) },
    };
    for (const auto& [what, damaged] : cases)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(settingsFile().replaceWithText(damaged));
        const auto before = settingsFile().loadFileAsString();
        const auto keptAs = settingsFile().getSiblingFile("Vandrel Clean.settings.damaged");
        keptAs.deleteFile();

        auto app = startApp("app");
        EXPECT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
        EXPECT_EQ(keptAs.loadFileAsString(), before);

        expectQuickCleanQuit(*app, SIGTERM);
        expectSettingsSaved();
        EXPECT_EQ(keptAs.loadFileAsString(), before) << "never overwritten";
        EXPECT_TRUE(app->getLog().contains("damaged")) << app->getLog();
    }
}

// JUCE's conversion of an overlong argument wrote past its buffer before the program ran.
TEST_F(StandaloneApp, AnArgumentThatIsNotUtf8IsLeftOut)
{
    std::string overlong;
    for (int i = 0; i < 16; ++i)
        overlong += "\xC1\xBF";
    auto app = startApp("app", true, { "--fine", overlong });
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
    expectQuickCleanQuit(*app, SIGTERM);
    EXPECT_TRUE(app->getLog().contains("ignoring argument 2: not valid UTF-8 text")) << app->getLog();
}

// A settings file kept elsewhere (dotfiles in a repository) and linked into place stays a
// link: the program reads and writes the file it leads to.
TEST_F(StandaloneApp, WritesThroughASettingsFileThatIsALink)
{
    const auto repository = home.getChildFile("dotfiles");
    ASSERT_TRUE(repository.createDirectory());
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
    const auto target = repository.getChildFile("vandrel.settings");
    {
        juce::PropertiesFile settings(target, Settings::options());
        settings.setValue(Settings::kFilterStateKey, farFromDefaultSound().toBase64Encoding());
        ASSERT_TRUE(settings.save());
    }
    ASSERT_EQ(::symlink("../dotfiles/vandrel.settings", settingsFile().getFullPathName().toRawUTF8()), 0);

    auto app = startApp("app");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
    expectQuickCleanQuit(*app, SIGTERM);

    EXPECT_TRUE(settingsFile().isSymbolicLink());
    EXPECT_EQ(settingsFile().getLinkedTarget(), target);
    expectSettingsSaved(); // read through the link
    EXPECT_FLOAT_EQ(volumeIn(savedState()), 7.5f);
    const juce::PropertiesFile written(target, Settings::options());
    EXPECT_TRUE(written.getBoolValue(Settings::kAsioTriedKey, false)) << "the target holds what was saved";
}

TEST_F(StandaloneApp, TheCloseButtonSavesAndQuits)
{
    auto app = startApp("app");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());

    const auto bounds = settledWindowBounds();
    ASSERT_TRUE(bounds.has_value());
    ASSERT_TRUE(turnVolumeUp(*bounds)); // the last change before the click
    // JUCE's close button; a click that lands while the program is still starting is made again.
    for (int attempt = 0; attempt < 3 && app->isRunning(); ++attempt)
    {
        ASSERT_TRUE(display->click(bounds->getRight() - 18, bounds->getY() + 14));
        app->waitForExit(kQuitLimitMs);
    }

    const auto status = app->waitForExit(0);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    expectSettingsSaved();
    EXPECT_GT(volumeIn(savedState()), 4.5f);
}

TEST_F(StandaloneApp, QuitsWithAMenuOpen)
{
    auto app = startApp("app");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
    const auto bounds = settledWindowBounds();
    ASSERT_TRUE(bounds.has_value());
    ASSERT_TRUE(turnVolumeUp(*bounds));

    ASSERT_NO_FATAL_FAILURE(openOptionsMenu());
    saveScreenshot("standalone-options-menu.png");

    // The menu closes first, and the quit waits no longer for it than its bound.
    expectQuickCleanQuit(*app, SIGTERM, 1000);
    expectSettingsSaved();
    EXPECT_GT(volumeIn(savedState()), 4.5f);
}

TEST_F(StandaloneApp, TheEditorHasTheKeysFromTheStartAndOneUndoTakesBackAWheelRun)
{
    // Four notches of the wheel on VOLUME, no click anywhere; then, or not, Ctrl+Z.
    for (const juce::String keys : { "", "ctrl+z" })
    {
        SCOPED_TRACE(keys.isEmpty() ? "no keys" : keys);
        settingsFile().deleteFile();
        auto app = startApp("app");
        ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
        const auto bounds = settledWindowBounds();
        ASSERT_TRUE(bounds.has_value());

        ASSERT_TRUE(turnVolumeUp(*bounds));
        if (keys.isNotEmpty())
        {
            ASSERT_TRUE(display->pressKeys(keys));
        }
        juce::Thread::sleep(300);
        expectQuickCleanQuit(*app, SIGTERM);

        const float volume = volumeIn(savedState());
        if (keys.isEmpty())
        {
            EXPECT_GT(volume, 4.5f) << "the wheel turned the knob";
        }
        else
        {
            EXPECT_FLOAT_EQ(volume, 4.2f) << "one undo took back all four notches";
        }
    }
}

// The window's scale is the settings': the window opens at it whatever the sound, keeps it
// through "Reset to default state", and the settings keep it.
TEST_F(StandaloneApp, TheWindowOpensAtTheScaleItsSettingsHoldAndKeepsItThroughAReset)
{
    settingsFile().deleteFile();
    auto first = startApp("app-100");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
    const auto atDesignedSize = settledWindowBounds();
    ASSERT_TRUE(atDesignedSize.has_value());
    expectQuickCleanQuit(*first, SIGTERM);
    {
        juce::PropertiesFile settings(settingsFile(), Settings::options());
        EXPECT_EQ(settings.getValue(Settings::kEditorScaleKey), "1");
        settings.setValue(Settings::kEditorScaleKey, "0.75"); // the screen is 1024 x 768
        ASSERT_TRUE(settings.save());
    }

    // The editor is 235 x 140 smaller at 75 %; the window's frame and strip stay.
    const auto expected = atDesignedSize->withSizeKeepingCentre(atDesignedSize->getWidth() - 235,
                                                                atDesignedSize->getHeight() - 140);
    auto app = startApp("app-75");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
    const auto scaled = settledWindowBounds();
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->getWidth(), expected.getWidth());
    EXPECT_EQ(scaled->getHeight(), expected.getHeight());

    // Options, "Reset to default state" (the last item): a new amp, at the window's scale.
    ASSERT_NO_FATAL_FAILURE(openOptionsMenu());
    ASSERT_TRUE(display->pressKeys("Up Return"));
    juce::Thread::sleep(1000);
    const auto afterReset = settledWindowBounds();
    ASSERT_TRUE(afterReset.has_value());
    EXPECT_EQ(afterReset->getWidth(), expected.getWidth());
    EXPECT_EQ(afterReset->getHeight(), expected.getHeight());

    expectQuickCleanQuit(*app, SIGTERM);
    const juce::PropertiesFile settings(settingsFile(), Settings::options());
    EXPECT_EQ(settings.getValue(Settings::kEditorScaleKey), "0.75");
}

TEST_F(StandaloneApp, ASecondStartBringsTheRunningCopyForwardAndLeavesItsSettingsAlone)
{
    auto first = startApp("first");
    ASSERT_TRUE(waitForTitle("Vandrel Clean.*").isNotEmpty());
    // The editor takes the keys on its first tick on the screen, which on a busy machine
    // can come after the cover below took them: cover the window only once it has them.
    ASSERT_TRUE(
        waitUntil([&] { return display->focusedWindowName().startsWith("Vandrel Clean"); }, kStartTimeoutMs))
        << display->focusedWindowName();

    // Another program's window over it, with the keyboard focus.
    auto cover
        = display->startClient({ "xclock", "-geometry", "1024x768+0+0" }, home.getChildFile("xclock.log"));
    ASSERT_TRUE(waitUntil([&] { return display->windowNames("")[0] == "xclock"; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return display->isViewable("^xclock$"); }, 10000));
    ASSERT_TRUE(display->focusWindow("^xclock$"));
    ASSERT_TRUE(waitUntil([&] { return display->focusedWindowName() == "xclock"; }, 5000));

    auto second = startApp("second");
    const auto status = second->waitForExit(kStartTimeoutMs);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(second->getLog().contains("already running")) << second->getLog();

    // A window manager raises it; here, without one, it takes the focus.
    EXPECT_TRUE(waitUntil([&] { return display->focusedWindowName().startsWith("Vandrel Clean"); }, 5000))
        << display->focusedWindowName();
    EXPECT_TRUE(first->isRunning());
    EXPECT_EQ(display->windowNames("Vandrel Clean").size(), 1);

    expectQuickCleanQuit(*first, SIGTERM);
    expectSettingsSaved();
}

TEST_F(StandaloneApp, SeesAJackServerStartedAfterItAndPlaysThroughItOnceChosen)
{
    auto app = startApp("app");
    const auto title = waitForTitle(R"(Vandrel Clean  \[No Audio Device\]|Vandrel Clean  \|  ALSA  \|  .*)");
    ASSERT_TRUE(title.startsWith("Vandrel Clean  [No") || title.contains("|  ALSA  |")) << title;
    if (title.startsWith("Vandrel Clean  [No"))
    {
        EXPECT_TRUE(waitUntil([&] { return app->getLog().contains(kNoDeviceAdvice); }, 5000))
            << app->getLog();
    }
    saveScreenshot("standalone-no-device.png");

    ASSERT_NO_FATAL_FAILURE(startJack());

    // Options, "Audio/MIDI Settings..." (the first item): JUCE's dialog, a window of its own.
    ASSERT_NO_FATAL_FAILURE(openOptionsMenu());
    const auto menu = display->windowBounds("menu");
    ASSERT_TRUE(menu.has_value());
    ASSERT_TRUE(display->click(menu->getX() + 60, menu->getY() + 13));
    ASSERT_TRUE(waitUntil([&] { return !display->windowNames("Audio/MIDI Settings").isEmpty(); }, 10000));
    const auto dialog = display->windowBounds("Audio/MIDI Settings");
    ASSERT_TRUE(dialog.has_value());
    saveScreenshot("standalone-audio-settings.png");

    // The device type menu, under the mute switch's row: JACK is offered, and chosen.
    ASSERT_NO_FATAL_FAILURE(chooseDeviceType(*dialog, "JACK"));

    const auto pattern = jackTitlePattern(dspMilliseconds(nullptr));
    const auto playing = waitForTitle(pattern, 10000);
    EXPECT_TRUE(std::regex_match(playing.toStdString(), std::regex(pattern))) << playing;
    EXPECT_EQ(jack->connectionsOf("system:playback_1"), juce::StringArray("Vandrel Clean:out_1"));
    EXPECT_EQ(jack->connectionsOf("system:playback_2"), juce::StringArray("Vandrel Clean:out_2"));
    saveScreenshot("standalone-jack-chosen.png");

    expectQuickCleanQuit(*app, SIGTERM);
}

TEST_F(StandaloneApp, WithoutADisplaySaysSoAndFails)
{
    auto app = startApp("app", false);
    const auto status = app->waitForExit(kStartTimeoutMs);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(app->getLog().contains("no display")) << app->getLog();
    EXPECT_FALSE(settingsFile().exists());
}
} // namespace

//==============================================================================
// Takes: the dry input and the amp recorded while playing, re-amped later.
namespace
{
constexpr double kTakeRate = 48000.0;

/** A DI to play into the program, starting with a sample that is not silence, so that
    where it begins in the take shows. */
std::vector<float> diToPlay(double seconds)
{
    auto samples = guitarDi(seconds, -18.0);
    samples[0] = 0.25f;
    return samples;
}

/** Where the played samples begin in the take's DI file; -1 when they are not there. */
int onsetOf(const WavContents& di)
{
    for (int i = 0; i < di.numFrames(); ++i)
        if (di.audio.getSample(0, i) != 0.0f)
            return i;
    return -1;
}

/** Samples of the DI file from the onset that differ from the played ones, over count. */
int differencesFromPlayed(const WavContents& di, int onset, const std::vector<float>& played, int count)
{
    int different = 0;
    for (int i = 0; i < count; ++i)
        different += di.audio.getSample(0, onset + i) != played[static_cast<size_t>(i)];
    return different;
}

class StandaloneTakes : public StandaloneApp
{
protected:
    juce::File takesFolder() const { return home.getChildFile("Music/Vandrel Clean"); }

    /** The take's name, once its DI file is there. */
    juce::String waitForTake(int timeoutMs = kStartTimeoutMs) const
    {
        juce::String stem;
        waitUntil(
            [&]
            {
                const auto files = takesFolder().findChildFiles(juce::File::findFiles, false, "* DI.wav");
                stem = files.size() == 1 ? files[0].getFileName().dropLastCharacters(7) : juce::String();
                return stem.isNotEmpty();
            },
            timeoutMs);
        return stem;
    }

    /** Plays the input as heard: the feedback mute is off. */
    void unmuteInput() const
    {
        juce::PropertiesFile settings(settingsFile(), Settings::options());
        settings.setValue("shouldMuteInput", false);
        ASSERT_TRUE(settings.save());
    }

    /** A player connected to the program's input, alone. */
    std::unique_ptr<JackDiPlayer> connectPlayer(std::vector<float> samples) const
    {
        auto player = std::make_unique<JackDiPlayer>(jack->serverName(), std::move(samples));
        EXPECT_TRUE(player->isOpen());
        const bool connected = waitUntil([&] { return player->connectOnlyTo("Vandrel Clean:in_1"); }, 10000);
        EXPECT_TRUE(connected);
        EXPECT_TRUE(waitUntil(
            [&] {
                return jack->connectionsOf("Vandrel Clean:in_1")
                    == juce::StringArray("vandrel_di_player:out");
            },
            5000));
        return player;
    }

    juce::File diFile(const juce::String& stem) const { return takesFolder().getChildFile(stem + " DI.wav"); }
    juce::File ampFile(const juce::String& stem) const
    {
        return takesFolder().getChildFile(stem + " amp.wav");
    }
};

TEST_F(StandaloneTakes, RecordsTheDiAsPlayedAndItsReampIsTheAmpFile)
{
    ASSERT_NO_FATAL_FAILURE(unmuteInput());
    ASSERT_NO_FATAL_FAILURE(startJack(true));
    auto app = startApp("app", true, { "--record" });
    ASSERT_TRUE(waitForTitle(jackTitlePattern(dspMilliseconds(nullptr))).contains("JACK"));
    const auto stem = waitForTake();
    ASSERT_TRUE(stem.isNotEmpty()) << app->getLog();

    const auto played = diToPlay(4.0);
    auto player = connectPlayer(played);
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->finished(); }, 20000));
    juce::Thread::sleep(500); // the amp's reverb rings on in the take

    saveScreenshot("standalone-recording.png");
    expectQuickCleanQuit(*app, SIGTERM);
    EXPECT_TRUE(app->getLog().contains("Saved take " + stem)) << app->getLog();

    // The DI file is what was played, to the bit, with silence around it.
    const auto di = readWav(diFile(stem));
    const auto amp = readWav(ampFile(stem));
    ASSERT_TRUE(di.has_value() && amp.has_value());
    EXPECT_EQ(di->numChannels, 1);
    EXPECT_EQ(di->sampleRate, kTakeRate);
    EXPECT_TRUE(di->isFloat && amp->isFloat);
    const int onset = onsetOf(*di);
    ASSERT_GE(onset, 0);
    const int count = static_cast<int>(played.size());
    ASSERT_GE(di->numFrames(), onset + count);
    EXPECT_EQ(differencesFromPlayed(*di, onset, played, count), 0);
    EXPECT_EQ(di->audio.getMagnitude(0, onset + count, di->numFrames() - onset - count), 0.0f);

    // Rendering the DI file from the state file gives the amp file, as it was heard.
    const auto stateFile = takesFolder().getChildFile(stem + ".vcpreset");
    ASSERT_TRUE(stateFile.existsAsFile()) << "no note: nothing moved";
    EXPECT_GT(amp->audio.getRMSLevel(0, onset, count), 0.01f) << "the amp played";
#ifdef VANDREL_RENDER_EXECUTABLE
    const auto reampFile = home.getChildFile("reamp.wav");
    int status = -1;
    runAndRead(juce::String(VANDREL_RENDER_EXECUTABLE).quoted() + " --quiet --state "
                   + stateFile.getFullPathName().quoted() + " " + diFile(stem).getFullPathName().quoted()
                   + " -o " + reampFile.getFullPathName().quoted() + " 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    const auto reamp = readWav(reampFile);
    ASSERT_TRUE(reamp.has_value());
    ASSERT_GE(reamp->numFrames(), amp->numFrames());

    double difference = 0.0, signal = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < amp->numFrames(); ++i)
        {
            const double heard = amp->audio.getSample(c, i);
            const double rendered = reamp->audio.getSample(c, i);
            difference += (heard - rendered) * (heard - rendered);
            signal += heard * heard;
        }
    const double residualDb = 10.0 * std::log10(difference / signal + 1e-300);
    std::cout << "amp file against vandrel-render's re-amp of the DI file: " << residualDb << " dB\n";
    EXPECT_LT(residualDb, -120.0);
#endif
}

TEST_F(StandaloneTakes, AKillDuringATakeLeavesADiFileOfAllButTheLastSeconds)
{
    ASSERT_NO_FATAL_FAILURE(startJack(true));
    auto app = startApp("app", true, { "--record" });
    const auto stem = waitForTake();
    ASSERT_TRUE(stem.isNotEmpty()) << app->getLog();

    const auto played = diToPlay(9.0);
    auto player = connectPlayer(played);
    player->play();
    ASSERT_TRUE(
        waitUntil([&] { return player->framesPlayed() >= static_cast<size_t>(7.0 * kTakeRate); }, 30000));
    app->signal(SIGKILL);
    const auto playedAtKill = static_cast<int>(player->framesPlayed());
    app->waitForExit(5000);

    const auto di = readWav(diFile(stem));
    ASSERT_TRUE(di.has_value());
    const int onset = onsetOf(*di);
    ASSERT_GE(onset, 0);
    const int kept = di->numFrames() - onset;
    std::cout << "kept " << juce::String(kept / kTakeRate, 2) << " s of the "
              << juce::String(playedAtKill / kTakeRate, 2) << " s played\n";
    EXPECT_GE(kept, playedAtKill - static_cast<int>(3.0 * kTakeRate)) << "headers are refreshed every 2 s";
    EXPECT_LE(kept, playedAtKill);
    EXPECT_EQ(differencesFromPlayed(*di, onset, played, kept), 0);
    EXPECT_TRUE(readWav(ampFile(stem)).has_value());
}

TEST_F(StandaloneTakes, TheRecButtonStartsATakeAndCtrlRStopsIt)
{
    ASSERT_NO_FATAL_FAILURE(startJack());
    auto app = startApp("app");
    ASSERT_TRUE(waitForTitle(jackTitlePattern(dspMilliseconds(nullptr))).contains("JACK"));

    const auto bounds = settledWindowBounds();
    ASSERT_TRUE(bounds.has_value());
    // REC, at the left of the strip along the window's bottom edge.
    for (int attempt = 0; attempt < 3 && waitForTake(0).isEmpty(); ++attempt)
    {
        ASSERT_TRUE(display->click(bounds->getX() + 40, bounds->getBottom() - 16));
        waitForTake(3000);
    }
    const auto stem = waitForTake(0);
    ASSERT_TRUE(stem.isNotEmpty()) << app->getLog();
    EXPECT_TRUE(app->getLog().contains("recording into " + takesFolder().getFullPathName())) << app->getLog();

    juce::Thread::sleep(1000);
    ASSERT_TRUE(display->focusWindow("^Vandrel Clean"));
    ASSERT_TRUE(display->pressKeys("ctrl+r"));
    EXPECT_TRUE(waitUntil([&] { return app->getLog().contains("Saved take " + stem); }, 5000))
        << app->getLog();
    saveScreenshot("standalone-take-saved.png");
    const auto di = readWav(diFile(stem));
    ASSERT_TRUE(di.has_value());
    EXPECT_GT(di->numFrames(), static_cast<int>(0.5 * kTakeRate));

    expectQuickCleanQuit(*app, SIGTERM);
    EXPECT_EQ(takesFolder().findChildFiles(juce::File::findFiles, false, "* DI.wav").size(), 1)
        << "quitting with no take open starts none";
}
} // namespace
