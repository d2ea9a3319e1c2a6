#pragma once

#include "dsp/chain/AmpEngine.h"
#include "testbench/EngineProcessor.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace vandrel::test
{
/** An engine that passes its block through and records how the chain drives it. It can
    also write one bad value into its output, as a faulty circuit model would. */
class RecordingEngine : public amp_dsp::AmpEngine
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) override
    {
        ++prepareCount;
        lastSpec = spec;
    }

    void reset() override { ++resetCount; }
    void setParameter(int, float) override { }

    void process(juce::dsp::AudioBlock<float>& block) override
    {
        ++processCount;
        largestBlock = std::max(largestBlock, block.getNumSamples());

        if (faultAtCall == processCount)
            for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
                block.getChannelPointer(channel)[0] = faultValue;
    }

    float getSagDb() const override { return 0.0f; }
    const char* getName() const override { return "Recording"; }

    void reserveForSampleRate(double maximumRate) override
    {
        ++reserveCount;
        reservedRate = maximumRate;
        preparesBeforeReserve = prepareCount;
    }

    /** Makes the n-th process call (counting from 1) write value as its first sample. */
    void injectFault(int call, float value)
    {
        faultAtCall = call;
        faultValue = value;
    }

    int prepareCount = 0;
    int reserveCount = 0;
    int preparesBeforeReserve = -1;
    double reservedRate = 0.0;
    int resetCount = 0;
    int processCount = 0;
    size_t largestBlock = 0;
    juce::dsp::ProcessSpec lastSpec { 0.0, 0, 0 };

private:
    int faultAtCall = 0;
    float faultValue = 0.0f;
};

/** A test processor and a view of its engine. The cabinet is bypassed from the start, so
    that the chain around the engine is heard exactly, whenever the loader's worker gets to
    its stock cabinets. */
struct EngineRig
{
    EngineRig()
    {
        auto owned = std::make_unique<RecordingEngine>();
        engine = owned.get();
        processor = std::make_unique<EngineProcessor>(std::move(owned));
        if (auto* bypass = processor->apvts.getParameter("cab_bypass"))
            bypass->setValueNotifyingHost(1.0f);
    }

    RecordingEngine* engine = nullptr;
    std::unique_ptr<EngineProcessor> processor;
};

/** Runs a stage's process over the buffer in blocks of at most blockSize samples, failing
    the test when a block touches the heap. */
template <typename Stage>
void processStageWithoutHeap(Stage& stage, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::dsp::AudioBlock<float> whole(buffer);
    for (size_t start = 0; start < whole.getNumSamples(); start += static_cast<size_t>(blockSize))
    {
        auto block = whole.getSubBlock(
            start, std::min(static_cast<size_t>(blockSize), whole.getNumSamples() - start));
        EXPECT_REALTIME_SAFE(stage.process(block));
    }
}

/** A buffer of channels × samples filled by f(channel, index). */
template <typename Fill> juce::AudioBuffer<float> makeBuffer(int channels, int samples, Fill&& f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, f(c, i));
    return buffer;
}

inline float sine(double hz, double rate, int index, float amplitude)
{
    return amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz * index / rate));
}
} // namespace vandrel::test
