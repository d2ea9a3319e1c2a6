#pragma once

#include "dsp/chain/ChainLimits.h"

#include "dsp/chain/TptFilter.h"
#include "dsp/core/ChannelLockstep.h"

#include <juce_dsp/juce_dsp.h>

namespace amp_dsp
{
/** The chain's last stage: a fixed 12 Hz high-pass against DC, the user's high-pass and
    low-pass (second-order Butterworth, cutoffs gliding geometrically over 20 ms), and the
    output level with a 15 ms ramp in decibels. No sample leaves it that is not a finite number. */
class PostStage
{
public:
    PostStage();

    /** Post high-pass cutoff in Hz, clamped to its range in ChainLimits; glides there over 20 ms. */
    void setHighPassHz(float hz) noexcept;

    /** Post low-pass cutoff in Hz, clamped to its range in ChainLimits; glides there over 20 ms. */
    void setLowPassHz(float hz) noexcept;

    /** Output level in dB, clamped to its range in ChainLimits; ramps there over 15 ms. */
    void setOutputLevelDb(float db) noexcept;

    /** Takes the rate (1000 Hz or less counts as 48000) and channel count, sets cutoffs and
        gain to their targets without a glide and clears the filters. */
    void prepare(const juce::dsp::ProcessSpec& spec);

    /** Clears the filters; cutoff glides and the output gain are left as they are. */
    void reset() noexcept;

    /** Filters and scales in place, in sub-blocks of at most kSubBlockSize samples; the
        block may have no more channels than were prepared. While both channels have carried
        the same samples since the last reset, the first is filtered and copied to the
        second; the first block whose channels differ hands the second filter states the
        first's, so the output is the same to the bit either way. */
    void process(juce::dsp::AudioBlock<float>& block) noexcept;

    /** Silence through clear filters at rest is neither filtered nor scaled: it gives
        silence, to the bit what working it out gives. On by default; off only to compare. */
    void setSkipsSilence(bool shouldSkip) noexcept { skipsSilence = shouldSkip; }

    float getHighPassHz() const noexcept { return highPassHz; }
    float getLowPassHz() const noexcept { return lowPassHz; }
    float getOutputLevelDb() const noexcept { return outputLevelDb; }

    /** Glided cutoffs are recomputed once per this many samples. */
    static constexpr int kSubBlockSize = 16;

private:
    using Filter = TptFilter;
    using Glide = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    void prepareFilters(double rate);
    bool canShareChannels(const juce::dsp::AudioBlock<float>& block) noexcept;
    void setCutoffs(float highPass, float lowPass) noexcept;

    double sampleRate = 48000.0;
    float highPassHz = ChainLimits::postHighPassHz.initial;
    float lowPassHz = ChainLimits::postLowPassHz.initial;
    bool outputGainSet = false; // the gain's target follows outputLevelDb
    float outputLevelDb = ChainLimits::outputLevelDb.initial;
    Filter dcBlocker;
    Filter highPass;
    Filter lowPass;
    Glide highPassGlide;
    Glide lowPassGlide;
    // Geometric: the level moves in equal decibels per sample, as the amp's other gains do,
    // so that gains gliding together never swell on the way.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGain;
    amp_dsp::ChannelLockstep lockstep; // both channels' filter states are equal
    bool skipsSilence = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PostStage)
};
} // namespace amp_dsp
