#pragma once

#include "dsp/tuner/TunerReading.h"
#include "plugin/tuner/TunerAnalysisThread.h"
#include "plugin/tuner/TunerFeed.h"
#include "ui/AmpTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{
/** The tuner as the amp panel shows it in place of its knobs: the nearest note with its
    octave, a needle over a scale of -50 to +50 cents (green within kInTuneCents), the
    deviation in cents and the frequency in Hz, the reference pitch A4 (430 to 450 Hz) and
    "Mute while tuning". The reference and the mute are the processor's TunerFeed's, set
    straight into it.

    It runs its TunerAnalysisThread only while shown (setShown), so that a hidden tuner costs
    nothing; refresh() takes the thread's latest reading. Component ID "tuner_view"; the
    reference control "tuner_reference", the mute "tuner_mute". Message thread only. */
class TunerView : public juce::Component
{
public:
    TunerView(TunerFeed& feed, const AmpTheme& theme);
    ~TunerView() override;

    /** Shows the view and starts the analysis, or stops it and hides the view. */
    void setShown(bool shouldShow);
    bool isShown() const noexcept { return shown; }

    /** Takes the latest reading and the feed's settings, repainting what changed. */
    void refresh();

    /** The reading shown now. */
    const amp_dsp::tuner::TunerReading& getShownReading() const noexcept { return reading; }

    /** The texts shown for a reading: "E2", "+4.0 cents", "82.41 Hz"; "-" and empty ones
        for no note. */
    static juce::String noteText(const amp_dsp::tuner::TunerReading& reading);
    static juce::String centsText(const amp_dsp::tuner::TunerReading& reading);
    static juce::String hzText(const amp_dsp::tuner::TunerReading& reading);

    /** In tune: within this many cents either way. */
    static constexpr double kInTuneCents = 2.0;

    /** Where the needle stands for a deviation, across the scale's width (clamped to ±50). */
    juce::Point<float> needleTip(double cents) const;

    TunerAnalysisThread& getAnalysis() noexcept { return analysis; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<float> scaleArea() const;
    juce::Colour readingColour() const;

    TunerFeed& feed;
    const AmpTheme& theme;
    TunerAnalysisThread analysis;
    amp_dsp::tuner::TunerReading reading;
    bool shown = false;

    /** The reference's slider, whose buttons have titles of their own (the slider makes them
        anew whenever its look changes). */
    class ReferenceSlider : public juce::Slider
    {
    public:
        void lookAndFeelChanged() override;
    };

    juce::Label referenceLabel;
    ReferenceSlider reference;
    juce::ToggleButton mute;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerView)
};
} // namespace amp_ui
