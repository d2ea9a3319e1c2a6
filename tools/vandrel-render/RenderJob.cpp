/*
 * Renders one audio file through an amplifier processor of its own and writes the result as a WAV
 * file. The input is opened first, then the writer, then the processor is restored and prepared; a
 * failure at any of these steps ends the job with a report. The main loop then reads a block,
 * processes it in place and writes what remains after the latency is skipped, stopping at MIDI
 * events so that they take effect at their sample. The output is committed only after the last
 * block, and progress is shared with the other jobs through the bar.
 */
#include "RenderJob.h"

#include "AudioFileInput.h"
#include "OutputFormat.h"
#include "SafeWavWriter.h"

#include "plugin/CleanAmpProcessor.h"

#include <algorithm>
#include <cmath>

namespace amp_render
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

RenderReport failed(std::string error)
{
    RenderReport report;
    report.error = std::move(error);
    return report;
}

/** The broadcast-wave fields (origin, description, time reference): a DAW uses the time
    reference to place the rendered take where the DI take sat. */
juce::StringPairArray broadcastWaveMetadata(const juce::AudioFormatReader& reader)
{
    juce::StringPairArray kept;
    const auto& all = reader.metadataValues;
    for (int i = 0; i < all.size(); ++i)
        if (all.getAllKeys()[i].startsWithIgnoreCase("bwav"))
            kept.set(all.getAllKeys()[i], all.getAllValues()[i]);
    return kept;
}

/** A float file may hold NaN or infinity, which would stay in the amp's filters for good;
    they are played as silence. */
void zeroNonFinite(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
    }
}

// Must agree with the channel counts used for the buffer: one channel is mono, and any other count
// is treated as stereo.
juce::AudioChannelSet channelSet(int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** Restores the state, sets the layout and prepares; then waits until the cabinet slots hold
    what the state names, so that the first block already plays them. */
std::string prepareProcessor(CleanAmpProcessor& processor, const RenderSettings& settings, double sampleRate,
                             int inputChannels, int outputChannels)
{
    processor.setStateInformation(settings.state.getData(), static_cast<int>(settings.state.getSize()));

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet(inputChannels));
    layout.outputBuses.add(channelSet(outputChannels));
    // The layout is settled before prepareToPlay, so the processor prepares for the channels it
    // will really receive.
    if (!processor.setBusesLayout(layout))
        return "the amplifier refused a " + std::to_string(inputChannels) + "-in, "
            + std::to_string(outputChannels) + "-out layout";

    processor.setNonRealtime(true);
    // In JUCE, prepareToPlay does not itself update what getSampleRate and getBlockSize return; a
    // host sets them beforehand, as is done here.
    processor.setRateAndBufferSizeDetails(sampleRate, settings.blockSize);
    processor.prepareToPlay(sampleRate, settings.blockSize);

    auto& loader = processor.getIRLoader();
    if (!loader.waitUntilIdle(settings.cabinetTimeoutMs))
        return "the cabinet impulse responses were not loaded within "
            + std::to_string(settings.cabinetTimeoutMs / 1000) + " s";

    const std::array<std::pair<Slot, juce::String>, 2> expected { { { Slot::A, settings.irPathA },
                                                                    { Slot::B, settings.irPathB } } };
    // An idle loader may also be one whose load failed, so the path each slot holds is compared
    // with the one expected.
    for (const auto& [slot, path] : expected)
        if (loader.getIRPath(slot) != path)
            return path.toStdString() + ": the impulse response could not be loaded";

    return {};
}
} // namespace

// At 44100 Hz, 2.5 seconds give 110250 samples; a negative length counts as no tail.
juce::int64 tailSamples(double tailSeconds, double sampleRate) noexcept
{
    return static_cast<juce::int64>(std::llround(std::max(0.0, tailSeconds) * sampleRate));
}

RenderReport renderFile(const RenderSettings& settings, const RenderTask& task, ProgressBar& progress)
{
    auto input = AudioFileInput::open(task.input);
    if (input.reader == nullptr)
        return failed(input.error);
    auto& reader = *input.reader;

    const auto format = OutputFormat::forInput(reader, settings.bits, settings.monoOutput);
    SafeWavWriter writer(task.output, format, broadcastWaveMetadata(reader));
    if (!writer.isOpen())
        return failed(writer.getError());

    const int inputChannels = static_cast<int>(reader.numChannels);
    CleanAmpProcessor processor;
    if (const auto problem
        = prepareProcessor(processor, settings, reader.sampleRate, inputChannels, format.numChannels);
        !problem.empty())
        return failed(task.input.getFullPathName().toStdString() + ": " + problem);

    RenderReport report;
    report.latencySamples = processor.getLatencySamples();
    const juce::int64 skip = settings.latencyCompensation ? report.latencySamples : 0;
    const juce::int64 inputLength = reader.lengthInSamples;
    const juce::int64 outputLength = inputLength + tailSamples(settings.tailSeconds, reader.sampleRate);
    // The skipped latency is processed in addition, so that the output keeps its full length. With
    // 48000 input samples at 48000 Hz, a 2.5 second tail and a latency of 64, the output has
    // 168000 samples and 168064 are processed.
    const juce::int64 processLength = outputLength + skip;

    // The processor's buffer has as many channels as its wider side, the output.
    const int block = settings.blockSize;
    juce::AudioBuffer<float> buffer(format.numChannels, block);
    juce::MidiBuffer midi;
    const auto run = [&](juce::AudioBuffer<float>& audio, juce::MidiBuffer& events)
    {
        if (settings.runBlock)
            settings.runBlock(processor, audio, events);
        else
            processor.processBlock(audio, events);
    };

    // The MIDI events on this input's sample clock, in time order; those after the end wait
    // for nothing.
    std::vector<std::pair<juce::int64, const TimedMidiEvent*>> midiAt;
    for (const auto& event : settings.midiEvents)
    {
        // An event at 1.5 seconds falls on sample 66150 at 44100 Hz. Stopping at the first one
        // past the end relies on the events being in time order. The stored pointers refer to
        // settings.midiEvents, which must stay unchanged during the render.
        const double at = std::round(event.seconds * reader.sampleRate);
        if (!(at < static_cast<double>(processLength)))
            break;
        midiAt.emplace_back(static_cast<juce::int64>(at), &event);
    }
    size_t nextMidi = 0;

    for (juce::int64 position = 0; position < processLength;)
    {
        // Events that share a sample go out together, in their order. Afterwards the next event
        // lies beyond position, so the block below has at least one sample and the loop moves on.
        if (nextMidi < midiAt.size() && midiAt[nextMidi].first <= position)
        {
            juce::MidiBuffer due;
            for (; nextMidi < midiAt.size() && midiAt[nextMidi].first <= position; ++nextMidi)
                due.addEvent(midiAt[nextMidi].second->bytes.data(), midiAt[nextMidi].second->size, 0);
            // Shares the channel pointers of buffer but has a length of zero, so the events are
            // delivered without any audio time passing.
            juce::AudioBuffer<float> noSamples(buffer.getArrayOfWritePointers(), format.numChannels, 0, 0);
            run(noSamples, due);
            // The order matters: the pending work may choose another cabinet, and only then can
            // the wait cover its loading.
            processor.getMidi().dispatchPending();
            if (!processor.getIRLoader().waitUntilIdle(settings.cabinetTimeoutMs))
                return failed(task.input.getFullPathName().toStdString()
                              + ": a cabinet the MIDI file chose was not loaded in time");
        }

        juce::int64 end = std::min<juce::int64>(position + block, processLength);
        // With blocks of 256, position 512 and an event at 600, this block has 88 samples, and the
        // next one starts at 600 after the event is handed over.
        if (nextMidi < midiAt.size())
            end = std::min(end, midiAt[nextMidi].first);
        const int count = static_cast<int>(end - position);
        // Processing is in place, so the buffer still holds the last output. Clearing it gives
        // silence for the tail and for an output channel that a mono input does not fill.
        buffer.clear();

        if (position < inputLength)
        {
            // The last block of input may be partly tail: with 1000 input samples, position 768
            // and count 256, 232 samples are read and 24 stay silent.
            const int fromFile = static_cast<int>(std::min<juce::int64>(count, inputLength - position));
            if (!reader.read(buffer.getArrayOfWritePointers(), inputChannels, position, fromFile))
                return failed(task.input.getFullPathName().toStdString() + ": reading failed");
            if (reader.usesFloatingPointData)
                zeroNonFinite(buffer, inputChannels, fromFile);
        }

        // A view of the same memory, cut to count samples, so the processed audio can be written
        // from buffer below.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), format.numChannels, 0, count);
        run(view, midi);

        // Output sample k is processed sample k + skip.
        const juce::int64 first = std::max<juce::int64>(position, skip);
        const juce::int64 last = std::min<juce::int64>(position + count, processLength);
        // With a skip of 300 and blocks of 256, the first block writes nothing. The second covers
        // 256 to 512 and writes 212 samples, starting at offset 44.
        if (last > first)
        {
            const int n = static_cast<int>(last - first);
            if (!writer.write(buffer, static_cast<int>(first - position), n))
                return failed(writer.getError());
            // Over a complete render these counts add up to outputLength; skipped latency is not
            // counted as progress.
            report.outputSamples += n;
            progress.advance(n);
        }
        position = end;
    }

    processor.releaseResources();

    // The report stays a failure until the commit has succeeded, since the finished file may still
    // fail to reach its place.
    if (!writer.commit())
        return failed(writer.getError());

    report.ok = true;
    report.clippedSamples = writer.getClippedSamples();
    progress.fileDone();
    return report;
}
} // namespace amp_render
