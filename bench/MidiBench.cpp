#include "bench/BenchSupport.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <array>

namespace
{
using vandrel::bench::reportPerSample;
using vandrel::bench::setTableCell;
namespace ids = amp_ui::ParameterIDs;

constexpr int kBlockSize = 256;

/** range(0): 0 no MIDI, 1 sixteen controller moves on eight bound knobs, 2 a flood of 4096
    events of every kind. What reading a block's MIDI costs the audio thread: the events
    read, the parameters they move set and marked for the message thread. */
void BM_MidiAudioThread(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int mode = static_cast<int>(state.range(0));
    CleanAmpProcessor processor;
    auto& midi = processor.getMidi();
    const char* const knobs[] = { ids::cleanVolume, ids::cleanTreble, ids::cleanBass, ids::cleanReverb,
                                  ids::inputGain,   ids::postHpf,     ids::postLpf,   ids::outputLevel };
    for (int i = 0; i < 8; ++i)
        midi.bind(knobs[i], 20 + i);

    // Two blocks whose controllers stand at other values, played in turn, so that every move
    // is a change.
    const int events = mode == 0 ? 0 : mode == 1 ? 16 : 4096;
    std::array<juce::MidiBuffer, 2> blocks;
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < events; ++i)
        {
            const int value = (i + 64 * b) % 128;
            const auto message = mode == 1 || i % 4 == 0
                ? juce::MidiMessage::controllerEvent(1, 20 + i % 8, value)
                : i % 4 == 1 ? juce::MidiMessage::controllerEvent(1 + i % 16, 1, value)
                : i % 4 == 2 ? juce::MidiMessage::noteOn(1, 40 + i % 40, 0.5f)
                             : juce::MidiMessage::programChange(1, i % 8);
            blocks[static_cast<size_t>(b)].addEvent(message, i % kBlockSize);
        }

    size_t turn = 0;
    for (auto _ : state)
    {
        midi.process(blocks[turn]);
        turn ^= 1;
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlockSize);
    const char* const rows[] = { "no MIDI", "16 controller moves", "4096 events" };
    setTableCell(state, "MIDI read on the audio thread, per sample (256-sample blocks)", rows[mode],
                 "MidiControl::process");
}
BENCHMARK(BM_MidiAudioThread)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);
} // namespace
