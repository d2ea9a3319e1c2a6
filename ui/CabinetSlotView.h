#pragma once

#include "dsp/cabinet/DualIRLoader.h"
#include "ui/ContextMenuControl.h"
#include "ui/StockBoxAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace amp_ui
{
/** One cabinet slot, A or B: its stock cabinet list, the button that loads a WAV file and
    the status line under them, which names what the slot plays, at what rate its source was
    recorded and at what level a file plays, or for a while why a file was refused. A
    right-click on the list or the button opens the slot's menu. Slot B's view is slot A's mirrored:
    its list and button keep to its right edge and its line is right-aligned. Message thread
    only. */
class CabinetSlotView : public juce::Component
{
public:
    using Slot = amp_dsp::DualIRLoader::Slot;

    CabinetSlotView(juce::AudioProcessorValueTreeState& apvts, amp_dsp::DualIRLoader& loader, Slot slot);
    ~CabinetSlotView() override;

    void resized() override;

    /** The timer's work: the status line and the list, as the slot is now. */
    void refresh(juce::uint32 nowMs);

    /** Hands a file to the loader for this slot (it is read in the background). */
    void loadFile(const juce::File& file);

    /** Where a file chooser opens: the folder of the slot's file, else of the last file
        this view gave it, else the system's default (an empty File). */
    juce::File browseStartFolder() const;

    /** Called when the load button is clicked. */
    std::function<void()> onBrowse;

    /** The menu a right-click on the list or the button opens: whether the slot's file plays
        at the stock cabinets' level (only while a file plays). */
    juce::PopupMenu menu();

    /** How long a refused file's message stays in the status line. */
    static constexpr juce::uint32 kRefusalShownMs = 4000;

    /** The view's size, its list and button above its status line. */
    static constexpr int kWidth = 300, kHeight = 82;

private:
    amp_dsp::DualIRLoader& loader;
    const Slot slot;

    ContextMenuControl<juce::ComboBox> stockBox;
    ContextMenuControl<juce::TextButton> loadButton;
    juce::Label statusLabel;
    std::unique_ptr<StockBoxAttachment> stockAttachment;

    int refusalsSeen = 0;
    std::optional<juce::uint32> refusalShownSince;
    juce::String refusedFile, refusalReason;
    juce::File lastFile; // the last file this view handed to the slot

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CabinetSlotView)
};
} // namespace amp_ui
