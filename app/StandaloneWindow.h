#pragma once

// JUCE's standalone wrapper depends on the plug-in target's JucePlugin_* settings: this
// header and its source compile in the Standalone target only.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/DeviceTakeRecorder.h"
#include "app/RecorderStrip.h"

#include <memory>

namespace amp_ui
{
/** JUCE's standalone window with the take recorder: the recording strip under the amp,
    Ctrl+R to start and stop a take, and "Takes Folder..." in the Options menu (the choice is
    kept in the settings). A take still open when the window goes is completed first.

    The editor's scale is the window's: the settings keep it, every amp this window makes
    (at start and after a reset) opens at it, and the window follows the editor's size. */
class StandaloneWindow final : public juce::StandaloneFilterWindow, private juce::Timer
{
public:
    StandaloneWindow(const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                     const juce::Array<PluginInOuts>& channels);
    ~StandaloneWindow() override;

    /** Starts a take as soon as the audio device and the amp are ready (--record). */
    void recordWhenReady();

    /** Where takes go: the folder chosen in the Options menu, else the default. */
    juce::File getTakesFolder() const;

    bool keyPressed(const juce::KeyPress& key) override;
    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;

private:
    /** The Options button: JUCE's menu with the takes' folder added. */
    void buttonClicked(juce::Button*) override;
    void timerCallback() override;
    void chooseTakesFolder();
    void refreshStrip();
    void followEditorScale();

    DeviceTakeRecorder recorder;
    RecorderStrip strip;
    std::unique_ptr<juce::FileChooser> folderChooser;
    juce::String printedMessage;
    // The editor the settings' scale went to: a reset makes a new amp and editor, which may
    // take the old one's address, so it is watched by a safe pointer.
    juce::Component::SafePointer<juce::Component> scaledEditor;
};
} // namespace amp_ui
