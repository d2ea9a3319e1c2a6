#pragma once

#include "plugin/midi/MidiControl.h"
#include "ui/AmpTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace amp_ui
{
/** The learned MIDI map, shown inside the editor: the channel listened on (every channel or
    one of 1 to 16), one row per control a controller drives ("CC 7", "Volume", Remove), and
    while a learn is armed the control waiting for a controller, with a button that cancels
    it. It follows every change of the map as it happens, from a menu, a pedal or a restored
    state. Component IDs: "midi_channel", "midi_cc.ID", "midi_name.ID", "midi_remove.ID"
    (ID the control's), "midi_learning", "midi_cancel_learn", "midi_close". Message thread
    only. */
class MidiMapDialog : public juce::Component, private juce::ChangeListener
{
public:
    MidiMapDialog(MidiControl& midi, const AmpTheme& theme, std::function<void()> onClose);
    ~MidiMapDialog() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Shows the map as it is now (the broadcaster's messages call it). */
    void update();

    /** The rows' text, top to bottom: "CC 7 Volume". */
    juce::StringArray rowTexts() const;

    static constexpr int kWidth = 380, kHeight = 330;

private:
    struct Row;

    void changeListenerCallback(juce::ChangeBroadcaster*) override { update(); }
    void layOutRows();

    MidiControl& midi;
    const AmpTheme& theme;
    std::function<void()> closeDialog;

    juce::Label title, channelLabel, emptyLabel, learningLabel;
    juce::ComboBox channelBox;
    juce::Viewport viewport;
    juce::Component rowHolder;
    std::vector<std::unique_ptr<Row>> rows;
    midi::MidiMap shownMap;
    juce::TextButton cancelLearnButton { "Cancel Learn" }, closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiMapDialog)
};
} // namespace amp_ui
