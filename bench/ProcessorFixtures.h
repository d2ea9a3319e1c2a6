#pragma once

// What the processor benchmarks share: the host's rate, guitar inputs, parameter changes
// as a host makes them, a block feeder and the preparation of one oversampling choice.

#include "testbench/TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace vandrel::bench
{
inline constexpr double hostRate = 48000.0;
inline constexpr int hostBlock = 256;
inline constexpr int hostChannels = 2;
inline constexpr int irWaitMs = 60000;

/** Ten seconds of a playing guitar. Identical channels, as a mono DI on both inputs gives,
    or a second, later and quieter part on the right, as a stereo source gives. */
inline juce::AudioBuffer<float> makeGuitarInput(bool differentChannels,
                                                int samples = static_cast<int>(hostRate * 10.0))
{
    juce::AudioBuffer<float> buffer(hostChannels, samples);
    const long lag = static_cast<long>(hostRate * 0.13);
    for (int i = 0; i < samples; ++i)
    {
        const auto left = static_cast<float>(vandrel::test::guitarLike(i, hostRate));
        const auto right = differentChannels
            ? static_cast<float>(0.8 * vandrel::test::guitarLike(i + lag, hostRate))
            : left;
        buffer.setSample(0, i, left);
        buffer.setSample(1, i, right);
    }
    return buffer;
}

/** Sets a parameter in its own units, as a host does. */
inline void setParameter(juce::AudioProcessorValueTreeState& apvts, const char* id, float value)
{
    auto* parameter = apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** Plays blocks of an input in a loop. */
class BlockFeeder
{
public:
    explicit BlockFeeder(juce::AudioBuffer<float> inputToPlay, int blockSizeToUse = hostBlock)
        : input(std::move(inputToPlay)), blockSize(blockSizeToUse), block(hostChannels, blockSizeToUse)
    {
    }

    template <typename Processor> void next(Processor& processor)
    {
        for (int c = 0; c < hostChannels; ++c)
            block.copyFrom(c, 0, input, c, position, blockSize);
        position = (position + blockSize) % (input.getNumSamples() - blockSize);
        processor.processBlock(block, midi);
    }

    const float* output() const { return block.getReadPointer(0); }
    int getBlockSize() const noexcept { return blockSize; }

private:
    juce::AudioBuffer<float> input;
    int blockSize;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
};

/** Prepares a processor for one oversampling configuration (index = mode × 3 + factor
    index) and waits for its cabinets, so that the cabinet is heard (or, bypassed, has
    faded out) before timing starts. */
template <typename Processor>
void prepareForConfig(Processor& processor, int config, bool cabinetBypassed, int maximumBlock = hostBlock)
{
    setParameter(processor.apvts, "os_mode", static_cast<float>(config / 3));
    setParameter(processor.apvts, "os_factor", static_cast<float>(config % 3));
    setParameter(processor.apvts, "cab_bypass", cabinetBypassed ? 1.0f : 0.0f);
    processor.prepareToPlay(hostRate, maximumBlock);
    processor.getIRLoader().waitUntilIdle(irWaitMs);
}
} // namespace vandrel::bench
