#include "bench/BenchSupport.h"
#include "dsp/tuner/TunerAnalyser.h"
#include "plugin/CleanAmpProcessor.h"
#include "testbench/PluckedString.h"
#include "testbench/TestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using vandrel::bench::reportPerSample;
using vandrel::bench::setTableCell;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

juce::AudioBuffer<float> guitarBlock()
{
    juce::AudioBuffer<float> block(2, kBlockSize);
    for (int i = 0; i < kBlockSize; ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample(c, i, static_cast<float>(vandrel::test::guitarLike(i, kSampleRate)));
    return block;
}

/** range(0): 0 hidden, 1 shown and muting (the output faded out), 2 shown without the mute.
    What the tuner adds to each block on the audio thread: the copy into the ring and the
    mute. The ring is emptied after each block, as the analysis thread keeps it. */
void BM_TunerAudioThread(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    amp_ui::TunerFeed feed;
    feed.prepare(kSampleRate);
    feed.setOn(mode != 0);
    feed.setMuteWhileTuning(mode == 1);
    const auto input = guitarBlock();
    auto block = input;

    for (auto _ : state)
    {
        feed.push(block, 2, 1.0f);
        feed.applyMute(block, 2);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        feed.getRing().discardAll();
    }
    reportPerSample(state, kBlockSize);
    const char* const rows[] = { "hidden", "shown, muting", "shown, not muting" };
    setTableCell(state, "Tuner on the audio thread, per sample (48 kHz stereo, 256-sample blocks)",
                 rows[mode], "ring and mute");
}
BENCHMARK(BM_TunerAudioThread)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

/** The whole processor with the tuner hidden or shown (not muting, so that the amp's output
    is what it always is), at the defaults, IIR 4x. */
void BM_TunerProcessor(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool shown = state.range(0) != 0;
    CleanAmpProcessor processor;
    processor.prepareToPlay(kSampleRate, kBlockSize);
    processor.getIRLoader().waitUntilIdle(60000);
    processor.getTuner().setMuteWhileTuning(false);
    processor.getTuner().setOn(shown);

    const auto input = guitarBlock();
    auto block = input;
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.makeCopyOf(input, true);
        processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        processor.getTuner().getRing().discardAll();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlockSize / kSampleRate;
    state.counters["RTF"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    setTableCell(state, "Tuner: processor real-time factor (48 kHz, 256-sample blocks, defaults, IIR 4x)",
                 shown ? "tuner shown" : "tuner hidden", "real-time factor");
}
BENCHMARK(BM_TunerProcessor)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

/** One reading off the audio thread: 50 ms of a ringing string taken in, then analysed.
    range(0): the host rate; range(1): 0 a low E, 1 the high E at the 12th fret. */
void BM_TunerReading(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    vandrel::test::PluckedString pluck;
    pluck.hz = state.range(1) == 0 ? 82.407 : 659.255;
    const auto signal = pluck.render(3.0, rate, 0.0);
    const auto hop = static_cast<std::size_t>(0.05 * rate);

    amp_dsp::tuner::TunerAnalyser analyser;
    analyser.prepare(rate);
    analyser.push(signal.data(), hop * 4);
    std::size_t position = hop * 4;
    for (auto _ : state)
    {
        if (position + hop > signal.size())
            position = hop * 4;
        analyser.push(signal.data() + position, hop);
        position += hop;
        benchmark::DoNotOptimize(analyser.analyse());
    }
    state.counters["ms"] = benchmark::Counter(
        1.0e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    setTableCell(
        state,
        "Tuner: one reading on the analysis thread (50 ms of input taken in and analysed; 20 a second "
        "while shown)",
        std::to_string(state.range(0)) + " Hz", state.range(1) == 0 ? "low E" : "high E, 12th fret");
}
BENCHMARK(BM_TunerReading)
    ->ArgsProduct({ { 44100, 48000, 96000, 192000 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond);
} // namespace
