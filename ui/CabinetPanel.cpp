/*
 * Builds and lays out the cabinet controls, paints their frame and routes WAV files to one of two
 * slot views. A slot's load button calls back into the panel, which opens an asynchronous file
 * dialog and hands the chosen file to that slot's view. For drags, dropSlotAt turns a position
 * into a slot, and showDropTarget keeps the slot whose half paint then marks. Layout, painting and
 * drop positions are all measured from getFrame(), so they have to change together.
 */
#include "ui/CabinetPanel.h"

#include "plugin/parameters/ParameterIDs.h"
#include "ui/EditorStyle.h"

namespace amp_ui
{
namespace
{
namespace ids = ParameterIDs;

const juce::Colour kOutline { 0xFF353C48 };
constexpr float kCorner = 8.0f, kOutlineThickness = 1.0f;

const juce::Colour kHeadingText { 0xFFCFD8E3 };
constexpr float kHeadingFont = 12.0f;
const juce::Rectangle<int> kHeadingArea { 14, 8, 520, 18 }; // from the frame's top left

// The slots keep this far from the frame's sides; their tops and the centre's rows from
// the frame's top.
constexpr int kSlotMargin = 14, kSlotTop = 30;
constexpr int kBlendWidth = 280, kBlendLabelTop = 28, kBlendLabelHeight = 16;
constexpr int kBlendTop = 44, kBlendHeight = 38;
constexpr int kBlendValueBoxWidth = 64, kBlendValueBoxHeight = 18;
constexpr int kToggleWidth = 122, kToggleHeight = 26, kToggleTop = 86, kToggleGap = 16;

constexpr float kDropFillAlpha = 0.14f, kDropOutline = 2.0f;
} // namespace

CabinetPanel::CabinetPanel(Apvts& apvts, amp_dsp::DualIRLoader& loader, const AmpTheme& ampTheme)
    : theme(ampTheme), slotA(apvts, loader, Slot::A), slotB(apvts, loader, Slot::B)
{
    setComponentID("cabinet_panel");

    setUpToggle(*this, apvts, cabBypass, ids::cabBypass, "CAB BYPASS");
    setUpToggle(*this, apvts, phaseInvert, ids::irPhaseInvert, "PHASE INV B");

    for (const auto slot : { Slot::A, Slot::B })
    {
        // The callback holds a bare this: the slot view is a member of the panel, so it cannot
        // outlive it.
        getSlotView(slot).onBrowse = [this, slot] { browseForWav(slot); };
        addAndMakeVisible(getSlotView(slot));
    }

    EditorStyle::styleSectionLabel(blendLabel, "IR BLEND (A <-> B)");
    blendLabel.setJustificationType(juce::Justification::centred);
    blendLabel.setComponentID("blend_label");
    addAndMakeVisible(blendLabel);

    blendSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    blendSlider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kBlendValueBoxWidth, kBlendValueBoxHeight);
    blendSlider.setComponentID(ids::irBlend);
    // Read back from the label, so the label has to be set up first.
    blendSlider.setTitle(blendLabel.getText());
    addAndMakeVisible(blendSlider);
    if (auto* blend = apvts.getParameter(ids::irBlend))
    {
        blendAttachment = std::make_unique<Apvts::SliderAttachment>(apvts, ids::irBlend, blendSlider);
        // getDefaultValue() is normalised to 0..1 while the slider works in the parameter's own
        // units, hence the conversion.
        blendSlider.setDoubleClickReturnValue(true, blend->convertFrom0to1(blend->getDefaultValue()));
    }
}

CabinetPanel::~CabinetPanel() = default;

void CabinetPanel::resized()
{
    const auto frame = getFrame();
    const int top = frame.getY();
    // Slots and centre column end on the same line: 30 + 82 = 112 for the slots, 86 + 26 = 112 for
    // the two buttons. Nothing here prevents overlap in a narrow frame: each side needs 14 + 300
    // for its slot and 140 for half the blend, so the frame has to be at least 908 wide.
    slotA.setBounds(frame.getX() + kSlotMargin, top + kSlotTop, CabinetSlotView::kWidth,
                    CabinetSlotView::kHeight);
    slotB.setBounds(frame.getRight() - kSlotMargin - CabinetSlotView::kWidth, top + kSlotTop,
                    CabinetSlotView::kWidth, CabinetSlotView::kHeight);

    // The blend and the two buttons are centred between the slots.
    const int centre = frame.getX() + frame.getWidth() / 2;
    blendLabel.setBounds(centre - kBlendWidth / 2, top + kBlendLabelTop, kBlendWidth, kBlendLabelHeight);
    blendSlider.setBounds(centre - kBlendWidth / 2, top + kBlendTop, kBlendWidth, kBlendHeight);
    cabBypass.button.setBounds(centre - kToggleGap / 2 - kToggleWidth, top + kToggleTop, kToggleWidth,
                               kToggleHeight);
    phaseInvert.button.setBounds(centre + kToggleGap / 2, top + kToggleTop, kToggleWidth, kToggleHeight);
}

void CabinetPanel::paint(juce::Graphics& g)
{
    paintFrame(g, theme.cabinetPanel, kOutline, kCorner, kOutlineThickness);

    g.setColour(kHeadingText);
    g.setFont(makeFont(kHeadingFont, true));
    g.drawText("CABINET & DUAL-IR CONVOLUTION LOADER (ZERO-LATENCY / LOCK-FREE)",
               (kHeadingArea + getFrame().getPosition()).toFloat(), juce::Justification::centredLeft, true);

    if (dropHighlight.has_value())
    {
        auto half = getFrame().toFloat();
        // removeFromLeft and removeFromRight return the strip they cut off, which then replaces
        // the whole frame in half. The mark belongs to the panel's own painting, so the child
        // controls are drawn on top of it.
        half = *dropHighlight == Slot::A ? half.removeFromLeft(half.getWidth() * 0.5f)
                                         : half.removeFromRight(half.getWidth() * 0.5f);
        g.setColour(theme.accent.withAlpha(kDropFillAlpha));
        g.fillRoundedRectangle(half, kCorner);
        g.setColour(theme.accent);
        // Moved in by half of the 2 px stroke, so that the outline stays inside the slot's half.
        g.drawRoundedRectangle(half.reduced(1.0f), kCorner, kDropOutline);
    }
}

void CabinetPanel::refresh(juce::uint32 nowMs)
{
    slotA.refresh(nowMs);
    slotB.refresh(nowMs);
}

std::optional<CabinetPanel::Slot> CabinetPanel::dropSlotAt(juce::Point<int> point) const
{
    const auto frame = getFrame();
    if (!frame.contains(point))
        return std::nullopt;
    // The halves meet without a gap, so a point over the blend controls also belongs to a slot.
    // With a frame at x = 10 and 900 wide, 459 gives A and 460 gives B.
    return point.x < frame.getX() + frame.getWidth() / 2 ? Slot::A : Slot::B;
}

void CabinetPanel::showDropTarget(std::optional<Slot> slot)
{
    // Repeated calls with the same slot, as while a drag moves within one half, cost no repaint.
    if (slot != dropHighlight)
    {
        dropHighlight = slot;
        repaint();
    }
}

void CabinetPanel::browseForWav(Slot slot)
{
    // A chooser still open from an earlier click goes.
    fileChooser = std::make_unique<juce::FileChooser>(
        "Select Cabinet Impulse Response (WAV)", getSlotView(slot).browseStartFolder(), "*.wav;*.WAV", true);
    // launchAsync returns at once, so the chooser has to live on in the member until the dialog is
    // done. The panel may be deleted in the meantime, which is why the callback holds a
    // SafePointer and checks it before touching the slot view.
    fileChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safeThis = juce::Component::SafePointer<CabinetPanel>(this), slot](const juce::FileChooser& chooser)
        {
            // A cancelled dialog gives an empty result; a folder is no file.
            const auto file = chooser.getResult();
            if (safeThis != nullptr && file.existsAsFile())
                safeThis->getSlotView(slot).loadFile(file);
        });
}
} // namespace amp_ui
