/*
 * Turns a path into a JUCE reader that is ready to render, or into a one-line reason why not. The
 * checks run from cheap to specific: file kind, chunk structure, sample format, channels, rate,
 * length. The first that fails ends the call, so a result carries either a reader or an error, not
 * both.
 */
#include "AudioFileInput.h"

#include "dsp/cabinet/WavReaderChecks.h"
#include "io/RegularFile.h"

namespace amp_render
{
namespace
{
// Leaves the reader null; the reason is worded to follow the path, as in "/a/b.wav: has no
// samples".
AudioFileInput refuse(const juce::File& file, const std::string& why)
{
    AudioFileInput result;
    result.error = file.getFullPathName().toStdString() + ": " + why;
    return result;
}
} // namespace

// 24 integer bits give "24-bit"; 32 floating-point bits give "32-bit float".
std::string AudioFileInput::describeFormat(const juce::AudioFormatReader& reader)
{
    return std::to_string(reader.bitsPerSample) + "-bit" + (reader.usesFloatingPointData ? " float" : "");
}

AudioFileInput AudioFileInput::open(const juce::File& file)
{
    // Only a regular file is opened: a named pipe would wait for a writer for ever.
    auto stream = std::make_unique<amp_io::RegularFileInputStream>(file);
    if (!stream->openedOk())
    {
        const auto kind = stream->getKind();
        return refuse(file,
                      kind == amp_io::FileKind::folder ? std::string("is a folder, not a WAV file")
                                                       : amp_io::describe(kind).toStdString());
    }

    // Only the format, the samples and the broadcast-wave fields reach JUCE's reader.
    auto decodable = amp_dsp::openWavForDecoding(std::move(stream), amp_dsp::kMaxWavChannels, true);
    if (decodable.stream == nullptr)
        return refuse(
            file, decodable.isWave ? "is a damaged WAV file: its chunks do not add up" : "is not a WAV file");

    juce::WavAudioFormat wav;
    // Ownership of the stream passes to JUCE here: the reader deletes it later, and the true
    // argument has it deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(decodable.stream.release(), true));
    if (reader == nullptr)
        return refuse(file, "is not a WAV file");

    if (!amp_dsp::isDecodableWav(*reader))
        return refuse(file,
                      "has " + describeFormat(*reader)
                          + " samples; only 8, 16, 24, 32-bit integer and 32-bit float WAV can be read");

    if (reader->numChannels < 1 || reader->numChannels > kMaxChannels)
        return refuse(file,
                      "has " + std::to_string(reader->numChannels)
                          + " channels; only mono and stereo files can be rendered");

    // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
    if (!(reader->sampleRate >= kMinSampleRate && reader->sampleRate <= kMaxSampleRate))
        return refuse(file,
                      "has a sample rate of " + juce::String(reader->sampleRate).toStdString()
                          + " Hz; 8000 to 768000 Hz can be rendered");

    if (reader->lengthInSamples < 1)
        return refuse(file, "has no samples");

    AudioFileInput result;
    result.reader = std::move(reader);
    return result;
}
} // namespace amp_render
