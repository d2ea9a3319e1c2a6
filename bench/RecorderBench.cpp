#include "app/TakeFifo.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{
/** The audio thread's part of recording a take: one device cycle of range(0) frames, a mono
    DI and the stereo amp, copied into the take's queue. The writer's side empties the queue
    between cycles and is not timed. */
void BM_TakeQueuePush(benchmark::State& state)
{
    const auto frames = static_cast<int>(state.range(0));
    constexpr int kChannels = 3;
    amp_ui::TakeFifo fifo(kChannels, 48000);
    std::vector<std::vector<float>> channels(kChannels,
                                             std::vector<float>(static_cast<size_t>(frames), 0.25f));
    const float* pointers[kChannels] = { channels[0].data(), channels[1].data(), channels[2].data() };
    amp_ui::TakeFifo::Block block;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool queued = fifo.push(pointers, frames);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(queued);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        fifo.pop(block);
    }
    vandrel::bench::reportPerSample(state, static_cast<size_t>(frames));
    vandrel::bench::setTableCell(
        state, "Take recorder, audio thread: a cycle into the queue, per frame (DI + stereo amp)",
        "mono DI, stereo amp", "block " + std::to_string(frames));
}
BENCHMARK(BM_TakeQueuePush)->Arg(64)->Arg(256)->Arg(1024)->ArgName("block")->UseManualTime();
} // namespace
