#pragma once

#include <juce_dsp/juce_dsp.h>

namespace amp_dsp
{
/** The amplifier's circuit model as the processor sees it.

    The processor always runs an engine at the oversampled rate. All calls come from one
    thread at a time; prepare() may also be called on the audio thread when the
    oversampling factor changes, so no implementation may allocate or block in it. */
class AmpEngine
{
public:
    virtual ~AmpEngine() = default;

    /** Takes the (oversampled) rate and clears all signal state. */
    virtual void prepare(const juce::dsp::ProcessSpec& spec) = 0;

    /** Clears signal state, keeping parameters and coefficients. */
    virtual void reset() = 0;

    /** Takes another (oversampled) rate while playing, when the oversampling changes: as
        prepare(), except that what runs at a rate of its own that stays the same (a reverb)
        may keep its state, so that its tail goes on. On the audio thread, so it must neither
        allocate nor block. By default prepare(). */
    virtual void changeRate(const juce::dsp::ProcessSpec& spec) { prepare(spec); }

    /** Records one amp parameter, value on a 0 to 1 scale. Called for every index before
        every block; cheap and allocation-free. */
    virtual void setParameter(int index, float value) = 0;

    /** Processes the block in place (one or two channels). */
    virtual void process(juce::dsp::AudioBlock<float>& block) = 0;

    /** The parameter values set from now until the next process() belong to a new sound (a
        preset, an A/B side) rather than to a knob being turned, so an engine may land them
        differently. Said when a change of sound starts and again when the values it held
        back are let go. By default they glide as any other. */
    virtual void takeNextValuesAsNewSound() noexcept { }

    /** The gain the chain gave the signal ahead of the engine (the input gain, linear), as it
        stands at the end of the samples the next process() gets: how hard the player drives
        the engine beyond what it sees of its own controls. By default unused. */
    virtual void setInputGain(float linearGain) noexcept { juce::ignoreUnused(linearGain); }

    /** Supply sag of the last processed sample in dB (0 or negative). */
    virtual float getSagDb() const = 0;

    virtual const char* getName() const = 0;

    /** Makes room for running at any rate up to `maximumRate` hertz, so that a later
        prepare() at such a rate needs no allocation. Called off the audio thread before
        prepare; may allocate. */
    virtual void reserveForSampleRate(double maximumRate) { juce::ignoreUnused(maximumRate); }

    /** An engine may skip working out silence where that gives the same output to the bit;
        off, it works out every sample (only to compare the two). Before prepare. */
    virtual void setSkipsSilence(bool shouldSkip) { juce::ignoreUnused(shouldSkip); }
};
} // namespace amp_dsp
