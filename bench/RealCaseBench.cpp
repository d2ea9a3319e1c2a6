// The processor at its defaults (4x IIR, 48 kHz) in the cases hosts give it: a mono guitar on
// both inputs, a stereo source, a mono track whose second input is silent, silence, quiet
// and constant input, the tremolo on, small blocks, a tone control turning. Each row's
// real-time factor and its cost against the first row's (a mono guitar in 256-sample blocks).

#include "bench/BenchSupport.h"
#include "bench/ProcessorFixtures.h"
#include "plugin/CleanAmpProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace
{
using namespace vandrel::bench;

const char* const kSection
    = "Real cases at the defaults (4x IIR, 48 kHz stereo; 256-sample blocks unless said)";

enum class Input
{
    identical, // a mono guitar on both inputs
    different, // a stereo source
    oneSilent, // a mono track: the guitar on the first input, the second silent
    silence,
    quiet, // the guitar 60 dB down
    constant, // a constant level on both inputs
};

enum class Lead
{
    warmUp, // a few blocks of the same input
    afterPlaying, // ten seconds of guitar, then the timed input (one minute of it)
    afterOneDifferingBlock, // one block whose channels differ, ten seconds of silence
};

struct RealCase
{
    const char* row;
    Input input;
    int blockSize = hostBlock;
    Lead lead = Lead::warmUp;
    float tremoloIntensity = 0.0f;
    bool trebleTurning = false;
};

const RealCase kCases[] = {
    { "identical channels (mono DI on both inputs)", Input::identical },
    { "different channels (stereo DI)", Input::different },
    { "a playing channel beside a silent one", Input::oneSilent },
    { "silence, fresh instance", Input::silence },
    { "silence, the minute after playing", Input::silence, hostBlock, Lead::afterPlaying },
    { "quiet input (guitar at -60 dB)", Input::quiet },
    { "constant input", Input::constant },
    { "tremolo on (intensity 5)", Input::identical, hostBlock, Lead::warmUp, 5.0f },
    { "treble turning", Input::identical, hostBlock, Lead::warmUp, 0.0f, true },
    { "identical channels after one block that differed", Input::identical, hostBlock,
      Lead::afterOneDifferingBlock },
    { "64-sample blocks", Input::identical, 64 },
    { "32-sample blocks", Input::identical, 32 },
    { "16-sample blocks", Input::identical, 16 },
};

juce::AudioBuffer<float> makeInput(Input kind)
{
    auto buffer = makeGuitarInput(kind == Input::different);
    switch (kind)
    {
    case Input::oneSilent:
        buffer.clear(1, 0, buffer.getNumSamples());
        break;
    case Input::silence:
        buffer.clear();
        break;
    case Input::quiet:
        buffer.applyGain(0.001f);
        break;
    case Input::constant:
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.05f, buffer.getNumSamples());
        break;
    case Input::identical:
    case Input::different:
        break;
    }
    return buffer;
}

/** Plays `seconds` of the input through the processor, in the feeder's blocks. */
void play(CleanAmpProcessor& processor, BlockFeeder& feeder, double seconds)
{
    const auto blocks = static_cast<int>(seconds * hostRate / feeder.getBlockSize());
    for (int b = 0; b < blocks; ++b)
        feeder.next(processor);
}

void BM_RealCase(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& c = kCases[state.range(0)];

    CleanAmpProcessor processor;
    setParameter(processor.apvts, "clean_trem_intensity", c.tremoloIntensity);
    prepareForConfig(processor, 1, false, c.blockSize);

    BlockFeeder feeder(makeInput(c.input), c.blockSize);
    BlockFeeder guitar(makeGuitarInput(false), c.blockSize);
    BlockFeeder silence(makeInput(Input::silence), c.blockSize);
    BlockFeeder stereo(makeGuitarInput(true), c.blockSize);

    double audioSeconds = 0.0;
    if (c.lead == Lead::afterPlaying)
    {
        // Each iteration: ten seconds of guitar, untimed, then a minute of the input.
        for (auto _ : state)
        {
            state.PauseTiming();
            play(processor, guitar, 10.0);
            state.ResumeTiming();
            play(processor, feeder, 60.0);
            audioSeconds += 60.0;
        }
    }
    else
    {
        if (c.lead == Lead::afterOneDifferingBlock)
        {
            stereo.next(processor);
            play(processor, silence, 10.0);
        }
        for (int i = 0; i < 16; ++i)
            feeder.next(processor);

        float treble = 5.8f;
        int blocks = 0;
        for (auto _ : state)
        {
            if (c.trebleTurning)
            {
                // Back and forth between 2 and 8 over about two seconds.
                treble += (blocks++ / 200) % 2 == 0 ? 0.03f : -0.03f;
                setParameter(processor.apvts, "clean_treble", treble);
            }
            feeder.next(processor);
            benchmark::DoNotOptimize(feeder.output());
        }
        audioSeconds = static_cast<double>(state.iterations()) * c.blockSize / hostRate;
    }

    state.counters["RTF"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    setTableCell(state, kSection, c.row, "real-time factor");
}

void realCaseArguments(benchmark::internal::Benchmark* b)
{
    b->ArgName("case");
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
        if (kCases[i].lead != Lead::afterPlaying)
            b->Arg(i);
}
BENCHMARK(BM_RealCase)->Apply(realCaseArguments)->Unit(benchmark::kMicrosecond);

// The minute after playing is timed whole, twice.
void minuteAfterPlayingArguments(benchmark::internal::Benchmark* b)
{
    b->ArgName("case");
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
        if (kCases[i].lead == Lead::afterPlaying)
            b->Arg(i);
}
BENCHMARK(BM_RealCase)->Apply(minuteAfterPlayingArguments)->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace
