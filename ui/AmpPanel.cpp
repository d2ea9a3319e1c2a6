#include "ui/AmpPanel.h"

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
constexpr int kKnobTop = 44, kKnobHeight = 134;
constexpr int kChoiceLabelTop = 24, kChoiceLabelHeight = 24;
constexpr int kChoiceTop = 97, kChoiceHeight = 30;
constexpr int kToggleTop = 83, kToggleHeight = 34;
} // namespace

AmpPanel::AmpPanel(Apvts& apvts, const AmpTheme& ampTheme, const std::vector<AmpKnobSpec>& specs)
    : theme(ampTheme)
{
    setComponentID("amp_panel");
    for (const auto& spec : specs)
    {
        if (spec.isToggle)
        {
            auto toggle = std::make_unique<ToggleControl>();
            setUpToggle(*this, apvts, *toggle, spec.paramID, spec.label);
            toggles.push_back(std::move(toggle));
        }
        else if (spec.isChoice)
            choices.push_back(makeChoice(*this, apvts, spec.paramID, spec.label, theme.text));
        else
            knobs.push_back(makeKnob(*this, apvts, spec.paramID, spec.label, theme.text));
    }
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
    const int col = row.getWidth() / std::max(1, count);
    int k = 0;
    const auto nextColumn
        = [&] { return juce::Rectangle<int>(row.getX() + col * k++, frame.getY(), col, 0); };

    // A list or a button keeps to its widest, centred in its column.
    const auto centred = [](juce::Rectangle<int> column, int widest, int top, int height)
    {
        const int inner = std::max(0, column.getWidth() - 2 * kBoxMargin);
        const int width = std::min(inner, widest);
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
}
} // namespace amp_ui
