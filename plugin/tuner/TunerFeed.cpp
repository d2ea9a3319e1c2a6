/*
 * Passes the audio thread's samples to the tuner's reader through the ring and ramps the output
 * gain for the mute. Settings and the rate cross threads as atomics, but outputGain is a plain
 * object shared by prepare and applyMute, so those two must not overlap.
 */
#include "plugin/tuner/TunerFeed.h"

#include <algorithm>

namespace amp_ui
{
TunerFeed::TunerFeed()
{
    outputGain.setCurrentAndTargetValue(1.0f);
}

void TunerFeed::setReferenceHz(double hz) noexcept
{
    referenceHz.store(amp_dsp::tuner::ReferencePitch::clamp(hz), std::memory_order_relaxed);
}

void TunerFeed::prepare(double rate)
{
    // Stored before the counter is raised, so a reader that sees the new count also sees the new
    // rate.
    sampleRate.store(rate, std::memory_order_release);
    preparation.fetch_add(1, std::memory_order_acq_rel);

    const bool muted = isOn() && getMuteWhileTuning();
    outputGain.reset(rate, kMuteFadeSeconds);
    // Jumps to the gain the flags ask for, so playback does not open with a fade.
    outputGain.setCurrentAndTargetValue(muted ? 0.0f : 1.0f);
}

void TunerFeed::push(const juce::AudioBuffer<float>& buffer, int numChannels, float gain) noexcept
{
    numChannels = std::min(numChannels, buffer.getNumChannels());
    if (!isOn() || numChannels <= 0)
        return;

    const float* first = buffer.getReadPointer(0);
    const auto count = static_cast<std::size_t>(buffer.getNumSamples());
    if (numChannels == 1)
    {
        ring.write(count, [first, gain](std::size_t i) { return first[i] * gain; });
        return;
    }

    const float* second = buffer.getReadPointer(1);
    // With gain 2, half is 1: samples 0.4 and 0.2 give 0.6, their average doubled.
    const float half = 0.5f * gain;
    ring.write(count, [first, second, half](std::size_t i) { return (first[i] + second[i]) * half; });
}

void TunerFeed::applyMute(juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    // Setting an unchanged target does not restart a ramp, so this can run every block.
    outputGain.setTargetValue(isOn() && getMuteWhileTuning() ? 0.0f : 1.0f);
    numChannels = std::min(numChannels, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    if (!outputGain.isSmoothing())
    {
        if (outputGain.getCurrentValue() == 0.0f)
            for (int channel = 0; channel < numChannels; ++channel)
                buffer.clear(channel, 0, numSamples);
        return;
    }

    float* channels[2] {};
    numChannels = std::min(numChannels, 2);
    for (int channel = 0; channel < numChannels; ++channel)
        channels[channel] = buffer.getWritePointer(channel);

    for (int i = 0; i < numSamples; ++i)
    {
        // Advanced once per sample, not per channel, so both channels get the same gain and the
        // ramp keeps its length: 720 samples at 48 kHz.
        const float gain = outputGain.getNextValue();
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] *= gain;
    }
}
} // namespace amp_ui
