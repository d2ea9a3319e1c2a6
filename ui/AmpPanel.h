#pragma once

#include "ui/AmpKnobSpec.h"
#include "ui/AmpTheme.h"
#include "ui/FramedPanel.h"
#include "ui/ParameterControls.h"

#include <memory>
#include <vector>

namespace amp_ui
{
/** The amplifier's own front panel: one column per control of its specs, across the frame,
    lists first, then knobs, then buttons, each kind in spec order. Message thread only. */
class AmpPanel : public FramedPanel
{
public:
    AmpPanel(Apvts& apvts, const AmpTheme& theme, const std::vector<AmpKnobSpec>& specs);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    const AmpTheme& theme;
    std::vector<std::unique_ptr<ChoiceControl>> choices;
    std::vector<std::unique_ptr<KnobControl>> knobs;
    std::vector<std::unique_ptr<ToggleControl>> toggles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpPanel)
};
} // namespace amp_ui
