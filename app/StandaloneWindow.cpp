/*
 * Adds a take recorder and its strip to JUCE's standalone window and keeps the editor's scale in
 * the settings. The recorder runs as a second audio callback on the holder's device manager, while
 * a timer on the message thread carries the editor's scale over, updates the recorder and shows
 * its status. The takes' folder is read from the settings whenever it is needed, so the menu and
 * the recorder share it without a copy.
 */
#include "app/StandaloneWindow.h"

#include "app/SettingsFile.h"
#include "app/TakeFolder.h"
#include "plugin/state/EditorScale.h"
#include "ui/AmpEditorBase.h"

#include <cstdio>
#include <cstdlib>

namespace amp_ui
{
namespace
{
constexpr int kRefreshMs = 100;
constexpr int kRecordWaitMs = 20000; // for the device and the cabinets at start-up
// Kept apart from 1 to 4, the numbers that go on to JUCE's handleMenuResult.
constexpr int kTakesFolderItem = 100;

void printLine(const juce::String& text)
{
    std::fprintf(stderr, "Vandrel Clean: %s\n", text.toRawUTF8());
    std::fflush(stderr);
}
} // namespace

// The settings stay the caller's (the first false), so they must outlive the window. The recorder
// asks the holder for the processor at each call, because a reset replaces it and a stored pointer
// would dangle; a processor of another type comes out as null.
StandaloneWindow::StandaloneWindow(const juce::String& title, juce::Colour backgroundColour,
                                   juce::PropertySet* settings, const juce::Array<PluginInOuts>& channels)
    : juce::StandaloneFilterWindow(title, backgroundColour, settings, false, juce::String(), nullptr,
                                   channels, false),
      recorder(
          pluginHolder->deviceManager.getAudioCallbackLock(),
          [this] { return dynamic_cast<AmpPluginProcessorBase*>(pluginHolder->processor.get()); },
          &pluginHolder->muteInput),
      strip([this] { recorder.toggle(getTakesFolder()); })
{
    // Beside the holder's player: the device manager runs the player first, then this.
    pluginHolder->deviceManager.addAudioCallback(&recorder);

    // Named through Component because the strip is a direct child of the window, beside the
    // content component, where ResizableWindow's own version expects children to go into the
    // content.
    Component::addAndMakeVisible(strip);
    // JUCE sized the window for its content before the strip was there.
    setSize(getWidth(), getHeight() + RecorderStrip::kHeight);
    followEditorScale();
    // JUCE centred the window before the strip and the scale: a window without a place of
    // its own yet is centred again at its size.
    if (settings == nullptr || !settings->containsKey("windowX"))
        centreWithSize(getWidth(), getHeight());
    refreshStrip();
    startTimer(kRefreshMs);
}

// The take is stopped while the holder and its processor still exist, since the base class goes
// after this body. The refresh then prints the recorder's last message. The callback must be
// removed before the recorder member is destroyed, or the audio thread would call into a dead
// object.
StandaloneWindow::~StandaloneWindow()
{
    stopTimer();
    recorder.stop();
    refreshStrip();
    pluginHolder->deviceManager.removeAudioCallback(&recorder);
}

void StandaloneWindow::recordWhenReady()
{
    recorder.start(getTakesFolder(), kRecordWaitMs);
    refreshStrip();
}

juce::File StandaloneWindow::getTakesFolder() const
{
    const auto* settings = pluginHolder->settings.get();
    return TakeFolder::fromSetting(settings != nullptr ? settings->getValue(TakeFolder::kSettingsKey)
                                                       : juce::String(),
                                   std::getenv("XDG_MUSIC_DIR"));
}

// Keeps the content clear of the strip: if JUCE's bottom border is 4, this gives 34. While the
// base constructor runs, the virtual call still reaches JUCE's version, which is why our
// constructor adds the height afterwards.
juce::BorderSize<int> StandaloneWindow::getContentComponentBorder()
{
    auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    border.setBottom(border.getBottom() + RecorderStrip::kHeight);
    return border;
}

void StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    // Asks for JUCE's border, without the strip's share; the overridden one would put the strip 30
    // pixels too high. In a window 500 high with a bottom border of 4, the strip covers 466 to
    // 496.
    const auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    strip.setBounds(getLocalBounds()
                        .withTrimmedLeft(border.getLeft())
                        .withTrimmedRight(border.getRight())
                        .withTrimmedBottom(border.getBottom())
                        .removeFromBottom(RecorderStrip::kHeight));
}

bool StandaloneWindow::keyPressed(const juce::KeyPress& key)
{
    // The command modifier is Ctrl on Linux and Windows and Cmd on macOS.
    if (key == juce::KeyPress('r', juce::ModifierKeys::commandModifier, 0))
    {
        recorder.toggle(getTakesFolder());
        refreshStrip();
        return true;
    }
    return juce::StandaloneFilterWindow::keyPressed(key);
}

void StandaloneWindow::buttonClicked(juce::Button*)
{
    // JUCE's items, with their numbers, and the takes' folder before the reset.
    juce::PopupMenu menu;
    menu.addItem(1, TRANS("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem(2, TRANS("Save current state..."));
    menu.addItem(3, TRANS("Load a saved state..."));
    menu.addSeparator();
    menu.addItem(kTakesFolderItem, "Takes Folder...");
    menu.addSeparator();
    menu.addItem(4, TRANS("Reset to default state"));

    // The menu returns at once and answers later, when the window may be gone, hence the safe
    // pointer. A result of 0 means that the menu was dismissed.
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safe = juce::Component::SafePointer<StandaloneWindow>(this)](int result)
                       {
                           if (safe == nullptr || result == 0)
                               return;
                           if (result == kTakesFolderItem)
                               safe->chooseTakesFolder();
                           else
                               safe->handleMenuResult(result);
                       });
}

void StandaloneWindow::chooseTakesFolder()
{
    // Held as a member because the dialog outlives this call and needs its FileChooser until it
    // answers.
    folderChooser = std::make_unique<juce::FileChooser>("Folder for takes", getTakesFolder());
    folderChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safe = juce::Component::SafePointer<StandaloneWindow>(this)](const juce::FileChooser& chooser)
        {
            const auto folder = chooser.getResult();
            if (safe == nullptr || folder == juce::File())
                return;
            if (auto* settings = safe->pluginHolder->settings.get())
                settings->setValue(TakeFolder::kSettingsKey, folder.getFullPathName());
            safe->refreshStrip();
        });
}

void StandaloneWindow::followEditorScale()
{
    auto* processor = dynamic_cast<AmpPluginProcessorBase*>(pluginHolder->processor.get());
    auto* settings = pluginHolder->settings.get();
    if (processor == nullptr || settings == nullptr)
        return;

    // A new amp's editor takes the window's scale; after that the window keeps what the
    // editor shows, set from its menu, its corner or a loaded state.
    auto* editor = dynamic_cast<AmpEditorBase*>(processor->getActiveEditor());
    if (editor == nullptr)
        return;
    // For a new editor the settings win, afterwards the editor does. The order matters: were the
    // scale stored first, a new editor at 1.0 would overwrite a kept 1.5 before it could be
    // applied.
    if (editor != scaledEditor.getComponent())
    {
        scaledEditor = editor;
        if (const auto scale = SettingsFile::editorScale(*settings))
            editor->setScale(*scale);
    }
    const auto shown = EditorScale::toText(processor->getEditorScale());
    // Compared in the stored text form, so a tick on which nothing changed writes nothing.
    if (settings->getValue(SettingsFile::kEditorScaleKey) != shown)
        settings->setValue(SettingsFile::kEditorScaleKey, shown);
}

void StandaloneWindow::timerCallback()
{
    followEditorScale();
    // Updated before the refresh, so that the strip shows the state of this tick and not of the
    // last one.
    recorder.update();
    refreshStrip();
}

void StandaloneWindow::refreshStrip()
{
    const auto status = recorder.getStatus();
    strip.show(status, getTakesFolder());

    // For a rig without a screen in reach, and for the log.
    const auto line = status.state == DeviceTakeRecorder::State::recording
        ? "recording into " + getTakesFolder().getFullPathName()
        : status.message;
    // The timer comes here ten times a second, so a line is printed only when it changes. An empty
    // line is remembered though not printed, which lets the same message appear again after it.
    if (line != printedMessage)
    {
        printedMessage = line;
        if (line.isNotEmpty())
            printLine(line);
    }
}
} // namespace amp_ui
