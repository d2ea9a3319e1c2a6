#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace vandrel::test
{
/** A WAV file as a reader of it (JUCE's, as the renderer uses) sees it. */
struct WavContents
{
    int numChannels = 0;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;

    int numFrames() const { return audio.getNumSamples(); }
};

/** Nothing when the file does not read as a WAV file. */
inline std::optional<WavContents> readWav(const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return std::nullopt;

    WavContents contents;
    contents.numChannels = static_cast<int>(reader->numChannels);
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    contents.audio.setSize(contents.numChannels, static_cast<int>(reader->lengthInSamples));
    if (!reader->read(&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true))
        return std::nullopt;
    return contents;
}
} // namespace vandrel::test
