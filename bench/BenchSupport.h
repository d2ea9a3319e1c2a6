#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace vandrel::bench
{
/** Samples each benchmark iteration processes per channel. */
inline constexpr std::size_t blockSize = 512;

/** A guitar-like test signal at `rate` hertz: a decaying 110 Hz note with a few partials,
    64 blocks long. */
inline std::vector<double> testSignal(double amplitude, double rate)
{
    std::vector<double> x(blockSize * 64);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double t = double(n) / rate;
        const double w = 2.0 * 3.14159265358979323846 * 110.0 * t;
        x[n] = amplitude * std::exp(-3.0 * t)
            * (std::sin(w) + 0.4 * std::sin(2.0 * w) + 0.2 * std::sin(3.0 * w));
    }
    return x;
}

/** Names the cell of the summary table (bench/BenchMain.cpp) that this run fills: its
    section, row and column. The value is the run's "RTF", "per_sample", "MB" or "ratio"
    counter. */
inline void setTableCell(benchmark::State& state, const std::string& section, const std::string& row,
                         const std::string& column)
{
    state.SetLabel(section + '\t' + row + '\t' + column);
}

/** Reports the time per sample (and channel) as "per_sample" (seconds, shown with an SI
    prefix), for `samplesPerIteration` samples handled in each iteration. */
inline void reportPerSample(benchmark::State& state, std::size_t samplesPerIteration = blockSize)
{
    state.counters["per_sample"]
        = benchmark::Counter(double(samplesPerIteration),
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Runs `process(sample)` over the test signal a block per iteration and reports the time
    per sample. */
template <typename Process>
void runPerSample(benchmark::State& state, const std::vector<double>& input, Process&& process)
{
    std::size_t offset = 0;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < blockSize; ++n)
            sum += process(input[offset + n]);
        benchmark::DoNotOptimize(sum);
        offset = (offset + blockSize) % input.size();
    }
    reportPerSample(state);
}
} // namespace vandrel::bench
