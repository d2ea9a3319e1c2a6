/*
 * Turns a stock cabinet's bytes or a WAV file into a float buffer of one or two channels, refusing
 * input that cannot serve as an impulse response. open yields a stream and a display name, or a
 * reason; readImpulseResponse passes the stream on to readImpulseResponseStream, which checks
 * container, rate, channels and length before it sizes the buffer, then decodes in chunks and
 * scans the samples. Reasons are recorded through refuse at the point of failure. The rate and the
 * name are written only on success, but the buffer may already have been overwritten when a read
 * fails.
 */
#include "dsp/cabinet/ImpulseResponseReader.h"

#include "dsp/cabinet/StockCabinet.h"
#include "dsp/cabinet/WavReaderChecks.h"
#include "io/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace amp_dsp
{
namespace
{
constexpr int kReadChunkSamples = 4096; // between two looks at shouldAbort

// A null stream means the source was refused and error says why; otherwise error stays none and
// name is the one to display.
struct OpenedSource
{
    std::unique_ptr<juce::InputStream> stream;
    juce::String name;
    IRReadError error = IRReadError::none;
};

OpenedSource open(const IRSource& source)
{
    if (!source.isFile)
    {
        const auto& stock = getStockCabinet(source.stockIndex);
        // The false tells JUCE not to copy the bytes, so the stock cabinet's data must outlive the
        // stream.
        return { std::make_unique<juce::MemoryInputStream>(stock.data, static_cast<size_t>(stock.size),
                                                           false),
                 stock.name };
    }

    // juce::File insists on absolute paths; anything else is not a file we can name.
    if (!juce::File::isAbsolutePath(source.path))
        return { nullptr, {}, IRReadError::notFound };

    // Only a regular file is opened, and opening one never waits: a named pipe would block
    // the worker until a writer came, a device would read without end.
    const juce::File file(source.path);
    auto stream = std::make_unique<amp_io::RegularFileInputStream>(file);
    if (!stream->openedOk())
    {
        switch (stream->getKind())
        {
        case amp_io::FileKind::missing:
            return { nullptr, {}, IRReadError::notFound };
        case amp_io::FileKind::folder:
            return { nullptr, {}, IRReadError::folder };
        case amp_io::FileKind::fifo:
            return { nullptr, {}, IRReadError::pipe };
        case amp_io::FileKind::device:
            return { nullptr, {}, IRReadError::device };
        case amp_io::FileKind::socket:
            return { nullptr, {}, IRReadError::notRegularFile };
        // These kinds have no reason of their own: a regular file that still failed to open ends
        // up as cannotOpen below.
        case amp_io::FileKind::regular:
        case amp_io::FileKind::unreadable:
            break;
        }
        return { nullptr, {}, IRReadError::cannotOpen };
    }

    return { std::move(stream), file.getFileNameWithoutExtension() };
}

/** Notes why, for a caller that asked, and refuses. */
bool refuse(IRReadError* error, IRReadError why) noexcept
{
    if (error != nullptr)
        *error = why;
    return false;
}
} // namespace

// The texts are string literals, so the caller may keep the pointer and must not free it.
const char* describe(IRReadError error) noexcept
{
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a reason is added.
    switch (error)
    {
    case IRReadError::none:
        return "";
    case IRReadError::notFound:
        return "file not found";
    case IRReadError::folder:
        return "a folder, not a file";
    case IRReadError::pipe:
        return "a named pipe (FIFO), not a file";
    case IRReadError::device:
        return "a device, not a file";
    case IRReadError::notRegularFile:
        return "not a regular file";
    case IRReadError::cannotOpen:
        return "file cannot be opened";
    case IRReadError::empty:
        return "empty file";
    case IRReadError::notWav:
        return "not a WAV file";
    case IRReadError::damaged:
        return "damaged WAV file";
    case IRReadError::unsupportedFormat:
        return "unsupported sample format";
    case IRReadError::unsupportedRate:
        return "unsupported sample rate";
    case IRReadError::noSamples:
        return "no samples";
    case IRReadError::silent:
        return "holds no sound";
    case IRReadError::aborted:
        return "loading stopped";
    }
    return "";
}

bool readImpulseResponse(const IRSource& source, juce::AudioBuffer<float>& buffer, double& fileSampleRate,
                         juce::String& name, const AbortCheck& shouldAbort, IRReadError* error)
{
    auto opened = open(source);
    if (opened.stream == nullptr)
        return refuse(error, opened.error);

    // The callee has already recorded its reason in error, so a plain false is enough here.
    if (!readImpulseResponseStream(std::move(opened.stream), buffer, fileSampleRate, shouldAbort, error))
        return false;

    name = opened.name;
    return true;
}

bool readImpulseResponseStream(std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& buffer,
                               double& fileSampleRate, const AbortCheck& shouldAbort, IRReadError* error)
{
    using Limits = ImpulseResponseLimits;

    // Clears whatever an earlier call left in the caller's variable, so that success reads as
    // none.
    if (error != nullptr)
        *error = IRReadError::none;

    if (stream == nullptr)
        return refuse(error, IRReadError::cannotOpen);

    // Only a length of exactly 0 counts as empty. A JUCE stream that does not know its length may
    // report -1, and that goes on to the WAV check.
    if (stream->getTotalLength() == 0)
        return refuse(error, IRReadError::empty);

    auto decodable = openWavForDecoding(std::move(stream), Limits::maxFileChannels);
    // With no stream to decode, isWave separates a WAV file with bad contents from something that
    // is no WAV file at all.
    if (decodable.stream == nullptr)
        return refuse(error, decodable.isWave ? IRReadError::damaged : IRReadError::notWav);

    juce::WavAudioFormat wav;
    // release() gives the stream up to JUCE; the true makes JUCE delete it even when no reader can
    // be made, so nothing here may touch it afterwards.
    const std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(decodable.stream.release(), true));
    // The chunks are sound by now; JUCE opens every format it can decode.
    if (reader == nullptr)
        return refuse(error, IRReadError::unsupportedFormat);

    const double rate = reader->sampleRate;
    // Written as a negated range so that a NaN rate, for which every comparison is false, is
    // refused too. Both limits themselves are accepted.
    if (!(rate >= Limits::minSampleRate && rate <= Limits::maxSampleRate))
        return refuse(error, IRReadError::unsupportedRate);

    // Very wide frames also overrun the reader's staging buffer, which then never advances.
    if (reader->numChannels < 1 || reader->numChannels > Limits::maxFileChannels || !isDecodableWav(*reader))
        return refuse(error, IRReadError::unsupportedFormat);

    // In 64 bits: two seconds at a high rate, or a header's length, overflow an int.
    const juce::int64 length
        = std::min(reader->lengthInSamples, static_cast<juce::int64>(Limits::maxSeconds * rate));
    if (length < 1)
        return refuse(error, IRReadError::noSamples);

    // A source with more than two channels is cut to its first two.
    const int numChannels = reader->numChannels == 1 ? 1 : 2;
    // The cap makes this cast fit: two seconds at the highest accepted rate, 768000 Hz, are
    // 1536000 samples.
    const int numSamples = static_cast<int>(length);
    buffer.setSize(numChannels, numSamples);
    buffer.clear();

    // The last chunk is cut to what remains: 10000 samples are read as 4096, 4096 and 1808.
    for (int start = 0; start < numSamples; start += kReadChunkSamples)
    {
        if (isAbortRequested(shouldAbort))
            return refuse(error, IRReadError::aborted);

        const int count = std::min(kReadChunkSamples, numSamples - start);
        // start is the position in both the buffer and the file. The two flags select the reader's
        // left and right channels, the right one only when the buffer has a second channel.
        if (!reader->read(&buffer, start, count, start, true, numChannels == 2))
            return refuse(error, IRReadError::damaged);
    }

    // A response of nothing but zeros, NaNs and denormals would play silence with no word.
    bool holdsSound = false;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            // This test has to come first: an infinity would otherwise exceed the magnitude limit
            // and refuse the whole file instead of becoming 0. A magnitude of exactly 1000 still
            // passes, and denormals stay in the buffer but do not count as sound.
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
            else if (std::abs(samples[i]) > Limits::maxSampleMagnitude)
                return refuse(error, IRReadError::damaged);
            else if (std::abs(samples[i]) >= std::numeric_limits<float>::min())
                holdsSound = true;
        }
    }
    // One sample of normal size in either channel is enough to pass.
    if (!holdsSound)
        return refuse(error, IRReadError::silent);

    fileSampleRate = rate;
    return true;
}
} // namespace amp_dsp
