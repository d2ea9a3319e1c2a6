/*
 * Filters and scales a block in place: DC blocker, high-pass, low-pass, then output gain. The
 * setters clamp and store a value and give its glide a new target; process follows the glides,
 * moving the cutoffs once per sub-block and the gain at each sample. prepare jumps the glides to
 * the stored values and clears the filters, so playing starts at the current settings instead of
 * sliding towards them.
 */
#include "plugin/PostStage.h"
#include "dsp/wdf/StageRate.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
constexpr float kDcBlockerHz = 12.0f;
constexpr float kButterworthResonance = 0.70710678f;
constexpr float kHighPassFloorHz = 20.0f;
constexpr float kLowPassFloorHz = 200.0f;
constexpr float kCutoffLimitPerRate = 0.45f;

constexpr double kGlideSeconds = 0.02;
constexpr double kOutputRampSeconds = 0.015;

// Rounds down to whole samples: 0.015 s at 44100 Hz is 661.5, which gives 661 steps.
int rampSteps(double rate, double seconds)
{
    return static_cast<int>(std::floor(rate * seconds));
}
} // namespace

PostStage::PostStage()
{
    // Filters with state for the default layout, so that a block arriving before the first
    // prepare is filtered rather than run on empty filter state.
    prepareFilters({ sampleRate, 512, 2 });
}

void PostStage::setHighPassHz(float hz) noexcept
{
    highPassHz = CommonParameters::postHpf.clamp(hz);
    highPassGlide.setTargetValue(highPassHz);
}

void PostStage::setLowPassHz(float hz) noexcept
{
    lowPassHz = CommonParameters::postLpf.clamp(hz);
    lowPassGlide.setTargetValue(lowPassHz);
}

void PostStage::setOutputLevelDb(float db) noexcept
{
    outputLevelDb = CommonParameters::outputLevel.clamp(db);
    // The ramp runs in linear gain, not in decibels: a change from 0 dB to -6 dB glides from 1 to
    // about 0.5.
    outputGain.setTargetValue(juce::Decibels::decibelsToGain(outputLevelDb));
}

void PostStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Has to come first: the ramp lengths below and the cutoff limit in setCutoffs are worked out
    // from this member.
    sampleRate = amp_dsp::stageSampleRate(spec.sampleRate);

    highPassGlide.reset(rampSteps(sampleRate, kGlideSeconds));
    highPassGlide.setCurrentAndTargetValue(highPassHz);
    lowPassGlide.reset(rampSteps(sampleRate, kGlideSeconds));
    lowPassGlide.setCurrentAndTargetValue(lowPassHz);
    outputGain.reset(rampSteps(sampleRate, kOutputRampSeconds));
    outputGain.setCurrentAndTargetValue(juce::Decibels::decibelsToGain(outputLevelDb));

    prepareFilters({ sampleRate, spec.maximumBlockSize, std::max<juce::uint32>(spec.numChannels, 1) });
}

void PostStage::prepareFilters(const juce::dsp::ProcessSpec& spec)
{
    // Each filter is prepared before its cutoff is set, because the coefficients depend on the
    // sample rate. Preparing also sizes the state per channel, which can allocate, so this does
    // not belong on the audio thread.
    dcBlocker.prepare(spec);
    dcBlocker.setType(juce::dsp::StateVariableTPTFilterType::highpass);
    dcBlocker.setCutoffFrequency(kDcBlockerHz);
    dcBlocker.setResonance(kButterworthResonance);

    highPass.prepare(spec);
    highPass.setType(juce::dsp::StateVariableTPTFilterType::highpass);
    highPass.setResonance(kButterworthResonance);

    lowPass.prepare(spec);
    lowPass.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    lowPass.setResonance(kButterworthResonance);

    setCutoffs(highPassHz, lowPassHz);
    reset();
}

// Clears the filters' memory only; the settings and any glide under way carry on.
void PostStage::reset() noexcept
{
    dcBlocker.reset();
    highPass.reset();
    lowPass.reset();
}

void PostStage::setCutoffs(float highPassCutoff, float lowPassCutoff) noexcept
{
    // Keeps both filters well below Nyquist at low device rates.
    const float limit = static_cast<float>(sampleRate) * kCutoffLimitPerRate;

    // The floor is tested first, then the upper limit applies. At 8000 Hz the limit is 3600 Hz, so
    // a low-pass cutoff of 12000 Hz would be set to 3600 Hz.
    highPass.setCutoffFrequency(highPassCutoff < kHighPassFloorHz ? kHighPassFloorHz
                                                                  : std::min(highPassCutoff, limit));
    lowPass.setCutoffFrequency(lowPassCutoff < kLowPassFloorHz ? kLowPassFloorHz
                                                               : std::min(lowPassCutoff, limit));
}

void PostStage::process(juce::dsp::AudioBlock<float>& block) noexcept
{
    const size_t numChannels = block.getNumChannels();
    const size_t numSamples = block.getNumSamples();

    for (size_t start = 0; start < numSamples; start += kSubBlockSize)
    {
        // The last piece may be shorter: with pieces of 32, a block of 70 samples would run as 32,
        // 32 and 6.
        const size_t n = std::min<size_t>(kSubBlockSize, numSamples - start);
        auto subBlock = block.getSubBlock(start, n);

        // Skipping by the piece's real length keeps the glide time independent of the host's block
        // size. The whole piece is filtered with the cutoffs the glides reach at its end.
        highPassGlide.skip(static_cast<int>(n));
        lowPassGlide.skip(static_cast<int>(n));
        setCutoffs(highPassGlide.getCurrentValue(), lowPassGlide.getCurrentValue());

        // A non-finite sample from upstream enters the filters as 0, so that it cannot take
        // their state with it.
        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = subBlock.getChannelPointer(channel);
            for (size_t i = 0; i < n; ++i)
                if (!std::isfinite(samples[i]))
                    samples[i] = 0.0f;
        }

        // The filters hold state per channel, so the block must not have more channels than
        // prepare was given.
        const juce::dsp::ProcessContextReplacing<float> context(subBlock);
        dcBlocker.process(context);
        highPass.process(context);
        lowPass.process(context);

        for (size_t i = 0; i < n; ++i)
        {
            // Drawn once per sample, outside the channel loop, so that the channels share one
            // gain; drawn inside it, a stereo ramp would finish in half the time.
            const float gain = outputGain.getNextValue();
            for (size_t channel = 0; channel < numChannels; ++channel)
            {
                float& sample = subBlock.getChannelPointer(channel)[i];
                const float y = gain * sample;
                // Checked after the gain, so that a product that overflows also leaves as 0.
                sample = std::isfinite(y) ? y : 0.0f;
            }
        }
    }
}
} // namespace amp_ui
