#pragma once

#include "ui/AmpTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{
/** The editor's look: LookAndFeel_V4 with the amplifier's colours, and knobs drawn as
    amplifier knobs (a track, a value arc in the accent colour, a shaded cap and a pointer). */
class AmpLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit AmpLookAndFeel(const AmpTheme& theme);
    ~AmpLookAndFeel() override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    const AmpTheme theme;
};
} // namespace amp_ui
