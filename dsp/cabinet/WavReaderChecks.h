#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace amp_dsp
{
/** True for the sample formats JUCE's WAV reader decodes: 8, 16, 24 and 32-bit integer PCM
    and 32-bit float. It opens files of other depths too, but then leaves the buffer
    untouched or fills it with garbage. */
bool isDecodableWav(const juce::AudioFormatReader& reader) noexcept;

/** False when the header announces more samples than a stream of streamBytes could hold
    (a corrupt or truncated file); true when the length of the stream is unknown (negative). */
bool wavLengthFitsStream(const juce::AudioFormatReader& reader, juce::int64 streamBytes) noexcept;

/** Walks the chunks of a RIFF or RF64 WAVE stream the way JUCE's reader does, and is false
    for what makes that reader misbehave. It allocates what a chunk's header claims for
    several kinds of chunk, so no chunk may claim more bytes than the stream holds (the
    padding byte after an odd-sized last chunk may be missing). It builds a channel layout
    entry by entry from a format chunk's channel count, so every format chunk (the last one
    counts) must declare 1 to maxChannels. A stream of unknown length is refused; one that
    JUCE's reader would not parse at all passes, and the reader then fails by itself. Call
    it before the reader sees the stream; it leaves the stream at its start. */
bool wavChunksAreSafe(juce::InputStream& stream, juce::int64 streamBytes, unsigned int maxChannels);
} // namespace amp_dsp
