/*
 * Shows the MIDI map and passes the user's changes on to MidiControl. The controls here don't
 * alter the display themselves: the channel box, Remove and Cancel Learn call MidiControl, and its
 * broadcaster leads to update, which reads the state afresh. update rebuilds the rows when the
 * bindings differ from shownMap, the copy last shown, and layOutRows stacks them inside the
 * viewport. Closing is left to the owner through the closeDialog callback.
 */
#include "ui/MidiMapDialog.h"

#include "ui/EditorStyle.h"

namespace amp_ui
{
namespace
{
constexpr int kMargin = 14;
constexpr int kTitleHeight = 22;
constexpr int kLineHeight = 24;
constexpr int kRowHeight = 26;
constexpr int kCcWidth = 64, kRemoveWidth = 74;
constexpr int kButtonWidth = 96, kButtonHeight = 26;

/** The channel list's item IDs: 1 for every channel, then 2 to 17 for channels 1 to 16. */
int channelItemId(int channel)
{
    // IDs begin at 1 because a ComboBox uses 0 for no selection. Channel 10 gets ID 11, and the
    // box's onChange takes the 1 off again.
    return channel == midi::kAnyChannel ? 1 : channel + 1;
}

juce::String nameOf(const MidiControl& midi, const juce::String& targetId)
{
    for (const auto& target : midi.getTargets())
        if (target.id == targetId)
            return target.name;
    // A binding whose target isn't in the list still gets a readable row, under its ID.
    return targetId;
}
} // namespace

// One binding's line in the list. Its texts are set once, in the constructor; a changed binding
// gets a new Row from update.
struct MidiMapDialog::Row : public juce::Component
{
    Row(MidiControl& control, const midi::MidiMap::Binding& binding, juce::Colour text)
    {
        cc.setText("CC " + juce::String(binding.controller), juce::dontSendNotification);
        cc.setComponentID("midi_cc." + binding.target);
        name.setText(nameOf(control, binding.target), juce::dontSendNotification);
        name.setComponentID("midi_name." + binding.target);
        for (auto* label : { &cc, &name })
        {
            label->setColour(juce::Label::textColourId, text);
            label->setFont(makeFont(EditorStyle::kLabelFont + 1.0f));
            addAndMakeVisible(label);
        }
        remove.setComponentID("midi_remove." + binding.target);
        remove.setTitle("Remove " + name.getText());
        // The target is copied into the handler, since binding belongs to a map that is local to
        // update and gone by the time of a click.
        remove.onClick = [&control, target = binding.target] { control.forget(target); };
        addAndMakeVisible(remove);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        cc.setBounds(area.removeFromLeft(kCcWidth));
        // The name is placed last and takes what the two fixed columns leave. The inset makes the
        // button 22 pixels high in a row of 26.
        remove.setBounds(area.removeFromRight(kRemoveWidth).reduced(0, 2));
        name.setBounds(area);
    }

    juce::Label cc, name;
    juce::TextButton remove { "Remove" };
};

MidiMapDialog::MidiMapDialog(MidiControl& midiControl, const AmpTheme& ampTheme,
                             std::function<void()> onClose)
    : midi(midiControl), theme(ampTheme), closeDialog(std::move(onClose))
{
    setComponentID("midi_map");
    setTitle("MIDI map");

    title.setText("MIDI MAP", juce::dontSendNotification);
    title.setFont(makeFont(EditorStyle::kLabelFont + 3.0f, true));
    title.setColour(juce::Label::textColourId, theme.accent);
    addAndMakeVisible(title);

    EditorStyle::styleSectionLabel(channelLabel, "CHANNEL");
    addAndMakeVisible(channelLabel);
    channelBox.addItem("Omni (every channel)", channelItemId(midi::kAnyChannel));
    for (int channel = 1; channel <= midi::kNumChannels; ++channel)
        channelBox.addItem("Channel " + juce::String(channel), channelItemId(channel));
    channelBox.setComponentID("midi_channel");
    channelBox.setTitle("MIDI channel");
    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        // An ID of 0, nothing selected, counts as every channel, like ID 1.
        midi.setChannel(id <= 1 ? midi::kAnyChannel : id - 1);
    };
    addAndMakeVisible(channelBox);

    emptyLabel.setText("No controller drives a control yet: right-click a control and choose "
                       "\"MIDI Learn\", then move a pedal or knob.",
                       juce::dontSendNotification);
    emptyLabel.setColour(juce::Label::textColourId, EditorStyle::kStatusText);
    emptyLabel.setFont(makeFont(EditorStyle::kStatusFont));
    emptyLabel.setJustificationType(juce::Justification::topLeft);
    addChildComponent(emptyLabel);

    // false keeps the viewport from deleting rowHolder, which is a member here.
    viewport.setViewedComponent(&rowHolder, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    learningLabel.setComponentID("midi_learning");
    learningLabel.setColour(juce::Label::textColourId, theme.accent);
    learningLabel.setFont(makeFont(EditorStyle::kStatusFont, true));
    addAndMakeVisible(learningLabel);

    cancelLearnButton.setComponentID("midi_cancel_learn");
    cancelLearnButton.onClick = [this] { midi.cancelLearn(); };
    // Added hidden, like emptyLabel; update decides when to show it.
    addChildComponent(cancelLearnButton);

    closeButton.setComponentID("midi_close");
    closeButton.onClick = [this]
    {
        // This runs inside the button's own click, so the callback must not delete the dialog
        // before it returns.
        if (closeDialog)
            closeDialog();
    };
    addAndMakeVisible(closeButton);

    midi.getBroadcaster().addChangeListener(this);
    // The order matters: setSize runs resized, which gives the viewport its width, and update then
    // lays the first rows out with that width.
    setSize(kWidth, kHeight);
    update();
}

MidiMapDialog::~MidiMapDialog()
{
    midi.getBroadcaster().removeChangeListener(this);
}

void MidiMapDialog::paint(juce::Graphics& g)
{
    // Half a pixel in, the one-pixel outline falls on whole pixels and isn't cut off at the edge.
    const auto area = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(theme.panel);
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(theme.panelOutline);
    g.drawRoundedRectangle(area, 6.0f, 1.0f);
}

// Takes strips off the top and bottom, and the list gets the rest. Of 330 pixels the margins take
// 28, the upper strips 62 and the lower ones 60, which leaves 180: six whole rows of 26 and most
// of a seventh.
void MidiMapDialog::resized()
{
    auto area = getLocalBounds().reduced(kMargin);
    title.setBounds(area.removeFromTop(kTitleHeight));
    area.removeFromTop(6);

    auto channelLine = area.removeFromTop(kLineHeight);
    channelLabel.setBounds(channelLine.removeFromLeft(kCcWidth));
    channelBox.setBounds(channelLine.removeFromLeft(200));
    area.removeFromTop(10);

    auto buttons = area.removeFromBottom(kButtonHeight);
    closeButton.setBounds(buttons.removeFromRight(kButtonWidth));
    buttons.removeFromRight(8);
    cancelLearnButton.setBounds(buttons.removeFromRight(kButtonWidth));
    area.removeFromBottom(6);
    learningLabel.setBounds(area.removeFromBottom(kLineHeight));
    area.removeFromBottom(4);

    viewport.setBounds(area);
    emptyLabel.setBounds(area);
    layOutRows();
}

void MidiMapDialog::layOutRows()
{
    // Room for the scroll bar is kept even while none shows, so Remove never lies under it and
    // rows keep their width as the list grows.
    const int width = viewport.getWidth() - viewport.getScrollBarThickness();
    rowHolder.setSize(width, kRowHeight * static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, kRowHeight * static_cast<int>(i), width, kRowHeight);
}

void MidiMapDialog::update()
{
    // Sent without notification, or onChange would write the channel back to MidiControl on every
    // update.
    channelBox.setSelectedId(channelItemId(midi.getChannel()), juce::dontSendNotification);

    // Comparing first keeps the rows, and with them the scroll position, when just the channel or
    // the armed target has changed.
    if (const auto map = midi.getMap(); map.bindings != shownMap.bindings)
    {
        shownMap = map;
        // Each Row takes itself out of rowHolder as it is deleted, so no old child is left behind.
        rows.clear();
        for (const auto& binding : map.bindings)
        {
            rows.push_back(std::make_unique<Row>(midi, binding, theme.text));
            rowHolder.addAndMakeVisible(*rows.back());
        }
        layOutRows();
    }
    // Outside the test above, so that the hint also appears on the first update when there is
    // nothing to list.
    emptyLabel.setVisible(rows.empty());

    const auto armed = midi.getArmedTarget();
    learningLabel.setText(armed ? "MIDI Learn: move a controller for " + nameOf(midi, *armed)
                                : juce::String(),
                          juce::dontSendNotification);
    cancelLearnButton.setVisible(armed.has_value());
}

// Read from the labels, so it tells what is on show, even if the map has changed since the last
// update.
juce::StringArray MidiMapDialog::rowTexts() const
{
    juce::StringArray texts;
    for (const auto& row : rows)
        texts.add(row->cc.getText() + " " + row->name.getText());
    return texts;
}
} // namespace amp_ui
