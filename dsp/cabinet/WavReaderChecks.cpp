#include "dsp/cabinet/WavReaderChecks.h"

namespace amp_dsp
{
namespace
{
juce::uint32 chunkName(const char* name) noexcept
{
    return juce::ByteOrder::littleEndianInt(name);
}
} // namespace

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

bool wavLengthFitsStream(const juce::AudioFormatReader& reader, juce::int64 streamBytes) noexcept
{
    const auto bytesPerFrame = static_cast<juce::int64>(reader.numChannels * (reader.bitsPerSample / 8));
    if (streamBytes < 0 || bytesPerFrame <= 0)
        return streamBytes < 0;

    return reader.lengthInSamples <= streamBytes / bytesPerFrame;
}

bool wavChunksAreSafe(juce::InputStream& stream, juce::int64 streamBytes, unsigned int maxChannels)
{
    if (streamBytes < 0)
        return false;

    const auto rewound = [&stream](bool result)
    {
        stream.setPosition(0);
        return result;
    };

    const auto first = static_cast<juce::uint32>(stream.readInt());
    const bool isRF64 = first == chunkName("RF64");
    if (!isRF64 && first != chunkName("RIFF"))
        return rewound(true);

    const auto riffBytes = static_cast<juce::uint32>(stream.readInt());
    const juce::int64 startOfRiff = stream.getPosition();
    if (static_cast<juce::uint32>(stream.readInt()) != chunkName("WAVE"))
        return rewound(true);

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
        if (static_cast<juce::uint32>(stream.readInt()) != chunkName("ds64"))
            return rewound(true);

        const auto length = static_cast<juce::uint32>(stream.readInt());
        const juce::int64 chunkEnd = stream.getPosition() + length + (length & 1);
        if (length < 28)
            return rewound(true);
        if (stream.getPosition() + length > streamBytes)
            return rewound(false);

        end = endAt(static_cast<juce::uint64>(stream.readInt64()));
        rf64DataBytes = stream.readInt64();
        stream.setPosition(chunkEnd);
    }

    for (juce::int64 position = stream.getPosition(); position < end && position + 8 <= streamBytes;)
    {
        const auto type = static_cast<juce::uint32>(stream.readInt());
        juce::int64 length = static_cast<juce::uint32>(stream.readInt());
        if (isRF64 && type == chunkName("data") && rf64DataBytes > 0)
            length = rf64DataBytes;

        if (length > streamBytes - (position + 8))
            return rewound(false);

        if (type == chunkName("fmt "))
        {
            stream.skipNextBytes(2); // format tag
            const int channels = stream.readShort();
            if (channels < 1 || channels > static_cast<int>(maxChannels))
                return rewound(false);
        }

        position += 8 + length + (length & 1);
        stream.setPosition(position);
    }

    return rewound(true);
}
} // namespace amp_dsp
