#pragma once

#include "dsp/cabinet/DualIRLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace amp_ui
{
/** Binds a cabinet slot's stock list to the slot's stock parameter.

    The list shows the parameter's cabinet, or no cabinet ("(WAV file)") while the slot
    plays a file, so that every stock cabinet, the parameter's own included, is one choice
    away. Only a choice the user makes in the list acts: a different cabinet goes through
    the parameter (as one gesture), the parameter's own cabinet is asked of the loader. A
    change of the parameter only moves the list, so that a notification that changes
    nothing never replaces a file the slot plays. Message thread. */
class StockBoxAttachment
{
public:
    StockBoxAttachment(juce::RangedAudioParameter& parameter, juce::ComboBox& box,
                       amp_dsp::DualIRLoader& loader, amp_dsp::DualIRLoader::Slot slot);
    ~StockBoxAttachment();

    /** Shows what the slot plays now; the editor's timer calls it. */
    void refresh();

private:
    void parameterChanged(float index);
    void chosen();
    int shownId() const;

    juce::ComboBox& box;
    amp_dsp::DualIRLoader& loader;
    const amp_dsp::DualIRLoader::Slot slot;
    int parameterIndex = -1;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE(StockBoxAttachment)
};
} // namespace amp_ui
