#pragma once

#include "plugin/midi/MidiControl.h"
#include "ui/AmpTheme.h"
#include "ui/ContextMenuControl.h"
#include "ui/MidiMapDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace amp_ui
{
/** The MIDI items of every control's right-click menu, and what they show.

    A right-click on a control opens its menu: "MIDI Learn" (the next controller moved drives
    the control), "Forget MIDI (CC 11)" (enabled while a controller drives it), and
    "MIDI Map..." (the map's dialog), after the control's own items (a cabinet slot's). While
    a learn is armed the control is outlined, and a right-click on it cancels the learn
    instead of opening the menu, as Escape does. The learn itself completes on the message thread's tick,
    from what the audio thread left behind without a lock (MidiControl); this menu follows the
    broadcaster.

    Controls are taken up by their component ID (a parameter's ID, or "tuner" for the tuner's
    switch): attachAll finds every ContextMenuControl whose ID names a MIDI target, or whose
    kTargetProperty does (a control whose ID is taken for something else). The
    outline and the dialog are drawn inside the component given (the editor), over
    everything else. Message thread only. */
class MidiLearnMenu : public juce::KeyListener, private juce::ChangeListener, private juce::ComponentListener
{
public:
    MidiLearnMenu(MidiControl& midi, juce::Component& editor, const AmpTheme& theme);
    ~MidiLearnMenu() override;

    /** Takes up every control inside root that has a right-click menu and whose component ID
        (or kTargetProperty, when set) is a MIDI target. */
    void attachAll(juce::Component& root);

    /** Takes up one control for a target (a control whose ID is not the target's). */
    void attach(ContextMenuHost& host, juce::Component& control, const juce::String& targetId);

    /** The menu a right-click on the control taken up for the target shows. */
    juce::PopupMenu menuFor(const juce::String& targetId);

    /** A right-click on the target's control: cancels the learn armed for it, else shows its
        menu beside it. */
    void rightClicked(const juce::String& targetId);

    /** Escape, wherever the editor has the keys: cancels the learn armed, else closes the
        map's dialog. */
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void showMapDialog();
    void closeMapDialog();

    /** The editor's scale, which the outline and the dialog are drawn at, as its parts are. */
    void setScale(float newScale);
    /** The open dialog, if any. */
    MidiMapDialog* getMapDialog() noexcept { return dialog.get(); }

    /** The outline drawn round the control armed for learning (hidden when none is). */
    juce::Component& getLearnOutline() noexcept;

    /** The component property that names a control's MIDI target in place of its ID. */
    static constexpr const char* kTargetProperty = "midiTarget";

    static constexpr const char* kLearn = "MIDI Learn";
    static constexpr const char* kForget = "Forget MIDI";
    static constexpr const char* kMapDialog = "MIDI Map...";

private:
    struct Attached
    {
        juce::Component::SafePointer<juce::Component> control;
        ContextMenuHost* host = nullptr;
        juce::String targetId;
    };
    class Outline;

    void changeListenerCallback(juce::ChangeBroadcaster*) override { showArmed(); }
    void componentMovedOrResized(juce::Component&, bool, bool) override;
    const Attached* find(const juce::String& targetId) const;
    void showArmed();
    void placeDialog();

    MidiControl& midi;
    juce::Component& editor;
    const AmpTheme& theme;
    std::vector<Attached> attached;
    std::unique_ptr<Outline> outline;
    std::unique_ptr<MidiMapDialog> dialog;
    juce::Component::SafePointer<juce::Component> outlined; // the control the outline follows
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiLearnMenu)
};
} // namespace amp_ui
