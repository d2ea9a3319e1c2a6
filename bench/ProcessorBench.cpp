#include "plugin/CleanAmpProcessor.h"
#include "tests/support/EngineProcessor.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr int kChannels = 2;

const char* const kConfigNames[] = { "IIR 2x", "IIR 4x", "IIR 8x", "Linear 2x", "Linear 4x", "Linear 8x" };

/** A playing guitar on every channel, so the gate and the engine see real notes. */
juce::AudioBuffer<float> makeGuitarLikeInput(int samples)
{
    juce::AudioBuffer<float> buffer(kChannels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto sample = static_cast<float>(vandrel::test::guitarLike(i, kSampleRate));
        for (int c = 0; c < kChannels; ++c)
            buffer.setSample(c, i, sample);
    }
    return buffer;
}

/** An engine that leaves its block as it is: what the chain costs around any engine. */
class PassThroughEngine : public amp_dsp::AmpEngine
{
public:
    void prepare(const juce::dsp::ProcessSpec&) override { }
    void reset() override { }
    void setParameter(int, float) override { }
    void process(juce::dsp::AudioBlock<float>&) override { }
    float getSagDb() const override { return 0.0f; }
    const char* getName() const override { return "Pass-through"; }
};

/** The chain around an engine that does nothing. */
struct PassThroughProcessor : vandrel::test::EngineProcessor
{
    PassThroughProcessor() : EngineProcessor(std::make_unique<PassThroughEngine>()) { }
};

/** The processor at default parameters, one oversampling configuration per run (index =
    mode × 3 + factor index). RTF is seconds of audio processed per CPU second. */
template <typename Processor> void runRealTimeFactor(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int config = static_cast<int>(state.range(0));

    Processor processor;
    const auto setChoice = [&processor](const char* id, int index)
    {
        auto* parameter = processor.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(index)));
    };
    setChoice("os_mode", config / 3);
    setChoice("os_factor", config % 3);
    processor.prepareToPlay(kSampleRate, kBlockSize);

    // Ten seconds of input, looped block by block.
    const auto input = makeGuitarLikeInput(static_cast<int>(kSampleRate * 10.0));
    juce::AudioBuffer<float> block(kChannels, kBlockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < kChannels; ++c)
            block.copyFrom(c, 0, input, c, position, kBlockSize);
        position = (position + kBlockSize) % (input.getNumSamples() - kBlockSize);

        processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }

    const double audioSeconds = static_cast<double>(state.iterations()) * kBlockSize / kSampleRate;
    state.counters["RTF"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel(kConfigNames[config]);
}

/** The shipped processor with its own engine. */
void BM_ProcessorRealTimeFactor(benchmark::State& state)
{
    runRealTimeFactor<CleanAmpProcessor>(state);
}

/** The chain alone: input stage, oversampling and post stage around an engine that does
    nothing. */
void BM_ChainRealTimeFactor(benchmark::State& state)
{
    runRealTimeFactor<PassThroughProcessor>(state);
}

BENCHMARK(BM_ProcessorRealTimeFactor)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainRealTimeFactor)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
} // namespace
