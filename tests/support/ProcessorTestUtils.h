#pragma once

#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vandrel::test
{
/** A buffer of sines, one per channel (channel c at frequency hz × (c + 1)). */
inline juce::AudioBuffer<float> makeSineBuffer(int channels, int samples, double hz, double rate,
                                               float amplitude = 0.25f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i,
                             amplitude
                                 * static_cast<float>(
                                     std::sin(juce::MathConstants<double>::twoPi * hz * (c + 1) * i / rate)));
    return buffer;
}

inline bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}

/** Writes a raw (denormalised) value straight into a parameter's atomic, as a host that
    restores a damaged state or a direct raw write would leave it. */
inline void setRawParameter(juce::AudioProcessorValueTreeState& apvts, const char* id, float value)
{
    if (auto* raw = apvts.getRawParameterValue(id))
        raw->store(value);
}

/** Sets a parameter through its normalised value, as a host does. */
inline void setParameter(juce::AudioProcessorValueTreeState& apvts, const char* id, float value)
{
    if (auto* parameter = apvts.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** Processes the buffer in place in consecutive blocks of at most blockSize samples, as a
    host would, and fails the test if any block touched the heap. */
inline void processInBlocks(juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        EXPECT_REALTIME_SAFE(processor.processBlock(view, midi));
    }
}
} // namespace vandrel::test
