#include "bench/BenchSupport.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfTriodeStage.h"

namespace
{
using vandrel::bench::runPerSample;
using vandrel::bench::testSignal;

constexpr double sampleRate = 48000.0;

void BM_WdfHighPassProcess(benchmark::State& state)
{
    amp_dsp::wdf::WdfHighPass filter;
    filter.prepare(sampleRate);
    filter.setCutoff(110.0, 100e3);
    runPerSample(state, testSignal(1.0, sampleRate), [&](double x) { return filter.process(x); });
}
BENCHMARK(BM_WdfHighPassProcess);

// Quiet input keeps the grid out of conduction; loud input clamps it and takes both sides
// of the plate transfer.
void BM_WdfTriodeStageProcess(benchmark::State& state)
{
    amp_dsp::wdf::WdfTriodeStage stage;
    stage.setParams(amp_dsp::wdf::cleanV1TriodeParams());
    stage.prepare(sampleRate);
    runPerSample(state, testSignal(state.range(0) == 0 ? 0.05 : 4.0, sampleRate),
                 [&](double x) { return stage.process(x, 1.0); });
}
BENCHMARK(BM_WdfTriodeStageProcess)->ArgName("loud")->Arg(0)->Arg(1);
} // namespace
