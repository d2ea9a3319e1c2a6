#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace amp_render
{
/** Rate, channels and sample format of a rendered file. */
struct OutputFormat
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    int bitsPerSample = 24; // 32 is float: the only 32-bit WAV JUCE writes
    bool isFloat() const noexcept { return bitsPerSample == 32; }

    /** The input's rate; its channels, except that a mono input gives stereo unless
        monoOutput; the requested sample format, or the input's (32-bit integer, which the
        writer cannot produce, becomes 32-bit float). */
    static OutputFormat forInput(const juce::AudioFormatReader& reader, OutputBits bits, bool monoOutput)
    {
        OutputFormat format;
        format.sampleRate = reader.sampleRate;
        format.numChannels = reader.numChannels == 1 && monoOutput ? 1 : 2;

        switch (bits)
        {
        case OutputBits::int16:
            format.bitsPerSample = 16;
            break;
        case OutputBits::int24:
            format.bitsPerSample = 24;
            break;
        case OutputBits::float32:
            format.bitsPerSample = 32;
            break;
        case OutputBits::sameAsInput:
            format.bitsPerSample = static_cast<int>(reader.bitsPerSample);
            break;
        }
        return format;
    }
};
} // namespace amp_render
