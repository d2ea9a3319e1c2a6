#include "bench/BenchSupport.h"
#include "dsp/clean/CleanAmpEngine.h"
#include "dsp/clean/CleanVoicing.h"
#include "dsp/clean/SpringTank.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace
{
using vandrel::bench::blockSize;
using vandrel::bench::runPerSample;
using vandrel::bench::setTableCell;
using vandrel::bench::testSignal;

// 4x of a 48 kHz host, the default configuration.
constexpr double engineRate = 192000.0;

const char* const kStageSection = "Engine stages (192 kHz, 4x of 48 kHz)";
const char* const kColumn = "time per engine sample and channel";

// Quiet input keeps the grid out of conduction; loud input clamps it and takes both sides
// of the plate transfer. The engine runs the stage a block at a time, and two different
// channels' stages side by side as two lanes.
void BM_TriodeStage(benchmark::State& state)
{
    const bool second = state.range(0) != 0;
    const bool loud = state.range(1) != 0;
    const bool twoChannels = state.range(2) != 0;
    amp_dsp::wdf::WdfTriodeStage stage, other;
    for (auto* s : { &stage, &other })
    {
        s->setParams(second ? amp_dsp::CleanVoicing::v2Triode : amp_dsp::CleanVoicing::v1Triode);
        s->prepare(engineRate);
    }
    const auto input = testSignal(loud ? 4.0 : 0.05, engineRate);
    std::vector<double> output(blockSize), otherOutput(blockSize);
    std::size_t offset = 0;
    for (auto _ : state)
    {
        const std::size_t otherOffset = (offset + input.size() / 2) % input.size();
        if (twoChannels)
            amp_dsp::wdf::WdfTriodeStage::process(stage, other, input.data() + offset,
                                                  input.data() + otherOffset, output.data(),
                                                  otherOutput.data(), blockSize, 1.0);
        else
            stage.process(input.data() + offset, output.data(), blockSize, 1.0);
        benchmark::DoNotOptimize(output.data());
        benchmark::DoNotOptimize(otherOutput.data());
        benchmark::ClobberMemory();
        offset = (offset + blockSize) % input.size();
    }
    vandrel::bench::reportPerSample(state, twoChannels ? 2 * blockSize : blockSize);
    setTableCell(state, kStageSection,
                 std::string(second ? "triode V2" : "triode V1") + (loud ? ", loud" : ", quiet")
                     + (twoChannels ? ", two channels" : ""),
                 kColumn);
}
BENCHMARK(BM_TriodeStage)->ArgsProduct({ { 0, 1 }, { 0, 1 }, { 0, 1 } })->ArgNames({ "v2", "loud", "pair" });

// While resting the tone stack is a 4 x 4 scattering product, which the engine runs a block
// at a time; while a control ramps it also solves its 6 x 6 nodal system (here on every
// sample, the worst case; the engine solves it every 16 samples).
void BM_ToneStack(benchmark::State& state)
{
    const bool ramping = state.range(0) != 0;
    amp_dsp::wdf::WdfPassiveToneStack stack;
    stack.prepare(engineRate);
    const auto input = testSignal(0.5, engineRate);
    if (ramping)
    {
        double treble = 0.0;
        runPerSample(state, input,
                     [&](double x)
                     {
                         treble = treble > 1.0 ? 0.0 : treble + 1.0e-4;
                         stack.setControls(0.5, 0.5, treble);
                         if (stack.isDirty())
                             stack.updateScattering();
                         return stack.process(x);
                     });
    }
    else
    {
        std::vector<double> output(blockSize);
        std::size_t offset = 0;
        for (auto _ : state)
        {
            stack.process(input.data() + offset, output.data(), blockSize);
            benchmark::DoNotOptimize(output.data());
            benchmark::ClobberMemory();
            offset = (offset + blockSize) % input.size();
        }
        vandrel::bench::reportPerSample(state);
    }
    setTableCell(state, kStageSection, ramping ? "tone stack, control moving" : "tone stack, at rest",
                 kColumn);
}
BENCHMARK(BM_ToneStack)->ArgName("ramping")->Arg(0)->Arg(1);

void BM_FirstOrderFilter(benchmark::State& state)
{
    amp_dsp::wdf::WdfHighPass filter;
    filter.prepare(engineRate);
    filter.setCutoff(2200.0, 100e3);
    runPerSample(state, testSignal(1.0, engineRate), [&](double x) { return filter.process(x); });
    setTableCell(state, kStageSection, "first-order RC section", kColumn);
}
BENCHMARK(BM_FirstOrderFilter);

void BM_SpringTank(benchmark::State& state)
{
    amp_dsp::SpringTank tank;
    tank.prepare(engineRate);
    const auto input = testSignal(0.5, engineRate);
    std::vector<double> output(blockSize);
    std::size_t offset = 0;
    for (auto _ : state)
    {
        tank.process(input.data() + offset, output.data(), blockSize);
        benchmark::DoNotOptimize(output.data());
        offset = (offset + blockSize) % input.size();
    }
    vandrel::bench::reportPerSample(state);
    setTableCell(state, kStageSection, "spring tank", kColumn);
}
BENCHMARK(BM_SpringTank);

// Quiet input leaves the diode pair nearly off and the supply full; loud input clamps
// and sags.
void BM_PowerStage(benchmark::State& state)
{
    const bool loud = state.range(0) != 0;
    amp_dsp::wdf::WdfPowerStage stage;
    stage.setParams(amp_dsp::CleanVoicing::powerStage);
    stage.reserveForSampleRate(engineRate);
    stage.prepare(engineRate);
    runPerSample(state, testSignal(loud ? 3.0 : 0.05, engineRate),
                 [&](double x) { return stage.process(x); });
    setTableCell(state, kStageSection, loud ? "power stage, loud" : "power stage, quiet", kColumn);
}
BENCHMARK(BM_PowerStage)->ArgName("loud")->Arg(0)->Arg(1);

// The whole engine on a stereo block at its default settings (reverb on, tremolo off):
// identical channels share one circuit's work, different ones run both; at rest, with a
// knob turning, or with a new sound's controls gliding in. Per engine sample and channel.
void BM_WholeEngine(benchmark::State& state)
{
    constexpr int channels = 2;
    const bool different = state.range(0) != 0;
    const bool turning = state.range(1) == 1;
    const bool newSound = state.range(1) == 2;
    amp_dsp::CleanAmpEngine engine;
    engine.reserveForSampleRate(engineRate);
    engine.prepare({ engineRate, static_cast<juce::uint32>(blockSize), channels });
    const auto input = testSignal(0.2, engineRate);
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(blockSize));
    std::size_t offset = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            for (std::size_t n = 0; n < blockSize; ++n)
            {
                const std::size_t i = different && c == 1 ? (offset + n + 977) % input.size() : offset + n;
                buffer.setSample(c, static_cast<int>(n), static_cast<float>(input[i]));
            }
        offset = (offset + blockSize) % input.size();

        // A new treble target every block keeps its 20 ms ramp going all the time.
        if (turning)
            engine.setParameter(amp_dsp::CleanAmpEngine::treble, offset % (2 * blockSize) == 0 ? 0.3f : 0.7f);

        // Or a new sound's volume every block: the tank's stored sound follows it at every chunk.
        if (newSound)
        {
            engine.takeNextValuesAsNewSound();
            engine.setParameter(amp_dsp::CleanAmpEngine::volume, offset % (2 * blockSize) == 0 ? 0.3f : 0.7f);
        }

        juce::dsp::AudioBlock<float> block(buffer);
        engine.process(block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    vandrel::bench::reportPerSample(state, blockSize * channels);
    std::string row = different ? "whole engine, different channels" : "whole engine, identical channels";
    if (turning)
        row += ", treble turning";
    if (newSound)
        row += ", a new sound coming in";
    setTableCell(state, kStageSection, row, kColumn);
}
BENCHMARK(BM_WholeEngine)->ArgsProduct({ { 0, 1 }, { 0, 1, 2 } })->ArgNames({ "different", "turning" });
} // namespace
