#pragma once

// JUCE's standalone wrapper depends on the plug-in target's JucePlugin_* settings: this
// header and its source compile in the Standalone target only.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/AudioDeviceControl.h"
#include "app/AudioServerWatch.h"
#include "app/DeviceRescan.h"
#include "app/InstanceLock.h"
#include "app/SignalHandOff.h"
#include "app/StandaloneWindow.h"

#include <memory>
#include <optional>

namespace amp_ui
{
/** The desktop application: JUCE's standalone window and holder around the processor, with
    a start-up choice of device type and buffer size, the audio status in the window title,
    the settings kept (saved within seconds of a change, a damaged file set aside, one
    running copy per settings file) and a quit that saves, whichever way it comes. */
class BrindleStandaloneApp final : public juce::JUCEApplication,
                                   public juce::ChangeListener,
                                   private juce::Timer
{
public:
    BrindleStandaloneApp();
    ~BrindleStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** One copy per settings file is kept by InstanceLock, not by JUCE's lock, which on Linux
        is one for every user of the machine and never reaches the running copy. */
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    /** A second start: brings the window to the front. */
    void anotherInstanceStarted(const juce::String& commandLine) override;

    void systemRequestedQuit() override;

    void suspended() override { }
    void resumed() override { }

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    juce::StandalonePluginHolder* getHolder() const;
    void updateWindowTitle();

    /** The window's notice says what to do while no audio device is open. */
    void updateNotice();

    /** Follows the processor's latency into the title and saves its state into the settings
        when it changed (the properties file then writes it after its own delay). */
    void timerCallback() override;

    void handleSignal(int signalNumber);

    /** Starts the window and audio; false when the program must not run. */
    bool startUp();

    std::unique_ptr<SignalHandOff> signalHandOff;
    std::unique_ptr<InstanceLock> instanceLock;
    juce::StringArray droppedVariables; // environment variables that were not UTF-8
    std::unique_ptr<juce::PropertiesFile> settings; // the user settings, where links lead
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<DeviceRescan> deviceRescan;
    std::unique_ptr<JuceAudioDeviceControl> deviceControl;
    std::unique_ptr<AudioServerWatch> serverWatch;

    int titledLatency = -1;
    int ticksSinceStateSave = 0;
    std::optional<juce::uint32> firstQuitRequestMs;
};
} // namespace amp_ui
