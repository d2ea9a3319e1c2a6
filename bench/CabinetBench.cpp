/*
 * Measures the two costs of convolving with cabinet responses: running the stage on audio, and
 * converting a response to another sample rate. The first benchmark picks its responses, prepares
 * the loader and waits for loading to end before its timed loop starts, so loading stays out of
 * the figure. The second calls the resampler directly, with no loader. Both label their runs for
 * the summary table.
 */
#include "bench/BenchSupport.h"
#include "dsp/cabinet/DualIRLoader.h"
#include "dsp/cabinet/IRResampling.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

/** The cabinet stage on stereo blocks of range(0) samples at 48 kHz, blending two stock
    cabinets, or (range(1) = 1) two one-second responses. */
void BM_CabinetProcess(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));
    const bool longResponses = state.range(1) != 0;

    amp_dsp::DualIRLoader loader;
    juce::File longFile;
    if (longResponses)
    {
        longFile = juce::File::createTempFile(".wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(longFile), 48000.0, 1, 24, {}, 0));
        juce::AudioBuffer<float> ir(1, 48000);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample(0, i, static_cast<float>(0.3 * std::exp(-i / 6000.0) * std::sin(i * 0.013)));
        writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
        // Destroying the writer completes the WAV header and closes the stream, so this must come
        // before the loader opens the file.
        writer.reset();
        loader.loadFile(Slot::A, longFile);
        loader.loadFile(Slot::B, longFile);
    }
    else
    {
        loader.selectStock(Slot::A, 0);
        loader.selectStock(Slot::B, 2);
    }
    loader.setBlend(0.5f);
    loader.prepare({ 48000.0, static_cast<juce::uint32>(blockSize), 2 });
    // Waits up to 60 seconds. After SkipWithError the timed loop below does not run, so no time is
    // taken with responses missing.
    if (!loader.waitUntilIdle(60000))
        state.SkipWithError("the responses did not load");

    const auto signal = vandrel::bench::testSignal(0.3, 48000.0);
    juce::AudioBuffer<float> buffer(2, blockSize);
    size_t position = 0;
    for (auto _ : state)
    {
        // The block below refers to this buffer's own memory, so the input is written afresh each
        // iteration. The position carries on across blocks and wraps after 32768 samples.
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % signal.size())
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, static_cast<float>(signal[position]));
        juce::dsp::AudioBlock<float> block(buffer);
        loader.process(block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    // Counts sample frames, not frames times channels: an iteration of 16 frames is divided by 16,
    // though both channels were processed.
    vandrel::bench::reportPerSample(state, static_cast<size_t>(blockSize));
    vandrel::bench::setTableCell(state, "Cabinet stage alone, stereo, blend 0.5, per sample (both channels)",
                                 longResponses ? "two 1 s responses" : "two stock cabinets",
                                 "block " + std::to_string(blockSize));

    if (longResponses)
        longFile.deleteFile();
}
BENCHMARK(BM_CabinetProcess)
    ->ArgsProduct({ { 16, 32, 64, 128, 256, 512 }, { 0, 1 } })
    ->ArgNames({ "block", "long" });

/** Resampling a two-second mono response from range(0) Hz to range(1) Hz: the worker's
    largest job. */
void BM_ResampleTwoSeconds(benchmark::State& state)
{
    const auto from = static_cast<double>(state.range(0));
    const auto to = static_cast<double>(state.range(1));
    juce::AudioBuffer<float> source(1, static_cast<int>(2.0 * from));
    for (int i = 0; i < source.getNumSamples(); ++i)
        source.setSample(0, i, static_cast<float>(std::exp(-i / from) * std::sin(i * 0.05)));

    for (auto _ : state)
    {
        // A fresh copy gives each iteration the same input, whatever the call does to its buffer.
        auto buffer = source;
        benchmark::DoNotOptimize(amp_dsp::resampleToRate(buffer, from, to));
    }
    // The inverted rate gives milliseconds per iteration: at 5 ms each, 0.001 / 0.005 = 0.2,
    // inverted to 5.
    state.counters["ms"] = benchmark::Counter(
        1.0e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    vandrel::bench::setTableCell(
        state, "Worker: resampling a two-second response",
        std::to_string(state.range(0)) + " Hz to " + std::to_string(state.range(1)) + " Hz", "time");
}
BENCHMARK(BM_ResampleTwoSeconds)
    ->Args({ 44100, 48000 })
    ->Args({ 96000, 48000 })
    ->Args({ 44100, 192000 })
    ->Unit(benchmark::kMillisecond);
} // namespace
