#include "ui/CabinetSlotView.h"

#include "plugin/parameters/ParameterIDs.h"
#include "ui/EditorStyle.h"
#include "ui/ParameterControls.h"

#include <cmath>

namespace amp_ui
{
namespace
{
constexpr int kControlWidth = 190, kControlHeight = 26;
constexpr int kButtonTop = 32;
constexpr int kStatusTop = 62, kStatusHeight = 20;

/** A gain as the status line shows it: "-9.6 dB" with a true minus sign, "+3.0 dB". */
juce::String formatLevel(float db)
{
    const float tenths = std::round(db * 10.0f) / 10.0f;
    const auto magnitude = juce::String(std::abs(tenths), 1);
    if (tenths < 0.0f)
        return juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + magnitude + " dB";
    return (tenths > 0.0f ? "+" : "") + magnitude + " dB";
}

/** before + name + after, with the name shortened in its middle as far as needed to fit the
    label, so that what follows it (a rate, a reason) is never cut off. */
juce::String fitToLabel(const juce::Label& label, const juce::String& before, const juce::String& name,
                        const juce::String& after)
{
    const auto font = label.getFont();
    const auto width
        = static_cast<float>(label.getBorderSize().subtractedFrom(label.getLocalBounds()).getWidth());
    constexpr int kShortestName = 8;

    auto text = before + name + after;
    for (int keep = name.length() - 1; keep >= kShortestName && font.getStringWidthFloat(text) > width;
         --keep)
        text = before + name.substring(0, keep - keep / 2) + "..." + name.substring(name.length() - keep / 2)
            + after;
    return text;
}
} // namespace

CabinetSlotView::CabinetSlotView(juce::AudioProcessorValueTreeState& apvts, amp_dsp::DualIRLoader& irLoader,
                                 Slot irSlot)
    : loader(irLoader), slot(irSlot)
{
    const bool a = slot == Slot::A;
    const juce::String letter = a ? "A" : "B";
    const auto* stockID = a ? ParameterIDs::irAStock : ParameterIDs::irBStock;
    setComponentID(a ? "slot_a" : "slot_b");
    setInterceptsMouseClicks(false, true);

    // The items are the parameter's choices, which are the loader's own stock cabinets.
    auto* parameter = apvts.getParameter(stockID);
    addChoicesOf(stockBox, parameter);
    stockBox.setComponentID(stockID);
    stockBox.setTitle("IR " + letter + " stock cabinet");
    stockBox.setTextWhenNothingSelected("(WAV file)");
    addAndMakeVisible(stockBox);
    if (parameter != nullptr)
        stockAttachment = std::make_unique<StockBoxAttachment>(*parameter, stockBox, loader, slot);

    loadButton.setButtonText("Load IR " + letter + " WAV...");
    loadButton.setComponentID(a ? "load_ir_a" : "load_ir_b");
    loadButton.setTitle(loadButton.getButtonText());
    loadButton.onClick = [this]
    {
        if (onBrowse)
            onBrowse();
    };
    addAndMakeVisible(loadButton);

    // A right-click on the list or the button opens the slot's menu beside it (the list's
    // with its MIDI items, once the editor's learn menu has taken it up).
    stockBox.ownItems = [this] { return menu(); };
    loadButton.ownItems = [this] { return menu(); };

    statusLabel.setColour(juce::Label::textColourId, EditorStyle::kStatusText);
    statusLabel.setFont(makeFont(EditorStyle::kStatusFont));
    statusLabel.setComponentID(a ? "ir_a_status" : "ir_b_status");
    statusLabel.setJustificationType(a ? juce::Justification::centredLeft
                                       : juce::Justification::centredRight);
    addAndMakeVisible(statusLabel);

    // A refusal made before the view opened is not news.
    refusalsSeen = loader.getLastRefusal(slot).count;
}

CabinetSlotView::~CabinetSlotView() = default;

void CabinetSlotView::resized()
{
    // The status line reaches as far as the controls between the slots, so that a file's
    // name and what is said of it fit.
    const int controlX = slot == Slot::A ? 0 : getWidth() - kControlWidth;
    stockBox.setBounds(controlX, 0, kControlWidth, kControlHeight);
    loadButton.setBounds(controlX, kButtonTop, kControlWidth, kControlHeight);
    statusLabel.setBounds(0, kStatusTop, getWidth(), kStatusHeight);
}

void CabinetSlotView::refresh(juce::uint32 nowMs)
{
    const juce::String prefix = slot == Slot::A ? "IR A: " : "IR B: ";

    // A refused file is named, with the reason, for a while; then the line shows again what
    // the slot plays.
    const auto refusal = loader.getLastRefusal(slot);
    if (refusal.count != refusalsSeen)
    {
        refusalsSeen = refusal.count;
        refusedFile = refusal.fileName;
        refusalReason = refusal.reason;
        refusalShownSince = nowMs;
    }
    if (refusalShownSince.has_value() && nowMs - *refusalShownSince >= kRefusalShownMs)
        refusalShownSince.reset();

    if (refusalShownSince.has_value())
    {
        statusLabel.setText(
            fitToLabel(statusLabel, prefix + "could not load ", refusedFile, ": " + refusalReason),
            juce::dontSendNotification);
        statusLabel.setColour(juce::Label::textColourId, EditorStyle::kProblemText);
    }
    else
    {
        const auto status = loader.getSlotStatus(slot);
        juce::String after;
        if (status.loading)
            after = " (loading...)";
        else if (status.sampleRate > 0 && status.levelMatched)
            after << " (" << status.sampleRate << " Hz, level " << formatLevel(status.levelDb) << ")";
        else if (status.sampleRate > 0)
            after << " (" << status.sampleRate << " Hz)";
        statusLabel.setText(fitToLabel(statusLabel, prefix, status.name, after), juce::dontSendNotification);
        statusLabel.setColour(juce::Label::textColourId, EditorStyle::kStatusText);
    }

    if (stockAttachment != nullptr)
        stockAttachment->refresh();
}

juce::PopupMenu CabinetSlotView::menu()
{
    const bool matched = loader.getLevelMatch(slot);

    juce::PopupMenu slotMenu;
    juce::PopupMenu::Item item("Match the WAV file's level to the stock cabinets");
    item.setTicked(matched);
    item.setEnabled(loader.getIRPath(slot).isNotEmpty());
    item.setAction(
        [safeThis = juce::Component::SafePointer<CabinetSlotView>(this), matched]
        {
            if (safeThis != nullptr)
                safeThis->loader.setLevelMatch(safeThis->slot, !matched);
        });
    slotMenu.addItem(std::move(item));
    return slotMenu;
}

void CabinetSlotView::loadFile(const juce::File& file)
{
    lastFile = file;
    loader.loadFile(slot, file);
}

juce::File CabinetSlotView::browseStartFolder() const
{
    const auto path = loader.getIRPath(slot);
    juce::File folder;
    if (juce::File::isAbsolutePath(path))
        folder = juce::File(path).getParentDirectory();
    else if (lastFile != juce::File())
        folder = lastFile.getParentDirectory();

    return folder.isDirectory() ? folder : juce::File();
}
} // namespace amp_ui
