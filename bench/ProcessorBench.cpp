#include "bench/BenchSupport.h"
#include "bench/ProcessorFixtures.h"
#include "plugin/CleanAmpProcessor.h"
#include "testbench/EngineProcessor.h"
#include "testbench/TestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using namespace vandrel::bench;

const char* const kConfigNames[] = { "IIR 2x", "IIR 4x", "IIR 8x", "Linear 2x", "Linear 4x", "Linear 8x" };

const char* const kRealTimeSection
    = "Processor real-time factor (audio seconds per CPU second; 48 kHz stereo, 256-sample blocks, "
      "default parameters)";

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

/** Plays the input through the prepared processor in host blocks, 16 of them before timing;
    the RTF counter is seconds of audio processed per CPU second. */
template <typename Processor>
void timeRealTime(benchmark::State& state, Processor& processor, juce::AudioBuffer<float> input)
{
    BlockFeeder feeder(std::move(input));
    for (int i = 0; i < 16; ++i)
        feeder.next(processor);

    for (auto _ : state)
    {
        feeder.next(processor);
        benchmark::DoNotOptimize(feeder.output());
    }

    const double audioSeconds = static_cast<double>(state.iterations()) * hostBlock / hostRate;
    state.counters["RTF"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

/** range(0): configuration; range(1): channels differ; range(2): cabinet bypassed. RTF is
    seconds of audio processed per CPU second. */
template <typename Processor> void runRealTimeFactor(benchmark::State& state, const char* section)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int config = static_cast<int>(state.range(0));
    const bool different = state.range(1) != 0;
    const bool bypassed = state.range(2) != 0;

    Processor processor;
    prepareForConfig(processor, config, bypassed);
    timeRealTime(state, processor, makeGuitarInput(different));
    juce::String column = different ? "different channels" : "identical channels";
    if (bypassed)
        column << ", cabinet bypassed";
    setTableCell(state, section, kConfigNames[config], column.toStdString());
}

void BM_ProcessorRealTimeFactor(benchmark::State& state)
{
    runRealTimeFactor<CleanAmpProcessor>(state, kRealTimeSection);
}

/** The amp bypassed by its own parameter (which keeps it running, so that it comes back
    without a click) against the same configuration playing: range(0) is the configuration,
    range(1) the bypass. */
void BM_AmpBypassRealTimeFactor(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int config = static_cast<int>(state.range(0));
    const bool bypassed = state.range(1) != 0;

    CleanAmpProcessor processor;
    setParameter(processor.apvts, "bypass", bypassed ? 1.0f : 0.0f);
    prepareForConfig(processor, config, false);
    timeRealTime(state, processor, makeGuitarInput(false));
    setTableCell(state, "Amp bypassed by its own parameter, real-time factor", kConfigNames[config],
                 bypassed ? "bypassed" : "playing");
}

BENCHMARK(BM_AmpBypassRealTimeFactor)
    ->ArgsProduct({ { 1, 5 }, { 0, 1 } })
    ->ArgNames({ "config", "bypassed" })
    ->Unit(benchmark::kMicrosecond);

/** The chain alone: input stage, oversampling, cabinet and post stage around an engine
    that does nothing. */
void BM_ChainRealTimeFactor(benchmark::State& state)
{
    runRealTimeFactor<PassThroughProcessor>(
        state, "Chain around a pass-through engine, real-time factor (input, oversampling, cabinet, post)");
}

BENCHMARK(BM_ProcessorRealTimeFactor)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 5, 1), { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "config", "different", "bypassed" })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainRealTimeFactor)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 5, 1), { 0, 1 }, { 0 } })
    ->ArgNames({ "config", "different", "bypassed" })
    ->Unit(benchmark::kMicrosecond);

/** Block times over ten seconds at the defaults that start with identical channels and
    turn stereo half-way, with a tone control and the blend moving: the worst block over
    the median. One pass, timed block by block. */
void BM_WorstBlockTime(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    CleanAmpProcessor processor;
    prepareForConfig(processor, static_cast<int>(state.range(0)), false);

    const int total = static_cast<int>(hostRate * 10.0);
    auto input = makeGuitarInput(false, total);
    const auto stereo = makeGuitarInput(true, total);
    input.copyFrom(1, total / 2, stereo, 1, total / 2, total - total / 2);

    juce::AudioBuffer<float> block(hostChannels, hostBlock);
    juce::MidiBuffer midi;
    std::vector<double> times;
    const int blocks = total / hostBlock;
    times.reserve(static_cast<size_t>(blocks));

    for (auto _ : state)
    {
        times.clear();
        for (int b = 0; b < blocks; ++b)
        {
            // The treble turns over the third second, the blend over the seventh.
            if (b * hostBlock >= static_cast<int>(hostRate * 2)
                && b * hostBlock < static_cast<int>(hostRate * 3))
                setParameter(processor.apvts, "clean_treble",
                             5.8f + 3.0f * static_cast<float>(b * hostBlock - hostRate * 2) / 48000.0f);
            if (b * hostBlock >= static_cast<int>(hostRate * 6)
                && b * hostBlock < static_cast<int>(hostRate * 7))
                setParameter(processor.apvts, "ir_blend",
                             static_cast<float>(b * hostBlock - hostRate * 6) / 48000.0f);

            for (int c = 0; c < hostChannels; ++c)
                block.copyFrom(c, 0, input, c, b * hostBlock, hostBlock);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock(block, midi);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }

    auto sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    const auto worstAt = std::max_element(times.begin(), times.end()) - times.begin();

    state.counters["median (us)"] = median;
    state.counters["worst (us)"] = worst;
    state.counters["worst / median"] = worst / median;
    state.counters["worst at (s)"] = static_cast<double>(worstAt * hostBlock) / hostRate;
    setTableCell(state,
                 "Block times over 10 s at the defaults: identical channels, stereo from 5 s, treble "
                 "turning at 2-3 s, blend at 6-7 s",
                 kConfigNames[state.range(0)], "*");
}

BENCHMARK(BM_WorstBlockTime)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

/** Resident memory of this process, bytes. */
double residentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

/** Resident memory one prepared instance adds (48 kHz, 256-sample blocks, cabinets
    loaded, one block played): the growth over 16 instances, divided by 16. */
void BM_MemoryPerInstance(benchmark::State& state)
{
    constexpr int instances = 16;
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto makePlaying = []
    {
        auto processor = std::make_unique<CleanAmpProcessor>();
        prepareForConfig(*processor, 1, false);
        BlockFeeder feeder(makeGuitarInput(false, hostBlock * 2));
        feeder.next(*processor);
        return processor;
    };

    // What the first instance alone brings (JUCE's and the stock cabinets' one-off data).
    makePlaying().reset();

    for (auto _ : state)
    {
        const double before = residentBytes();
        std::vector<std::unique_ptr<CleanAmpProcessor>> processors;
        for (int i = 0; i < instances; ++i)
            processors.push_back(makePlaying());
        state.counters["MB"] = (residentBytes() - before) / instances / 1.0e6;
    }
    setTableCell(state, "Resident memory per prepared instance (growth over 16 instances / 16)",
                 "CleanAmpProcessor", "48 kHz, 256-sample blocks");
}
BENCHMARK(BM_MemoryPerInstance)->Iterations(1)->Unit(benchmark::kMillisecond);

/** The largest state a restore takes (at every limit of SavedState: 256 KiB of text, 1024
    elements, 4096 attributes), restored and saved again, as a host reopening a project and
    saving it does. The limits hold this to milliseconds; 100 000 attributes took 24 s to save. */
void BM_StateAtTheLimits(benchmark::State& state)
{
    namespace State = amp_ui::SavedState;
    const juce::ScopedJuceInitialiser_GUI juce;
    CleanAmpProcessor processor;
    juce::MemoryBlock fresh;
    processor.getStateInformation(fresh);
    std::string text(static_cast<const char*>(fresh.getData()) + 8, fresh.getSize() - 9);

    int ownElements = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
        ownElements += text[at + 1] != '/' && text[at + 1] != '?' ? 1 : 0;
    const auto ownAttributes = static_cast<int>(std::count(text.begin(), text.end(), '='));
    const int spareElements = State::kMaxElements - ownElements - 1;
    std::string extra = "<X";
    for (int i = 0; i < State::kMaxAttributes - ownAttributes - spareElements; ++i)
        extra += " a" + std::to_string(i) + "=\"1\"";
    extra += ">";
    for (int i = 0; i < spareElements; ++i)
        extra += "<Y b=\"2\"/>";
    extra += "</X>";
    text.insert(text.find("<PARAM"), extra);
    text.insert(text.find("irAPath=\"") + 9,
                std::string(static_cast<size_t>(State::kMaxTextBytes) - text.size() - 4, 'p'));

    juce::MemoryOutputStream out;
    out.writeInt(static_cast<int>(State::kMagic));
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    const auto blob = out.getMemoryBlock();

    double totalMs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!processor.restoreState(blob.getData(), static_cast<int>(blob.getSize())))
            state.SkipWithError("the state at the limits was refused");
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        benchmark::DoNotOptimize(saved.getData());
        totalMs
            += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms"]
        = totalMs / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    setTableCell(state, "A saved state at every limit (256 KiB, 1024 elements, 4096 attributes)",
                 "CleanAmpProcessor", "restore and save again");
}
BENCHMARK(BM_StateAtTheLimits)->Unit(benchmark::kMillisecond);
} // namespace
