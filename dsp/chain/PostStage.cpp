#include "dsp/chain/PostStage.h"
#include "dsp/core/FiniteSamples.h"
#include "dsp/core/StageRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amp_dsp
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

int rampSteps(double rate, double seconds)
{
    return static_cast<int>(std::floor(rate * seconds));
}
} // namespace

PostStage::PostStage()
{
    // Filters with state for the default layout, so that a block arriving before the first
    // prepare is filtered rather than run on empty filter state.
    prepareFilters(sampleRate);
}

void PostStage::setHighPassHz(float hz) noexcept
{
    highPassHz = ChainLimits::postHighPassHz.clamp(hz);
    highPassGlide.setTargetValue(highPassHz);
}

void PostStage::setLowPassHz(float hz) noexcept
{
    lowPassHz = ChainLimits::postLowPassHz.clamp(hz);
    lowPassGlide.setTargetValue(lowPassHz);
}

void PostStage::setOutputLevelDb(float db) noexcept
{
    // (Called before every block: a power of ten only when the level moves.)
    if (ChainLimits::outputLevelDb.clamp(db) == outputLevelDb && outputGainSet)
        return;
    outputGainSet = true;
    outputLevelDb = ChainLimits::outputLevelDb.clamp(db);
    outputGain.setTargetValue(juce::Decibels::decibelsToGain(outputLevelDb));
}

void PostStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = amp_dsp::stageSampleRate(spec.sampleRate);

    highPassGlide.reset(rampSteps(sampleRate, kGlideSeconds));
    highPassGlide.setCurrentAndTargetValue(highPassHz);
    lowPassGlide.reset(rampSteps(sampleRate, kGlideSeconds));
    lowPassGlide.setCurrentAndTargetValue(lowPassHz);
    outputGain.reset(rampSteps(sampleRate, kOutputRampSeconds));
    outputGain.setCurrentAndTargetValue(juce::Decibels::decibelsToGain(outputLevelDb));

    prepareFilters(sampleRate);
}

void PostStage::prepareFilters(double rate)
{
    for (auto* filter : { &dcBlocker, &highPass, &lowPass })
    {
        filter->setSampleRate(rate);
        filter->setResonance(kButterworthResonance);
    }
    dcBlocker.setType(Filter::Type::highPass);
    dcBlocker.setCutoffFrequency(kDcBlockerHz);
    highPass.setType(Filter::Type::highPass);
    lowPass.setType(Filter::Type::lowPass);

    setCutoffs(highPassHz, lowPassHz);
    reset();
}

void PostStage::reset() noexcept
{
    dcBlocker.reset();
    highPass.reset();
    lowPass.reset();
    lockstep.restart();
}

bool PostStage::canShareChannels(const juce::dsp::AudioBlock<float>& block) noexcept
{
    const float* second = block.getNumChannels() == 2 ? block.getChannelPointer(1) : nullptr;
    return lockstep.canShare(block.getChannelPointer(0), second, block.getNumSamples(),
                             [this]
                             {
                                 for (auto* filter : { &dcBlocker, &highPass, &lowPass })
                                     filter->copyState(1, 0);
                             });
}

void PostStage::setCutoffs(float highPassCutoff, float lowPassCutoff) noexcept
{
    // Keeps both filters well below Nyquist at low device rates.
    const float limit = static_cast<float>(sampleRate) * kCutoffLimitPerRate;

    highPass.setCutoffFrequency(highPassCutoff < kHighPassFloorHz ? kHighPassFloorHz
                                                                  : std::min(highPassCutoff, limit));
    lowPass.setCutoffFrequency(lowPassCutoff < kLowPassFloorHz ? kLowPassFloorHz
                                                               : std::min(lowPassCutoff, limit));
}

void PostStage::process(juce::dsp::AudioBlock<float>& block) noexcept
{
    const size_t numSamples = block.getNumSamples();
    if (numSamples == 0)
        return;

    // Silence through clear filters at rest (no glide, no ramp) gives silence: neither
    // filtered nor scaled. Two channels that parted share again once both are clear.
    const bool resting = skipsSilence && !highPassGlide.isSmoothing() && !lowPassGlide.isSmoothing()
        && !outputGain.isSmoothing();
    const auto clearInSilence = [&](size_t channels)
    {
        for (size_t channel = 0; channel < channels; ++channel)
            if (!amp_dsp::isSilent(block.getChannelPointer(channel), numSamples)
                || !dcBlocker.isClear(channel) || !highPass.isClear(channel) || !lowPass.isClear(channel))
                return false;
        return true;
    };
    if (resting && !lockstep.isInLockstep() && block.getNumChannels() == 2 && clearInSilence(2))
        lockstep.rejoin();

    const bool shared = canShareChannels(block);
    const size_t numChannels = shared ? 1 : std::min<size_t>(block.getNumChannels(), 2);
    if (resting && clearInSilence(numChannels))
    {
        // (Zeros of one sign, as the gain's last step gives them.)
        block.clear();
        return;
    }

    for (size_t start = 0; start < numSamples; start += kSubBlockSize)
    {
        const size_t n = std::min<size_t>(kSubBlockSize, numSamples - start);
        auto subBlock = block.getSubBlock(start, n);

        highPassGlide.skip(static_cast<int>(n));
        lowPassGlide.skip(static_cast<int>(n));
        setCutoffs(highPassGlide.getCurrentValue(), lowPassGlide.getCurrentValue());

        // A non-finite sample from upstream enters the filters as 0, so that it cannot take
        // their state with it.
        for (size_t channel = 0; channel < numChannels; ++channel)
            amp_dsp::zeroNonFinite(subBlock.getChannelPointer(channel), n);

        if (numChannels == 2)
            Filter::processInSeries(dcBlocker, highPass, lowPass, subBlock.getChannelPointer(0),
                                    subBlock.getChannelPointer(1), n);
        else
            Filter::processInSeries(dcBlocker, highPass, lowPass, subBlock.getChannelPointer(0), n, 0);

        const bool gainMoves = outputGain.isSmoothing();
        const float restingGain = outputGain.getCurrentValue();
        for (size_t i = 0; i < n; ++i)
        {
            const float gain = gainMoves ? outputGain.getNextValue() : restingGain;
            for (size_t channel = 0; channel < numChannels; ++channel)
            {
                float& sample = subBlock.getChannelPointer(channel)[i];
                // (+ 0 makes a zero of either sign +0, whichever way it came: silence is one set
                // of bits however it was worked out.)
                sample = amp_dsp::finiteOrZero(gain * sample) + 0.0f;
            }
        }
    }

    if (shared)
        block.getSingleChannelBlock(1).copyFrom(block.getSingleChannelBlock(0));
}
} // namespace amp_dsp
