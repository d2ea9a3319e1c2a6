#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfTriodeStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::size_t blockSize = 512;

/** A guitar-like test signal: a decaying 110 Hz note with a few partials. */
std::vector<double> testSignal(double amplitude)
{
    std::vector<double> x(blockSize * 64);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double t = double(n) / sampleRate;
        const double w = 2.0 * 3.14159265358979323846 * 110.0 * t;
        x[n] = amplitude * std::exp(-3.0 * t)
            * (std::sin(w) + 0.4 * std::sin(2.0 * w) + 0.2 * std::sin(3.0 * w));
    }
    return x;
}

/** Reports the time per sample as "per_sample" (seconds, shown with an SI prefix). */
void reportPerSample(benchmark::State& state)
{
    state.counters["per_sample"] = benchmark::Counter(
        double(blockSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WdfHighPassProcess(benchmark::State& state)
{
    amp_dsp::wdf::WdfHighPass filter;
    filter.prepare(sampleRate);
    filter.setCutoff(110.0, 100e3);
    const auto input = testSignal(1.0);
    std::size_t offset = 0;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < blockSize; ++n)
            sum += filter.process(input[offset + n]);
        benchmark::DoNotOptimize(sum);
        offset = (offset + blockSize) % input.size();
    }
    reportPerSample(state);
}
BENCHMARK(BM_WdfHighPassProcess);

// Quiet input keeps the grid out of conduction; loud input clamps it and takes both sides
// of the plate transfer.
void BM_WdfTriodeStageProcess(benchmark::State& state)
{
    amp_dsp::wdf::WdfTriodeStage stage;
    stage.setParams(amp_dsp::wdf::cleanV1TriodeParams());
    stage.prepare(sampleRate);
    const auto input = testSignal(state.range(0) == 0 ? 0.05 : 4.0);
    std::size_t offset = 0;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < blockSize; ++n)
            sum += stage.process(input[offset + n], 1.0);
        benchmark::DoNotOptimize(sum);
        offset = (offset + blockSize) % input.size();
    }
    reportPerSample(state);
}
BENCHMARK(BM_WdfTriodeStageProcess)->ArgName("loud")->Arg(0)->Arg(1);
} // namespace
