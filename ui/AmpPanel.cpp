/*
 * Builds a control for each spec, sets them side by side in equal columns, and can show a tuner
 * view in their place. The constructor sorts the specs into three lists, and resized() hands out
 * columns list by list: choices, knobs, then toggles, each in the order of the specs. showTuner()
 * swaps the controls and the view by visibility alone. refresh(), run from the editor's timer,
 * compares the tuner feed with the view and calls showTuner() where they differ.
 */
#include "ui/AmpPanel.h"

#include "ui/MidiLearnMenu.h"

#include <algorithm>

namespace amp_ui
{
namespace
{
constexpr float kCorner = 10.0f, kOutline = 2.0f;

// Across the frame, inside a margin; within its column a knob keeps a margin of its own, a
// list or a button a wider one.
constexpr int kRowMargin = 12;
constexpr int kKnobMargin = 6, kBoxMargin = 8;
constexpr int kChoiceWidest = 126, kToggleWidest = 116;

// From the frame's top.
constexpr int kKnobLabelTop = 22, kKnobLabelHeight = 22;
// The knob starts where its caption ends (22 + 22) and reaches down to 178, inside the 198 the
// editor gives the frame.
constexpr int kKnobTop = 44, kKnobHeight = 134;
constexpr int kChoiceLabelTop = 24, kChoiceLabelHeight = 24;
constexpr int kChoiceTop = 97, kChoiceHeight = 30;
constexpr int kToggleTop = 83, kToggleHeight = 34;

// In the frame's top corners, above the captions; the tuner's view below them.
constexpr int kCornerInset = 12, kCornerTop = 4;
// With kCornerTop the button ends at 22, just where the knob captions begin.
constexpr int kTunerButtonWidth = 64, kTunerButtonHeight = 18;
constexpr int kTunerViewTop = 28, kTunerViewBottomMargin = 6;
} // namespace

AmpPanel::AmpPanel(Apvts& apvts, TunerFeed& tunerFeed, const AmpTheme& ampTheme,
                   const std::vector<AmpKnobSpec>& specs)
    : tuner(tunerFeed), theme(ampTheme), footswitch(apvts), tunerView(tunerFeed, ampTheme)
{
    setComponentID("amp_panel");
    for (const auto& spec : specs)
    {
        if (spec.isToggle)
        {
            // Held by pointer, so that the control keeps its address when the vector grows: the
            // panel and the attachment are set up on this very object.
            auto toggle = std::make_unique<ToggleControl>();
            setUpToggle(*this, apvts, *toggle, spec.paramID, spec.label);
            toggles.push_back(std::move(toggle));
        }
        else if (spec.isChoice)
            choices.push_back(makeChoice(*this, apvts, spec.paramID, spec.label, theme.text));
        else
            knobs.push_back(makeKnob(*this, apvts, spec.paramID, spec.label, theme.text));
    }

    tunerButton.setButtonText("TUNER");
    tunerButton.setComponentID("tuner_button");
    tunerButton.setTitle("Tuner");
    tunerButton.getProperties().set(MidiLearnMenu::kTargetProperty, MidiControl::kTunerSwitch);
    tunerButton.setClickingTogglesState(true);
    // JUCE flips the toggle state before it calls onClick, so this reads the new state.
    tunerButton.onClick = [this] { showTuner(tunerButton.getToggleState()); };
    addAndMakeVisible(tunerButton);
    addAndMakeVisible(footswitch);
    // Added without being made visible: the panel starts with its controls showing.
    addChildComponent(tunerView);
}

void AmpPanel::showTuner(bool on)
{
    // A notification would run onClick, which calls back into this method. After a click the state
    // already matches; the call matters when refresh() follows the feed.
    tunerButton.setToggleState(on, juce::dontSendNotification);
    for (auto& choice : choices)
    {
        choice->label.setVisible(!on);
        choice->choice.box.setVisible(!on);
    }
    for (auto& knob : knobs)
    {
        knob->label.setVisible(!on);
        knob->slider.setVisible(!on);
    }
    for (auto& toggle : toggles)
        toggle->button.setVisible(!on);
    tunerView.setShown(on);
}

void AmpPanel::refresh()
{
    // Catches a tuner switched by something other than the button, and leaves the visibility alone
    // while both agree.
    if (tuner.isOn() != tunerView.isShown())
        showTuner(tuner.isOn());
    tunerView.refresh();
}

void AmpPanel::paint(juce::Graphics& g)
{
    paintFrame(g, theme.panel, theme.panelOutline, kCorner, kOutline);
}

void AmpPanel::resized()
{
    const auto frame = getFrame();
    const auto row = frame.reduced(kRowMargin, 0);
    const int count = static_cast<int>(choices.size() + knobs.size() + toggles.size());
    // A frame 908 wide leaves a row of 884, so seven controls get 126 each and 2 pixels stay free
    // at the right. The max() avoids a division by zero when there are no specs.
    const int col = row.getWidth() / std::max(1, count);
    int k = 0;
    // Each call uses up a column, so call it once per control. The height is 0 because only the
    // position and width are read.
    const auto nextColumn
        = [&] { return juce::Rectangle<int>(row.getX() + col * k++, frame.getY(), col, 0); };

    // A list or a button keeps to its widest, centred in its column.
    const auto centred = [](juce::Rectangle<int> column, int widest, int top, int height)
    {
        const int inner = std::max(0, column.getWidth() - 2 * kBoxMargin);
        const int width = std::min(inner, widest);
        // In a column of 176 the inner width is 160; a list takes 126 of it and starts at 8 + 17 =
        // 25, leaving 25 on the other side too.
        return juce::Rectangle<int>(column.getX() + kBoxMargin + (inner - width) / 2, column.getY() + top,
                                    width, height);
    };

    for (auto& choice : choices)
    {
        const auto column = nextColumn();
        const int inner = std::max(0, col - 2 * kBoxMargin);
        choice->label.setBounds(column.getX() + kBoxMargin, column.getY() + kChoiceLabelTop, inner,
                                kChoiceLabelHeight);
        choice->choice.box.setBounds(centred(column, kChoiceWidest, kChoiceTop, kChoiceHeight));
    }

    for (auto& knob : knobs)
    {
        const auto column = nextColumn();
        const int x = column.getX() + kKnobMargin, w = std::max(0, col - 2 * kKnobMargin);
        knob->label.setBounds(x, column.getY() + kKnobLabelTop, w, kKnobLabelHeight);
        knob->slider.setBounds(x, column.getY() + kKnobTop, w, kKnobHeight);
    }

    for (auto& toggle : toggles)
        toggle->button.setBounds(centred(nextColumn(), kToggleWidest, kToggleTop, kToggleHeight));

    const int cornerY = frame.getY() + kCornerTop;
    tunerButton.setBounds(frame.getX() + kCornerInset, cornerY, kTunerButtonWidth, kTunerButtonHeight);
    footswitch.setBounds(frame.getRight() - kCornerInset - BypassFootswitch::kWidth, cornerY,
                         BypassFootswitch::kWidth, BypassFootswitch::kHeight);
    // Laid out even while hidden, so showTuner() needs no new layout.
    tunerView.setBounds(
        frame.withTrimmedTop(kTunerViewTop).withTrimmedBottom(kTunerViewBottomMargin).reduced(kRowMargin, 0));
}
} // namespace amp_ui
