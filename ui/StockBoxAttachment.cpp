#include "ui/StockBoxAttachment.h"

namespace amp_ui
{
StockBoxAttachment::StockBoxAttachment(juce::RangedAudioParameter& parameter, juce::ComboBox& comboBox,
                                       amp_dsp::DualIRLoader& irLoader, amp_dsp::DualIRLoader::Slot irSlot)
    : box(comboBox),
      loader(irLoader),
      slot(irSlot),
      attachment(parameter, [this](float index) { parameterChanged(index); })
{
    // The list never notifies of a change it is given, so that whatever it tells comes
    // from the user.
    box.onChange = [this] { chosen(); };
    attachment.sendInitialUpdate();
    refresh();
}

StockBoxAttachment::~StockBoxAttachment()
{
    box.onChange = nullptr;
}

int StockBoxAttachment::shownId() const
{
    return loader.getIRPath(slot).isNotEmpty() || parameterIndex < 0 ? 0 : parameterIndex + 1;
}

void StockBoxAttachment::parameterChanged(float index)
{
    // A new cabinet replaces a file the slot plays (the processor asks for it); the same
    // one leaves the file, and the list as it is.
    const int newIndex = juce::roundToInt(index);
    const bool changed = newIndex != parameterIndex;
    parameterIndex = newIndex;
    if (changed)
        box.setSelectedId(newIndex + 1, juce::dontSendNotification);
    else
        refresh();
}

void StockBoxAttachment::refresh()
{
    if (!box.isPopupActive() && box.getSelectedId() != shownId())
        box.setSelectedId(shownId(), juce::dontSendNotification);
}

void StockBoxAttachment::chosen()
{
    const int index = box.getSelectedId() - 1;
    if (index < 0)
        return;

    if (index != parameterIndex)
        attachment.setValueAsCompleteGesture(static_cast<float>(index));
    else if (loader.getIRPath(slot).isNotEmpty())
        loader.selectStock(slot, index); // no parameter changes: the loader is asked itself
}
} // namespace amp_ui
