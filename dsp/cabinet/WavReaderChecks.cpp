/*
 * Walks the chunks of a WAV stream, refuses one whose layout does not hold together, and hands
 * back a stream holding only what decoding needs. openWavForDecoding records where the format,
 * sample and optional broadcast chunks lie, then makeHeader copies the small ones into a new
 * header in memory. SplicedStream takes over the source and presents that header followed by the
 * samples, which stay in the source until read. Other chunks never reach the decoder. Sample
 * format is judged apart, by isDecodableWav, once a reader exists.
 */
#include "dsp/cabinet/WavReaderChecks.h"

#include <algorithm>
#include <cstring>

namespace amp_dsp
{
namespace
{
juce::uint32 chunkName(const char* name) noexcept
{
    return juce::ByteOrder::littleEndianInt(name);
}

// Format chunks hold 16 to 40 bytes; a broadcast-wave chunk is 602 plus its coding history.
constexpr juce::int64 kMaxFormatBytes = 4096;
// Both chunks are copied into memory, so these limits bound the header's size. A larger broadcast
// chunk is merely left out, while a larger format chunk refuses the file.
constexpr juce::int64 kMaxBroadcastBytes = 1 << 20;

/** Where a chunk's payload lies in the source. */
struct ChunkSpan
{
    juce::int64 start = -1;
    juce::int64 length = 0;

    bool found() const noexcept { return start >= 0; }
};

/** A new header held in memory, followed by a span of the source read on demand. */
class SplicedStream final : public juce::InputStream
{
public:
    SplicedStream(juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> sourceToUse,
                  ChunkSpan samplesToUse)
        : header(std::move(headerToUse)), source(std::move(sourceToUse)), samples(samplesToUse)
    {
    }

    juce::int64 getTotalLength() override { return headerBytes() + samples.length; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64>(0, getTotalLength(), newPosition);
        return true;
    }

    // Serves one call from both parts where it straddles the seam: with a 44-byte header, 10 bytes
    // asked for at position 40 take 4 from the header and 6 from the source.
    int read(void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*>(destination);
        int done = 0;
        if (maxBytes > 0 && position < headerBytes())
        {
            const auto n = static_cast<int>(std::min<juce::int64>(maxBytes, headerBytes() - position));
            std::memcpy(out, static_cast<const char*>(header.getData()) + position, static_cast<size_t>(n));
            position += n;
            done += n;
        }

        const auto left = getTotalLength() - position;
        if (done < maxBytes && left > 0)
        {
            const auto wanted = static_cast<int>(std::min<juce::int64>(maxBytes - done, left));
            // Seeks on each call, so nothing depends on where the source was left. With 44 header
            // bytes and samples starting at 60, position 50 maps to 66.
            if (!source->setPosition(samples.start + position - headerBytes()))
                return done;
            const int n = source->read(out + done, wanted);
            if (n > 0)
            {
                position += n;
                done += n;
            }
        }
        return done;
    }

private:
    juce::int64 headerBytes() const noexcept { return static_cast<juce::int64>(header.getSize()); }

    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    ChunkSpan samples;
    juce::int64 position = 0;
};

void writeChunk(juce::MemoryOutputStream& out, const char* name, juce::InputStream& source, ChunkSpan span)
{
    out.write(name, 4);
    out.writeInt(static_cast<int>(span.length));
    source.setPosition(span.start);
    out.writeFromInputStream(source, span.length);
    // Chunks start on even offsets, so an odd payload gets a padding byte that its length field
    // leaves out.
    if ((span.length & 1) != 0)
        out.writeByte(0);
}

/** RIFF, or RF64 with its size chunk when the samples need more than 32 bits. */
juce::MemoryBlock makeHeader(juce::InputStream& source, ChunkSpan format, ChunkSpan broadcast, ChunkSpan data)
{
    juce::MemoryOutputStream body;
    writeChunk(body, "fmt ", source, format);
    if (broadcast.found())
        writeChunk(body, "bext", source, broadcast);

    // The margin of 64 covers the 12 bytes added to body and samples below, so riffBytes fits 32
    // bits whenever plain RIFF is chosen.
    const bool needsRF64 = data.length > 0xffffffffLL - 64 - static_cast<juce::int64>(body.getDataSize());
    // Counts everything after the size field: a 16-byte format chunk makes a 24-byte body, so 1000
    // sample bytes give 4 + 24 + 8 + 1000 = 1036. The 36 is the whole ds64 chunk, 8 + 28.
    const auto riffBytes
        = static_cast<juce::int64>(4 + (needsRF64 ? 36 : 0) + body.getDataSize() + 8) + data.length;

    juce::MemoryOutputStream out;
    out.write(needsRF64 ? "RF64" : "RIFF", 4);
    out.writeInt(needsRF64 ? -1 : static_cast<int>(static_cast<juce::uint32>(riffBytes)));
    out.write("WAVE", 4);
    if (needsRF64)
    {
        out.write("ds64", 4);
        out.writeInt(28);
        out.writeInt64(riffBytes);
        out.writeInt64(data.length);
        out.writeInt64(0); // sample count: unused
        out.writeInt(0); // no table
    }
    out.write(body.getData(), body.getDataSize());
    out.write("data", 4);
    out.writeInt(needsRF64 ? -1 : static_cast<int>(static_cast<juce::uint32>(data.length)));
    return out.getMemoryBlock();
}
} // namespace

// Complements openWavForDecoding, which skips the format tag and does not look at the bit depth.
bool isDecodableWav(const juce::AudioFormatReader& reader) noexcept
{
    if (reader.usesFloatingPointData)
        return reader.bitsPerSample == 32;

    switch (reader.bitsPerSample)
    {
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// An unset stream means refusal; isWave, settled before the chunks are examined, tells a malformed
// or unsupported WAV from something that is no WAV. The source is consumed either way.
DecodableWav openWavForDecoding(std::unique_ptr<juce::InputStream> source, unsigned int maxChannels,
                                bool keepBroadcastExtension)
{
    DecodableWav result;
    if (source == nullptr)
        return result;

    const juce::int64 streamBytes = source->getTotalLength();
    if (streamBytes < 12 || !source->setPosition(0))
        return result;

    const auto first = static_cast<juce::uint32>(source->readInt());
    const bool isRF64 = first == chunkName("RF64");
    const auto riffBytes = static_cast<juce::uint32>(source->readInt());
    const juce::int64 startOfRiff = source->getPosition();
    result.isWave = (isRF64 || first == chunkName("RIFF"))
        && static_cast<juce::uint32>(source->readInt()) == chunkName("WAVE");
    if (!result.isWave)
        return result;

    // Where the walk ends, as JUCE computes it (in 64 unsigned bits), but never past the stream.
    const auto endAt = [&](juce::uint64 riffLength)
    {
        const juce::uint64 riffEnd = riffLength + static_cast<juce::uint64>(startOfRiff);
        return static_cast<juce::int64>(std::min(riffEnd, static_cast<juce::uint64>(streamBytes)));
    };

    juce::int64 end = endAt(riffBytes);
    juce::int64 rf64DataBytes = 0;
    if (isRF64)
    {
        if (static_cast<juce::uint32>(source->readInt()) != chunkName("ds64"))
            return result;

        const auto length = static_cast<juce::uint32>(source->readInt());
        const juce::int64 chunkEnd = source->getPosition() + length + (length & 1);
        if (length < 28 || source->getPosition() + length > streamBytes)
            return result;

        end = endAt(static_cast<juce::uint64>(source->readInt64()));
        rf64DataBytes = source->readInt64();
        source->setPosition(chunkEnd);
    }

    ChunkSpan format, broadcast, data;
    for (juce::int64 position = source->getPosition(); position < end && position + 8 <= streamBytes;)
    {
        const auto type = static_cast<juce::uint32>(source->readInt());
        juce::int64 length = static_cast<juce::uint32>(source->readInt());
        // The chunk's own 32-bit field cannot hold a large RF64 length, so the ds64 value wins
        // when positive.
        if (isRF64 && type == chunkName("data") && rf64DataBytes > 0)
            length = rf64DataBytes;

        const ChunkSpan span { position + 8, length };
        // Compared by subtraction, since adding a huge 64-bit length to the start could overflow.
        // The loop condition keeps the difference at 0 or more.
        if (length < 0 || length > streamBytes - span.start)
            return result;

        if (type == chunkName("fmt "))
        {
            source->skipNextBytes(2); // format tag
            const int channels = source->readShort();
            if (channels < 1 || channels > static_cast<int>(maxChannels) || length < 16
                || length > kMaxFormatBytes)
                return result;
            format = span;
        }
        else if (type == chunkName("data") && !data.found())
        {
            data = span;
        }
        else if (type == chunkName("bext") && keepBroadcastExtension && !broadcast.found()
                 && length <= kMaxBroadcastBytes)
        {
            broadcast = span;
        }

        position = span.start + length + (length & 1);
        source->setPosition(position);
    }

    if (!format.found() || !data.found())
        return result;

    // Must run before the source is moved away, since it copies the format and broadcast payloads
    // from it.
    auto header = makeHeader(*source, format, broadcast, data);
    result.stream = std::make_unique<SplicedStream>(std::move(header), std::move(source), data);
    return result;
}
} // namespace amp_dsp
