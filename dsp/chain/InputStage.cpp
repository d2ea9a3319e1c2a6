#include "dsp/chain/InputStage.h"
#include "dsp/core/FiniteSamples.h"
#include "dsp/core/StageRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amp_dsp
{
namespace
{
constexpr float kCloseBelowOpenDb = 4.0f;
constexpr float kGateGainFloor = 1.0e-7f;

constexpr double kInputRampSeconds = 0.015;
constexpr double kEnvelopeAttackSeconds = 0.001;
constexpr double kEnvelopeReleaseSeconds = 0.04;
constexpr double kGainAttackSeconds = 0.0015;
constexpr double kGainReleaseSeconds = 0.09;
constexpr double kHoldSeconds = 0.035;

/** One-pole coefficient for a time constant, in single precision. */
float onePoleCoefficient(double rate, double seconds)
{
    return std::exp(-1.0f / static_cast<float>(rate * seconds));
}
} // namespace

InputStage::InputStage()
    : openLevel(juce::Decibels::decibelsToGain(thresholdDb)),
      closeLevel(juce::Decibels::decibelsToGain(thresholdDb - kCloseBelowOpenDb))
{
}

void InputStage::setInputLevelDb(float db) noexcept
{
    // (Called before every block: a power of ten only when the level moves.)
    if (ChainLimits::inputGainDb.clamp(db) == inputLevelDb && inputGainSet)
        return;
    inputGainSet = true;
    inputLevelDb = ChainLimits::inputGainDb.clamp(db);
    inputGain.setTargetValue(juce::Decibels::decibelsToGain(inputLevelDb));
}

void InputStage::setThresholdDb(float db) noexcept
{
    if (ChainLimits::gateThresholdDb.clamp(db) == thresholdDb)
        return;
    thresholdDb = ChainLimits::gateThresholdDb.clamp(db);
    openLevel = juce::Decibels::decibelsToGain(thresholdDb);
    closeLevel = juce::Decibels::decibelsToGain(thresholdDb - kCloseBelowOpenDb);
}

bool InputStage::isGateOn() const noexcept
{
    return thresholdDb > ChainLimits::gateOffAtOrBelowDb;
}

void InputStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = amp_dsp::stageSampleRate(spec.sampleRate);

    inputGain.reset(static_cast<int>(std::floor(sampleRate * kInputRampSeconds)));
    inputGain.setCurrentAndTargetValue(juce::Decibels::decibelsToGain(inputLevelDb));

    envelopeAttack = onePoleCoefficient(sampleRate, kEnvelopeAttackSeconds);
    envelopeRelease = onePoleCoefficient(sampleRate, kEnvelopeReleaseSeconds);
    gainAttack = onePoleCoefficient(sampleRate, kGainAttackSeconds);
    gainRelease = onePoleCoefficient(sampleRate, kGainReleaseSeconds);
    holdLength = static_cast<int>(sampleRate * kHoldSeconds);

    reset();
}

void InputStage::reset() noexcept
{
    envelope = 0.0f;
    gateGain = 1.0f;
    holdCounter = 0;
    open = true;
}

void InputStage::process(juce::dsp::AudioBlock<float>& block) noexcept
{
    const size_t numSamples = block.getNumSamples();

    // The gate is linked and holds no state per channel: identical channels are worked out
    // once and copied.
    const bool identical = block.getNumChannels() >= 2
        && std::memcmp(block.getChannelPointer(0), block.getChannelPointer(1), numSamples * sizeof(float))
            == 0;
    const size_t numChannels = identical ? 1 : std::min<size_t>(block.getNumChannels(), 2);
    const bool gateOn = isGateOn();

    // Silence through a settled gain and a gate that is off, or shut and still, comes out as
    // it went in: the same bits as working it out.
    const bool gateStill = !gateOn || (!open && envelope == 0.0f && gateGain == 0.0f && holdCounter == 0);
    if (gateStill && !inputGain.isSmoothing())
    {
        bool silent = true;
        for (size_t channel = 0; channel < numChannels && silent; ++channel)
            silent = amp_dsp::isSilent(block.getChannelPointer(channel), numSamples);
        if (silent)
        {
            if (!gateOn)
            {
                gateGain = 1.0f;
                open = true;
            }
            return;
        }
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        const float gain = inputGain.getNextValue();
        float peak = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            float& sample = block.getChannelPointer(channel)[i];
            float gained = sample * gain;

            // A sample that is not a finite number, as it came in or once the gain pushed it
            // past the float range, goes on as 0. In the envelope one infinity would hold the
            // gate open for good and a NaN would freeze it; further on either would poison
            // the up-sampler's recursive filters.
            if (!std::isfinite(gained))
                gained = 0.0f;

            sample = gained;
            peak = std::max(peak, std::abs(gained));
        }

        if (!gateOn)
        {
            gateGain = 1.0f;
            open = true;
            continue;
        }

        const float envelopeCoefficient = peak > envelope ? envelopeAttack : envelopeRelease;
        envelope = envelopeCoefficient * envelope + (1.0f - envelopeCoefficient) * peak;

        if (open)
        {
            if (envelope < closeLevel)
            {
                if (holdCounter > 0)
                    --holdCounter;
                else
                    open = false;
            }
            else
            {
                holdCounter = holdLength;
            }
        }
        else if (envelope > openLevel)
        {
            open = true;
            holdCounter = holdLength;
        }

        const float target = open ? 1.0f : 0.0f;
        const float gainCoefficient = target > gateGain ? gainAttack : gainRelease;
        gateGain = gainCoefficient * gateGain + (1.0f - gainCoefficient) * target;
        if (gateGain < kGateGainFloor)
            gateGain = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer(channel)[i] *= gateGain;
    }

    if (identical)
        block.getSingleChannelBlock(1).copyFrom(block.getSingleChannelBlock(0));
}
} // namespace amp_dsp
