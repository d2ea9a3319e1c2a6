#pragma once

#include "ui/AmpTheme.h"
#include "ui/ParameterControls.h"
#include "ui/PresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace amp_ui
{
/** The editor's header band: the pilot light, the amplifier's title and subtitle, the preset
    bar, the B+ SAG meter and the oversampling factor and filter, left to right. Its places
    are fixed from its left edge. Message thread only. */
class HeaderPanel : public juce::Component
{
public:
    HeaderPanel(Apvts& apvts, PresetManager& presets, const AmpTheme& theme, const juce::String& title,
                const juce::String& subtitle);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The timer's work: the preset bar, and the meter showing a sag reading in dB. */
    void refresh(float sagDb, juce::uint32 nowMs);

    PresetBar& getPresetBar() noexcept { return presetBar; }

    /** The width of the B+ SAG meter's fill for a sag reading in dB: empty at 0 dB or above,
        full at 4.5 dB of sag or more. */
    static float sagFillWidth(float sagDb) noexcept;

    static constexpr int kHeight = 64;

private:
    void paintSagMeter(juce::Graphics& g) const;

    const AmpTheme& theme;
    const juce::String title, subtitle;

    juce::Label oversamplingLabel;
    ChoiceBox osFactor, osMode;
    PresetBar presetBar;
    float shownSagDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderPanel)
};
} // namespace amp_ui
