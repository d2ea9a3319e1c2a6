#pragma once

#include <juce_dsp/juce_dsp.h>

namespace amp_ui
{
/** The chain's last stage: a fixed 12 Hz high-pass against DC, the user's high-pass and
    low-pass (second-order Butterworth, cutoffs gliding geometrically over 20 ms), and the
    output level with a 15 ms ramp. No sample leaves it that is not a finite number. */
class PostStage
{
public:
    PostStage();

    /** Post high-pass cutoff, clamped to [40, 200] Hz; glides there over 20 ms. */
    void setHighPassHz(float hz) noexcept;

    /** Post low-pass cutoff, clamped to [3000, 18000] Hz; glides there over 20 ms. */
    void setLowPassHz(float hz) noexcept;

    /** Output level, clamped to [-24, 24] dB; ramps there over 15 ms. */
    void setOutputLevelDb(float db) noexcept;

    /** Takes the rate (1000 Hz or less counts as 48000) and channel count, sets cutoffs and
        gain to their targets without a glide and clears the filters. */
    void prepare(const juce::dsp::ProcessSpec& spec);

    /** Clears the filters; cutoff glides and the output gain are left as they are. */
    void reset() noexcept;

    /** Filters and scales in place, in sub-blocks of at most kSubBlockSize samples; the
        block may have no more channels than were prepared. */
    void process(juce::dsp::AudioBlock<float>& block) noexcept;

    float getHighPassHz() const noexcept { return highPassHz; }
    float getLowPassHz() const noexcept { return lowPassHz; }
    float getOutputLevelDb() const noexcept { return outputLevelDb; }

    static constexpr float kMinHighPassHz = 40.0f;
    static constexpr float kMaxHighPassHz = 200.0f;
    static constexpr float kMinLowPassHz = 3000.0f;
    static constexpr float kMaxLowPassHz = 18000.0f;
    static constexpr float kMinOutputDb = -24.0f;
    static constexpr float kMaxOutputDb = 24.0f;

    /** Glided cutoffs are recomputed once per this many samples. */
    static constexpr int kSubBlockSize = 16;

private:
    using Filter = juce::dsp::StateVariableTPTFilter<float>;
    using Glide = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    void prepareFilters(const juce::dsp::ProcessSpec& spec);
    void setCutoffs(float highPass, float lowPass) noexcept;

    double sampleRate = 48000.0;
    float highPassHz = 80.0f;
    float lowPassHz = 12000.0f;
    float outputLevelDb = 0.0f;
    Filter dcBlocker;
    Filter highPass;
    Filter lowPass;
    Glide highPassGlide;
    Glide lowPassGlide;
    juce::SmoothedValue<float> outputGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PostStage)
};
} // namespace amp_ui
