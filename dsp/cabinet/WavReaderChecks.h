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
} // namespace amp_dsp
