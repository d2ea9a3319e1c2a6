#pragma once

#include "dsp/cabinet/DualIRLoader.h"
#include "ui/AmpKnobSpec.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpPanel.h"
#include "ui/AmpTheme.h"
#include "ui/CabinetPanel.h"
#include "ui/CommonRow.h"
#include "ui/HeaderPanel.h"
#include "ui/MidiLearnMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace amp_ui
{
class AmpPluginProcessorBase;

/** The plug-in window of every amplifier built on AmpPluginProcessorBase, composed of four
    parts that lay themselves out: the header (the amplifier's name, the preset bar, the B+
    SAG meter, the oversampling choices), the amplifier's own panel built from its specs, the
    row of common knobs with the input and output meters, and the cabinet panel with the two
    impulse-response slots and their blend.

    Every control is attached to its parameter, so the editor keeps no parameter state of its
    own; a control whose parameter does not exist is shown but attached to nothing. Each
    control has a component ID (its parameter ID, or a name of its own) and an accessible
    title. A 50 ms timer refreshes the status lines and the meters. The editor takes the keys
    (undo and redo) and file drops, which it hands to the cabinet panel. Message thread only.

    The window scales from 75 % to 200 % of its designed size, keeping its proportions: by
    the corner handle, by the menu a right-click on the background opens, or by the host.
    The four parts keep their designed places and are drawn through a scaling transform,
    so that text and shapes are drawn at the new size (never an enlarged picture) and the
    layout at every scale is the designed one, scaled. The scale is the processor's, which
    saves it with the state; the editor follows it when a state is restored. */
class AmpEditorBase : public juce::AudioProcessorEditor,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    using Slot = amp_dsp::DualIRLoader::Slot;

    AmpEditorBase(AmpPluginProcessorBase& processor, const juce::String& title, const juce::String& subtitle,
                  const AmpTheme& theme, const std::vector<AmpKnobSpec>& specs);
    ~AmpEditorBase() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Ctrl+Z undoes, Ctrl+Shift+Z (or Ctrl+Y) redoes. */
    bool keyPressed(const juce::KeyPress& key) override;

    /** Refreshes the status lines and the meters, now. */
    void timerCallback() override;

    /** The timer's work at a given time of juce::Time::getMillisecondCounter(), which the
        refusal messages and the clip lights are timed by. */
    void refresh(juce::uint32 nowMs);

    /** The MIDI items of the controls' right-click menus, and the map's dialog. */
    MidiLearnMenu& getMidiLearnMenu() noexcept { return midiLearn; }

    /** Where the file chooser opens for the slot (CabinetSlotView::browseStartFolder). */
    juce::File browseStartFolder(Slot slot) const;

    /** One WAV file, dropped on the cabinet panel's left (slot A) or right (slot B) half;
        positions in the editor's coordinates. */
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    /** The scale shown now: 1 at the designed size. */
    float getScale() const noexcept { return scale; }

    /** Sizes the window for a scale (clamped to EditorScale's limits) and makes it the
        processor's. */
    void setScale(float newScale);

    /** The scale menu: every one of EditorScale::kMenuScales, the one shown ticked. */
    juce::PopupMenu makeScaleMenu();

    /** A right-click on the background (not on a control) opens the scale menu. */
    void mouseDown(const juce::MouseEvent& e) override;

    static constexpr int kDefaultWidth = 940;
    static constexpr int kDefaultHeight = 560;

    /** The window's size at a scale. */
    static juce::Rectangle<int> sizeAt(float scale) noexcept;

private:
    /** The window's sizes: the designed proportions within the scale's limits. A size asked
        for in both directions (a host sizing its window, the corner handle) gets the
        largest window that fits in it, so that nothing falls outside a host's window. */
    class ScaleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        ScaleConstrainer();
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;
    };

    void takeFocusWhenShown();
    std::optional<Slot> dropSlotAt(int x, int y) const;

    AmpPluginProcessorBase& processorRef;
    const AmpTheme theme;
    AmpLookAndFeel lookAndFeel;
    ScaleConstrainer scaleConstrainer;

    HeaderPanel header;
    AmpPanel ampPanel;
    CommonRow commonRow;
    CabinetPanel cabinetPanel;
    MidiLearnMenu midiLearn; // after the controls it adds its items to
    bool wasShowing = false;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpEditorBase)
};
} // namespace amp_ui
