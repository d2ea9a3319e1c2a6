#pragma once

#include "ui/AmpEditorBase.h"

namespace amp_ui
{
/** The clean amplifier's editor: the common editor with the amp's colours, its title and
    subtitle, and the captions of its six knobs. */
class CleanAmpEditor final : public AmpEditorBase
{
public:
    explicit CleanAmpEditor(AmpPluginProcessorBase& ampProcessor);

    static const AmpTheme& theme();
    static const juce::String& title();
    static const juce::String& subtitle();

    /** The amp's knobs, left to right: volume, treble, bass, reverb, tremolo speed and
        intensity. */
    static const std::vector<AmpKnobSpec>& knobSpecs();
};
} // namespace amp_ui
