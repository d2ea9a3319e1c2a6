#pragma once

#include "dsp/chain/ChainLimits.h"

#include <juce_dsp/juce_dsp.h>

namespace amp_dsp
{
/** The chain's first stage: the input gain with a short ramp (in decibels), then a stereo-linked
    noise gate (envelope follower, open and close levels 4 dB apart, hold, smoothed gain).
    At its lowest threshold setting the gate is off. */
class InputStage
{
public:
    InputStage();

    /** Input gain in dB, clamped to its range in ChainLimits; ramps over 15 ms once prepared. */
    void setInputLevelDb(float db) noexcept;

    /** Gate threshold in dB, clamped to its range in ChainLimits; -79.5 dB and below switch the gate off. */
    void setThresholdDb(float db) noexcept;

    /** Takes the rate (1000 Hz or less counts as 48000), sets the input gain to its
        target without a ramp and opens the gate. */
    void prepare(const juce::dsp::ProcessSpec& spec);

    /** Opens the gate and clears its follower; the input gain is left as it is. */
    void reset() noexcept;

    /** Gain and gate, sample by sample, in place on one or two channels. */
    void process(juce::dsp::AudioBlock<float>& block) noexcept;

    float getInputLevelDb() const noexcept { return inputLevelDb; }
    /** The input gain as applied to the last sample processed (linear; it ramps to the level set). */
    float getCurrentInputGain() const noexcept { return inputGain.getCurrentValue(); }
    float getThresholdDb() const noexcept { return thresholdDb; }
    bool isGateOn() const noexcept;

private:
    double sampleRate = 48000.0;
    float inputLevelDb = ChainLimits::inputGainDb.initial;
    bool inputGainSet = false; // the gain's target follows inputLevelDb
    float thresholdDb = ChainLimits::gateThresholdDb.initial;
    float openLevel;
    float closeLevel;
    // Geometric: the level moves in equal decibels per sample, as the amp's other gains do,
    // so that gains gliding together never swell on the way.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGain;
    float envelopeAttack = 0.9f;
    float envelopeRelease = 0.999f;
    float gainAttack = 0.95f;
    float gainRelease = 0.999f;
    int holdLength = 1680;
    float envelope = 0.0f;
    float gateGain = 1.0f;
    int holdCounter = 0;
    bool open = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InputStage)
};
} // namespace amp_dsp
