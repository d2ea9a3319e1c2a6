#pragma once

#include "dsp/cabinet/DualIRLoader.h"
#include "ui/AmpKnobSpec.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/PeakMeter.h"
#include "ui/PresetBar.h"
#include "ui/SlotMenuControl.h"
#include "ui/StockBoxAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace amp_ui
{
class AmpPluginProcessorBase;

/** The plug-in window of every amplifier built on AmpPluginProcessorBase: a header with the
    amplifier's name, the oversampling choices and the B+ SAG meter; a panel with the
    amplifier's own controls, built from its specs; a row of common knobs with input and
    output meters; and a cabinet panel with the two impulse-response slots and their blend.

    Every control is attached to its parameter, so the editor keeps no parameter state of its
    own; a control whose parameter does not exist is shown but attached to nothing. Each
    control has a component ID (its parameter ID, or a name of its own) and an accessible
    title. A 50 ms timer refreshes the cabinet status lines and the meters. WAV files reach a
    slot through its button's file chooser or by being dropped on the slot's half of the
    cabinet panel. Message thread only. */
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

    /** The menu a right-click on a slot's list or button opens: whether the slot's file plays
        at the stock cabinets' level (only while a file plays). */
    juce::PopupMenu slotMenu(Slot slot);

    /** Where the file chooser opens for the slot: the folder of the slot's file, else of the
        last file this editor gave it, else the system's default (an empty File). */
    juce::File browseStartFolder(Slot slot) const;

    /** One WAV file, dropped on the cabinet panel's left (slot A) or right (slot B) half. */
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    /** The width of the B+ SAG meter's fill for a sag reading in dB: empty at 0 dB or above,
        full at 4.5 dB of sag or more. */
    static float sagFillWidth(float sagDb) noexcept;

    /** How long a refused file's message stays in its slot's status line. */
    static constexpr juce::uint32 kRefusalShownMs = 4000;

    static constexpr int kDefaultWidth = 940;
    static constexpr int kDefaultHeight = 560;

private:
    struct KnobControl
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct ToggleControl
    {
        juce::TextButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    struct ChoiceControl
    {
        juce::ComboBox box;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    /** What the editor remembers of a slot between ticks. */
    struct SlotView
    {
        int refusalsSeen = 0;
        std::optional<juce::uint32> refusalShownSince;
        juce::String refusedFile, refusalReason;
        juce::File lastFile; // the last file this editor handed to the slot
    };

    void addKnob(std::vector<std::unique_ptr<KnobControl>>& knobs, const juce::String& paramID,
                 const juce::String& text, juce::Colour colour);
    void addToggle(const AmpKnobSpec& spec);
    void addChoice(const AmpKnobSpec& spec);
    void setUpStockBox(juce::ComboBox& box, Slot slot, const char* paramID, const juce::String& title,
                       std::unique_ptr<StockBoxAttachment>& attachment);
    void setUpChoiceBox(juce::ComboBox& box, const juce::String& paramID, const juce::String& title,
                        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment);
    void setUpToggle(juce::TextButton& button, const juce::String& paramID, const juce::String& text,
                     std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment);

    void layoutHeader();
    void layoutAmpRow(int width);
    void layoutCommonRow(int width);
    void layoutCabinet(int width);

    void paintHeader(juce::Graphics& g) const;
    void paintSagMeter(juce::Graphics& g) const;
    void paintPanels(juce::Graphics& g) const;
    void paintDropTarget(juce::Graphics& g) const;

    void takeFocusWhenShown();
    void browseForWav(Slot slot);
    void loadFileIntoSlot(Slot slot, const juce::File& file);
    void refreshSlot(Slot slot, juce::Label& statusLabel, StockBoxAttachment* stockAttachment,
                     juce::uint32 nowMs);
    std::optional<Slot> dropSlotAt(int x, int y) const;
    juce::Rectangle<int> cabinetPanelBounds() const;
    SlotView& viewOf(Slot slot) noexcept { return slotViews[static_cast<size_t>(slot)]; }
    const SlotView& viewOf(Slot slot) const noexcept { return slotViews[static_cast<size_t>(slot)]; }

    AmpPluginProcessorBase& processorRef;
    juce::String title, subtitle;
    AmpTheme theme;
    AmpLookAndFeel lookAndFeel;

    juce::Label oversamplingLabel;
    juce::ComboBox osFactorBox, osModeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> osFactorAttachment,
        osModeAttachment;

    std::vector<std::unique_ptr<KnobControl>> ampKnobs;
    std::vector<std::unique_ptr<ToggleControl>> ampToggles;
    std::vector<std::unique_ptr<ChoiceControl>> ampChoices;
    std::vector<std::unique_ptr<KnobControl>> globalKnobs;

    SlotMenuControl<juce::ComboBox> irAStockBox, irBStockBox;
    SlotMenuControl<juce::TextButton> loadIrAButton, loadIrBButton;
    juce::Label irAStatusLabel, irBStatusLabel;
    juce::Label blendLabel;
    juce::Slider blendSlider;
    juce::TextButton cabBypassButton, phaseInvButton;

    std::unique_ptr<StockBoxAttachment> irAStockAttachment, irBStockAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> blendAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> cabBypassAttachment,
        phaseInvAttachment;

    std::unique_ptr<juce::FileChooser> fileChooser;

    PeakMeter inputMeter, outputMeter;
    PresetBar presetBar;
    std::array<SlotView, 2> slotViews;
    std::optional<Slot> dropHighlight;
    bool wasShowing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpEditorBase)
};
} // namespace amp_ui
