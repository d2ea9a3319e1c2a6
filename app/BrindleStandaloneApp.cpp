/*
 * Starts, runs and ends the standalone program. initialise() hooks up the signals and calls
 * startUp(), which stops at the first obstacle or goes on through lock, settings, window and
 * device choice to a visible window and a running timer. From then on the timer and the device
 * manager's change messages refresh the title and notice, and the timer also drives the server
 * watch and the saving of state. Signals to end come in through systemRequestedQuit(), and
 * shutdown() takes things down in order of dependence. mainWindow is null outside the window's
 * life, so handlers check for that first.
 */
#include "app/BrindleStandaloneApp.h"

#include "app/AudioDeviceControl.h"
#include "app/DeviceTypeChoice.h"
#include "app/NoDeviceNotice.h"
#include "app/QuitRetry.h"
#include "app/SettingsFile.h"
#include "app/WindowTitle.h"
#include "io/Environment.h"
#include "plugin/state/SavedState.h"

#include <csignal>
#include <cstdio>

namespace amp_ui
{
namespace
{
constexpr int kTimerIntervalMs = 250;
constexpr int kTicksPerStateSave = 4; // the state is compared and saved once a second

void printLine(const juce::String& text)
{
    std::fprintf(stderr, "%s\n", text.toRawUTF8());
    std::fflush(stderr);
}

bool processorAccepts(const juce::MemoryBlock& state)
{
    return SavedState::isState(state.getData(), static_cast<int>(state.getSize()));
}
} // namespace

BrindleStandaloneApp::BrindleStandaloneApp()
{
    // Before JUCE looks up a folder through them.
    droppedVariables = amp_io::dropMalformedPathVariables();
}

BrindleStandaloneApp::~BrindleStandaloneApp()
{
    serverWatch = nullptr;
    deviceControl = nullptr;
    mainWindow = nullptr;
    settings = nullptr;
}

const juce::String BrindleStandaloneApp::getApplicationName()
{
    return WindowTitle::kApplicationName;
}

const juce::String BrindleStandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString; // the plug-in target's, from VERSION
}

void BrindleStandaloneApp::initialise(const juce::String& commandLine)
{
    // Set up before startUp() takes the instance lock: from then on another copy may send SIGUSR1,
    // whose default action would end this process. A signal that comes before the window exists
    // finds mainWindow null and is handled without it.
    signalHandOff = std::make_unique<SignalHandOff>(std::vector<int> { SIGTERM, SIGINT, SIGHUP, SIGUSR1 },
                                                    [this](int signalNumber) { handleSignal(signalNumber); });

    // A failed start leaves mainWindow null, so that case is tested first. Quoted text stays one
    // token, and only the exact word --record counts.
    if (!startUp())
        quit();
    else if (juce::StringArray::fromTokens(commandLine, true).contains("--record"))
        mainWindow->recordWhenReady();
}

bool BrindleStandaloneApp::startUp()
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        printLine("Vandrel Clean: no display; it needs a desktop session (or xvfb-run).");
        setApplicationReturnValue(1);
        return false;
    }

    if (!droppedVariables.isEmpty())
        printLine("Vandrel Clean: ignoring " + droppedVariables.joinIntoString(", ")
                  + ": not valid UTF-8 text.");

    const auto settingsFile = SettingsFile::location();
    if (settingsFile == juce::File())
    {
        printLine("Vandrel Clean: no home folder to keep the settings in (set HOME).");
        setApplicationReturnValue(1);
        return false;
    }

    // The lock lies beside the settings file, under its name with .lock added. It is taken before
    // the settings are read or moved aside, so a second copy leaves without touching them.
    instanceLock
        = std::make_unique<InstanceLock>(settingsFile.getSiblingFile(settingsFile.getFileName() + ".lock"));
    if (!instanceLock->isHeld())
    {
        const bool asked = InstanceLock::askHolderToComeForward(instanceLock->getHolderProcessId(), SIGUSR1);
        printLine("Vandrel Clean is already running with " + settingsFile.getFullPathName()
                  + (asked ? "; its window was asked to come to the front." : "."));
        // The return value is left at 0: handing over to the running copy is no error.
        return false;
    }

    // A settings file that is a link (a dotfile kept elsewhere) is read and written where
    // it leads, so that the link stays. A damaged file is moved aside before JUCE reads it,
    // which would replace it with defaults.
    const auto settingsTarget = SettingsFile::resolveLinks(settingsFile);
    const auto setAside = SettingsFile::setAsideIfDamaged(settingsTarget, processorAccepts);
    // False only when the file is damaged and still in place. settings then stays null, which
    // keeps the later steps from writing over it, and the program runs on defaults.
    const bool settingsUsable = !setAside.damaged || setAside.keptAs != juce::File();
    if (setAside.damaged && settingsUsable)
        printLine("Vandrel Clean: the settings file was damaged; it is kept as "
                  + setAside.keptAs.getFullPathName() + " and the program starts with defaults.");
    else if (setAside.damaged)
        printLine("Vandrel Clean: the settings file " + settingsTarget.getFullPathName()
                  + " is damaged and cannot be moved aside; nothing will be saved this time.");
    if (settingsUsable)
        settings = std::make_unique<juce::PropertiesFile>(settingsTarget, SettingsFile::options());

    DeviceTypeChoice::SavedStart saved;
    if (settings != nullptr)
    {
        // Read before the device choice, which can save a setup through the holder; afterwards
        // audioSetup could exist on a first start too.
        saved.hasSavedSetup = settings->getXmlValue("audioSetup") != nullptr;
        saved.asioTried = settings->getBoolValue(SettingsFile::kAsioTriedKey, false);
        saved.defaultsApplied = settings->getBoolValue(SettingsFile::kDefaultsAppliedKey, false);
    }

    // One input channel by default, so that a guitar on input 1 plays in both ears; the
    // settings dialog still offers every input.
    juce::Array<juce::StandalonePluginHolder::PluginInOuts> monoInStereoOut;
    monoInStereoOut.add({ 1, 2 });

    // JUCE 7's window builds its own holder, which opens the saved or default device; the
    // choice below then runs on that holder before the window is shown.
    auto window = std::make_unique<StandaloneWindow>(
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        settings.get(), monoInStereoOut);

    auto* holder = window->getPluginHolder();
    JuceAudioDeviceControl devices(holder->deviceManager, [holder] { holder->saveAudioDeviceState(); });
    const auto outcome = DeviceTypeChoice::run(devices, saved);
    if (settings != nullptr)
    {
        // Only true is written, so a start that skips a step leaves the mark of an earlier start
        // in place.
        if (outcome.asioTried)
            settings->setValue(SettingsFile::kAsioTriedKey, true);
        if (outcome.defaultsApplied)
            settings->setValue(SettingsFile::kDefaultsAppliedKey, true);
    }

    holder->deviceManager.addChangeListener(this);
    deviceRescan = std::make_unique<DeviceRescan>(holder->deviceManager);
    deviceControl = std::make_unique<JuceAudioDeviceControl>(holder->deviceManager,
                                                             [holder] { holder->saveAudioDeviceState(); });
    // Refers to *deviceControl, which in turn refers to the manager inside the window's holder, so
    // it is made after both.
    serverWatch = std::make_unique<AudioServerWatch>(*deviceControl);

    mainWindow = std::move(window);
    updateWindowTitle();
    updateNotice();
    if (holder->deviceManager.getCurrentAudioDevice() == nullptr)
        printLine("Vandrel Clean: " + NoDeviceNotice::advice() + ".");
    mainWindow->setVisible(true);
    startTimer(kTimerIntervalMs);
    return true;
}

void BrindleStandaloneApp::shutdown()
{
    // The tick uses deviceRescan without a null check, so it has to end before that goes.
    stopTimer();

    // Every way out has saved the state already: the window's close button, and
    // systemRequestedQuit for the rest. What remains is to write the file.
    if (auto* holder = getHolder())
        holder->deviceManager.removeChangeListener(this);

    // Users go before what they refer to: the watch before the control, both before the window
    // whose holder owns the manager, and the window before the settings it was given as a raw
    // pointer.
    serverWatch = nullptr;
    deviceControl = nullptr;
    deviceRescan = nullptr;
    mainWindow = nullptr;

    // Written after the window is gone, so that anything it stored while closing is in the file.
    if (settings != nullptr && !settings->saveIfNeeded())
        printLine("Vandrel Clean: could not write the settings file.");
    settings = nullptr;

    signalHandOff = nullptr;
    // Released last, so that a new copy gets the lock only once the settings are written.
    instanceLock = nullptr;
}

void BrindleStandaloneApp::anotherInstanceStarted(const juce::String&)
{
    if (mainWindow == nullptr)
        return;

    if (mainWindow->isMinimised())
        mainWindow->setMinimised(false);
    mainWindow->toFront(true);
}

void BrindleStandaloneApp::systemRequestedQuit()
{
    if (auto* holder = getHolder())
        holder->savePluginState();

    const auto now = juce::Time::getMillisecondCounter();
    // Set by the first request only, so retries measure the whole wait: requests at 5000 and 5200
    // ms give 0 and 200. The unsigned difference stays right when the counter wraps.
    if (!firstQuitRequestMs.has_value())
        firstQuitRequestMs = now;

    const bool cancelledDialogs = juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    if (QuitRetry::shouldRetry(cancelledDialogs, now - *firstQuitRequestMs))
    {
        // Cancelled dialogs close only once the message loop runs again, so the quit is tried
        // later. The application is looked up then, not captured, because it may be gone by that
        // time.
        juce::Timer::callAfterDelay(QuitRetry::kRetryDelayMs,
                                    []
                                    {
                                        if (auto* app = juce::JUCEApplicationBase::getInstance())
                                            app->systemRequestedQuit();
                                    });
        return;
    }

    quit();
}

void BrindleStandaloneApp::changeListenerCallback(juce::ChangeBroadcaster*)
{
    updateWindowTitle();
    updateNotice();
}

juce::StandalonePluginHolder* BrindleStandaloneApp::getHolder() const
{
    return mainWindow != nullptr ? mainWindow->getPluginHolder() : nullptr;
}

void BrindleStandaloneApp::updateWindowTitle()
{
    auto* holder = getHolder();
    if (holder == nullptr)
        return;

    titledLatency = holder->processor != nullptr ? holder->processor->getLatencySamples() : 0;
    JuceAudioDeviceControl devices(holder->deviceManager, {});
    mainWindow->setName(serverWatch != nullptr && serverWatch->isServerStopped()
                            ? WindowTitle::forStoppedServer(AudioServerWatch::kStoppedText)
                            : WindowTitle::forDevice(devices, titledLatency));
    updateNotice();
}

void BrindleStandaloneApp::updateNotice()
{
    if (auto* holder = getHolder())
        NoDeviceNotice::update(*mainWindow, holder->deviceManager.getCurrentAudioDevice() != nullptr,
                               serverWatch != nullptr && serverWatch->isServerStopped()
                                   ? NoDeviceNotice::serverStopped()
                                   : NoDeviceNotice::advice());
}

void BrindleStandaloneApp::timerCallback()
{
    auto* holder = getHolder();
    if (holder == nullptr || holder->processor == nullptr)
        return;

    // The settings dialog, once open, offers what is there now; the notice is made anew with
    // the window's content (a reset to the default state).
    deviceRescan->poll(DeviceRescan::desktopWindows());
    updateNotice();

    // A changed latency skips the watch for this tick. updateWindowTitle() stores the new value,
    // so the watch is reached again once the latency holds still.
    if (holder->processor->getLatencySamples() != titledLatency
        || (serverWatch != nullptr && serverWatch->tick()))
        updateWindowTitle();

    if (++ticksSinceStateSave >= kTicksPerStateSave)
    {
        ticksSinceStateSave = 0;
        holder->savePluginState(); // the settings write only a changed value
    }
}

void BrindleStandaloneApp::handleSignal(int signalNumber)
{
    // SIGUSR1 is what a second copy sends through askHolderToComeForward(); the other three hooked
    // signals mean quit.
    if (signalNumber == SIGUSR1)
        anotherInstanceStarted({});
    else
        systemRequestedQuit();
}
} // namespace amp_ui
