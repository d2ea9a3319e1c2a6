#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace amp_render
{
/** An input WAV file opened for rendering, or why it cannot be. */
struct AudioFileInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::string error; // one line naming the file

    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 768000.0;
    static constexpr unsigned int kMaxChannels = 2;

    /** Opens a mono or stereo WAV file the reader decodes (8, 16, 24, 32-bit integer or
        32-bit float) at 8 to 768 kHz with at least one sample and a header that fits the
        file. */
    static AudioFileInput open(const juce::File& file);

    /** The file's sample format in words: "24-bit", "32-bit float". */
    static std::string describeFormat(const juce::AudioFormatReader& reader);
};
} // namespace amp_render
