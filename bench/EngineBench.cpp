#include "bench/BenchSupport.h"
#include "dsp/CleanAmpEngine.h"
#include "dsp/SpringTank.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
using vandrel::bench::blockSize;
using vandrel::bench::runPerSample;
using vandrel::bench::testSignal;

// 4x of a 48 kHz host, the default configuration.
constexpr double engineRate = 192000.0;

// While resting the tone stack is a 4 x 4 scattering product; while a control ramps it
// also solves its 6 x 6 nodal system on every sample.
void BM_ToneStackProcess(benchmark::State& state)
{
    const bool ramping = state.range(0) != 0;
    amp_dsp::wdf::WdfPassiveToneStack stack;
    stack.prepare(engineRate);
    const auto input = testSignal(0.5, engineRate);
    double treble = 0.0;
    runPerSample(state, input,
                 [&](double x)
                 {
                     if (ramping)
                     {
                         treble = treble > 1.0 ? 0.0 : treble + 1.0e-4;
                         stack.setControls(0.5, 0.5, treble);
                     }
                     if (stack.isDirty())
                         stack.updateScattering();
                     return stack.process(x);
                 });
}
BENCHMARK(BM_ToneStackProcess)->ArgName("ramping")->Arg(0)->Arg(1);

void BM_SpringTankProcess(benchmark::State& state)
{
    amp_dsp::SpringTank tank;
    tank.prepare(engineRate);
    runPerSample(state, testSignal(0.5, engineRate), [&](double x) { return tank.process(x); });
}
BENCHMARK(BM_SpringTankProcess);

// Quiet input leaves the diode pair nearly off and the supply full; loud input clamps
// and sags.
void BM_PowerStageProcess(benchmark::State& state)
{
    amp_dsp::wdf::WdfPowerStage stage;
    stage.setParams(amp_dsp::wdf::cleanPowerStageParams());
    stage.prepare(engineRate);
    runPerSample(state, testSignal(state.range(0) == 0 ? 0.05 : 3.0, engineRate),
                 [&](double x) { return stage.process(x); });
}
BENCHMARK(BM_PowerStageProcess)->ArgName("loud")->Arg(0)->Arg(1);

// The whole engine on a stereo block at its default settings (reverb on, tremolo off);
// per_sample is per sample and channel.
void BM_CleanAmpEngineProcess(benchmark::State& state)
{
    constexpr int channels = 2;
    amp_dsp::CleanAmpEngine engine;
    engine.prepare({ engineRate, static_cast<juce::uint32>(blockSize), channels });
    const auto input = testSignal(0.2, engineRate);
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(blockSize));
    std::size_t offset = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            for (std::size_t n = 0; n < blockSize; ++n)
                buffer.setSample(c, static_cast<int>(n), static_cast<float>(input[offset + n]));
        offset = (offset + blockSize) % input.size();

        juce::dsp::AudioBlock<float> block(buffer);
        engine.process(block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    vandrel::bench::reportPerSample(state, blockSize * channels);
}
BENCHMARK(BM_CleanAmpEngineProcess);
} // namespace
