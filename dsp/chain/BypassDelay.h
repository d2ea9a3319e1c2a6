#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace amp_dsp
{
/** The dry signal of a bypassed processor, late by the latency it reports, so that in a host
    that compensates that latency the bypassed sound lines up with the processed one. It hears
    every block, processed or bypassed, so that a switch to bypass goes on without a gap or a
    stale scrap of audio. */
class BypassDelay
{
public:
    /** Room for delays of up to maximumDelay samples on up to numChannels channels; clears.
        Allocates. */
    void prepare(int numChannels, int maximumDelay);

    /** Clears the remembered input. */
    void reset() noexcept;

    /** Remembers the block's first numChannels channels. Audio thread. */
    void push(const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    /** Remembers the block and replaces it with the input of delay samples before (delay
        clamped to the prepared maximum). Before the first prepare the block stays as it
        is. Audio thread. */
    void process(juce::AudioBuffer<float>& buffer, int numChannels, int delay) noexcept;

private:
    /** Calls perSample(channel, index, ring, position) for every sample of the block, position
        being where that sample goes in the channel's ring, and then moves the ring on. */
    template <typename PerSample>
    void forEachSample(int numChannels, int numSamples, PerSample&& perSample) noexcept;

    juce::AudioBuffer<float> history; // a ring of maximumDelay + 1 samples per channel
    int writePosition = 0;
};
} // namespace amp_dsp
