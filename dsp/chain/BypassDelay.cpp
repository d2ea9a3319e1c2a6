/*
 * Keeps the most recent input of each channel in a ring, so that a block can be replaced by the
 * same signal some samples late. Both push and process write the block at the shared write
 * position and then move it on by the block's length; only process also reads back. Mixing the two
 * calls from block to block therefore leaves the history continuous.
 */
#include "dsp/chain/BypassDelay.h"

#include <algorithm>

namespace amp_dsp
{
void BypassDelay::prepare(int numChannels, int maximumDelay)
{
    // The extra place is there because process stores a sample before it reads the delayed one. A
    // delay of 4 needs 5 places: the current sample and the four before it.
    history.setSize(std::max(1, numChannels), std::max(0, maximumDelay) + 1);
    reset();
}

void BypassDelay::reset() noexcept
{
    history.clear();
    writePosition = 0;
}

template <typename PerSample>
void BypassDelay::forEachSample(int numChannels, int numSamples, PerSample&& perSample) noexcept
{
    const int length = history.getNumSamples();
    const int channels = std::min(numChannels, history.getNumChannels());
    if (length == 0 || channels <= 0 || numSamples <= 0)
        return;

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* ring = history.getWritePointer(channel);
        // Each channel starts from the same position; the shared one moves only after the last
        // channel.
        int position = writePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            perSample(channel, i, ring, position);
            position = position + 1 == length ? 0 : position + 1;
        }
    }
    writePosition = (writePosition + numSamples % length) % length;
}

void BypassDelay::push(const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    // What forEachSample() would write, a stretch up to the ring's end at a time.
    const int length = history.getNumSamples();
    const int channels = std::min({ numChannels, buffer.getNumChannels(), history.getNumChannels() });
    const int numSamples = buffer.getNumSamples();
    if (length == 0 || channels <= 0 || numSamples <= 0)
        return;

    for (int channel = 0; channel < channels; ++channel)
    {
        const float* input = buffer.getReadPointer(channel);
        float* ring = history.getWritePointer(channel);
        int position = writePosition;
        // A block longer than the ring goes round more than once, and later samples overwrite
        // earlier ones.
        for (int done = 0; done < numSamples;)
        {
            const int stretch = std::min(numSamples - done, length - position);
            std::copy_n(input + done, stretch, ring + position);
            done += stretch;
            position = position + stretch == length ? 0 : position + stretch;
        }
    }
    writePosition = (writePosition + numSamples % length) % length;
}

void BypassDelay::process(juce::AudioBuffer<float>& buffer, int numChannels, int delay) noexcept
{
    const int length = history.getNumSamples();
    const int clampedDelay = std::clamp(delay, 0, std::max(0, length - 1));
    auto* const* samples = buffer.getArrayOfWritePointers();

    forEachSample(std::min(numChannels, buffer.getNumChannels()), buffer.getNumSamples(),
                  [samples, clampedDelay, length](int channel, int i, float* ring, int position)
                  {
                      ring[position] = samples[channel][i];
                      // With 5 places, position 2 and delay 4, the read place is 2 - 4 + 5 = 3,
                      // the oldest sample held. Delay 0 reads back the sample just written.
                      const int read = position >= clampedDelay ? position - clampedDelay
                                                                : position - clampedDelay + length;
                      samples[channel][i] = ring[read];
                  });
}
} // namespace amp_dsp
