#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace amp_dsp
{
/** True for the sample formats JUCE's WAV reader decodes: 8, 16, 24 and 32-bit integer PCM
    and 32-bit float. It opens files of other depths too, but then leaves the buffer
    untouched or fills it with garbage. */
bool isDecodableWav(const juce::AudioFormatReader& reader) noexcept;

/** The most channels a format chunk may declare before JUCE's reader is given the file: it
    builds a channel layout entry by entry from the declared count, with values past any
    channel type beyond this. */
inline constexpr unsigned int kMaxWavChannels = 64;

/** What openWavForDecoding made of a stream. */
struct DecodableWav
{
    /** The stream to give JUCE's WAV reader, or null when the file is refused. */
    std::unique_ptr<juce::InputStream> stream;

    /** Whether the source began as a RIFF or RF64 WAVE file (so a null stream means damaged). */
    bool isWave = false;
};

/** Walks the chunks of a RIFF or RF64 WAVE stream and gives JUCE's reader only what it
    needs to decode the samples: a plain header, the (last) format chunk and the first data
    chunk, whose samples are read from the source as they are asked for; with
    keepBroadcastExtension also a broadcast-wave chunk, for its time reference.

    JUCE's reader parses every metadata chunk it meets, and damaged ones make it misbehave:
    it allocates what a chunk's header claims, reads past the end of text chunks that are
    not valid UTF-8 and parses XML chunks with a parser that can recurse without bound or
    never return. None of that reaches it this way. The file is refused (null stream) when
    a chunk claims more bytes than the stream holds (the padding byte after an odd-sized
    last chunk may be missing), when a format chunk declares other than 1 to maxChannels
    channels, and when no format or no data chunk is found. The length of the stream must
    be known. */
DecodableWav openWavForDecoding(std::unique_ptr<juce::InputStream> source, unsigned int maxChannels,
                                bool keepBroadcastExtension = false);
} // namespace amp_dsp
