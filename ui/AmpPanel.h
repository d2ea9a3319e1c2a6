#pragma once

#include "plugin/tuner/TunerFeed.h"
#include "ui/AmpKnobSpec.h"
#include "ui/AmpTheme.h"
#include "ui/BypassFootswitch.h"
#include "ui/FramedPanel.h"
#include "ui/ParameterControls.h"
#include "ui/TunerView.h"

#include <memory>
#include <vector>

namespace amp_ui
{
/** The amplifier's own front panel: one column per control of its specs, across the frame,
    lists first, then knobs, then buttons, each kind in spec order. In its top corners, above
    the captions, the TUNER button (left) and the BYPASS footswitch (right). While the tuner
    is on, whether by the button or by a pedal, the tuner's view takes the controls' place.
    Message thread only. */
class AmpPanel : public FramedPanel
{
public:
    AmpPanel(Apvts& apvts, TunerFeed& tuner, const AmpTheme& theme, const std::vector<AmpKnobSpec>& specs);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The timer's work: follows the tuner switched on or off elsewhere (a pedal) and
        refreshes its view. */
    void refresh();

    TunerView& getTunerView() noexcept { return tunerView; }

private:
    void showTuner(bool on);

    TunerFeed& tuner;
    const AmpTheme& theme;
    std::vector<std::unique_ptr<ChoiceControl>> choices;
    std::vector<std::unique_ptr<KnobControl>> knobs;
    std::vector<std::unique_ptr<ToggleControl>> toggles;
    ContextMenuControl<juce::TextButton> tunerButton;
    BypassFootswitch footswitch;
    TunerView tunerView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpPanel)
};
} // namespace amp_ui
