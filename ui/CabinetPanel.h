#pragma once

#include "dsp/cabinet/DualIRLoader.h"
#include "ui/AmpTheme.h"
#include "ui/CabinetSlotView.h"
#include "ui/FramedPanel.h"
#include "ui/ParameterControls.h"

#include <memory>
#include <optional>

namespace amp_ui
{
/** The cabinet panel: slot A's view at its left, slot B's at its right, and between them the
    A/B blend, CAB BYPASS and PHASE INV B. A WAV file reaches a slot through its button's file
    chooser or by being dropped on the slot's half of the panel (the editor passes drops on).
    Message thread only. */
class CabinetPanel : public FramedPanel
{
public:
    using Slot = amp_dsp::DualIRLoader::Slot;

    CabinetPanel(Apvts& apvts, amp_dsp::DualIRLoader& loader, const AmpTheme& theme);
    ~CabinetPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The timer's work: both slots' status lines and lists. */
    void refresh(juce::uint32 nowMs);

    CabinetSlotView& getSlotView(Slot slot) noexcept { return slot == Slot::A ? slotA : slotB; }
    const CabinetSlotView& getSlotView(Slot slot) const noexcept { return slot == Slot::A ? slotA : slotB; }

    /** The slot whose half of the frame holds a point of the panel's, if any. */
    std::optional<Slot> dropSlotAt(juce::Point<int> point) const;

    /** Marks a slot's half as the target of a file being dragged (nothing: no mark). */
    void showDropTarget(std::optional<Slot> slot);

private:
    void browseForWav(Slot slot);

    const AmpTheme& theme;
    std::unique_ptr<juce::FileChooser> fileChooser; // the open WAV chooser, one for both slots
    CabinetSlotView slotA, slotB;
    juce::Label blendLabel;
    ContextMenuControl<juce::Slider> blendSlider;
    std::unique_ptr<Apvts::SliderAttachment> blendAttachment;
    ToggleControl cabBypass, phaseInvert;
    std::optional<Slot> dropHighlight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CabinetPanel)
};
} // namespace amp_ui
