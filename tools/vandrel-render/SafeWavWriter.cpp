/*
 * Writes float audio to a temporary WAV file and moves it over the target on commit. The
 * constructor opens the file, write() cleans and appends blocks, and commit() finishes the header,
 * closes the file and renames it. After a failure the writer is null, so later calls to write()
 * and commit() return false and the error text stays.
 */
#include "SafeWavWriter.h"

#include <array>
#include <cmath>

namespace amp_render
{
SafeWavWriter::SafeWavWriter(const juce::File& target, const OutputFormat& outputFormat,
                             const juce::StringPairArray& metadata)
    : file(target), format(outputFormat)
{
    // The upper bound matches the two channel pointers in write().
    if (format.numChannels < 1 || format.numChannels > 2)
    {
        fail("only mono and stereo files are written");
        return;
    }
    if (auto problem = file.checkTarget(); !problem.empty())
    {
        // Already begins with the path, so it is stored directly; fail() would add the path again.
        error = problem;
        return;
    }

    file.getTemporary().deleteFile();
    auto fileStream = std::make_unique<juce::FileOutputStream>(file.getTemporary());
    if (!fileStream->openedOk())
    {
        fail("cannot be written (" + fileStream->getStatus().getErrorMessage().toStdString() + ")");
        return;
    }

    juce::WavAudioFormat wav;
    writer.reset(wav.createWriterFor(fileStream.get(), format.sampleRate,
                                     static_cast<unsigned int>(format.numChannels), format.bitsPerSample,
                                     metadata, 0));
    if (writer == nullptr)
    {
        fail("cannot be written as a " + std::to_string(format.bitsPerSample) + "-bit WAV file");
        return;
    }
    // The writer owns the stream once createWriterFor() succeeds; until then fileStream must
    // delete it.
    stream = fileStream.release();
}

SafeWavWriter::~SafeWavWriter()
{
    // Closes the temporary file before the ReplacingFile deletes it (unless committed).
    writer.reset();
}

void SafeWavWriter::fail(const std::string& message)
{
    error = file.describe(message);
    // Deletes the stream too, so the raw pointer is cleared next. Callers build their message from
    // its status beforehand.
    writer.reset();
    stream = nullptr;
}

bool SafeWavWriter::write(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (numSamples <= 0)
        return true;

    const bool clamp = !format.isFloat();
    std::array<const float*, 2> channels {};
    for (int channel = 0; channel < format.numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer(channel, startSample);
        channels[static_cast<size_t>(channel)] = samples;
        for (int i = 0; i < numSamples; ++i)
        {
            float& sample = samples[i];
            // Comes before the clamp, so an infinity becomes 0 and is not counted as clipped. In
            // an integer format 1.5 becomes 1 and is counted, while exactly 1 passes unchanged.
            if (!std::isfinite(sample))
                sample = 0.0f;
            else if (clamp && std::abs(sample) > 1.0f)
            {
                sample = sample > 0.0f ? 1.0f : -1.0f;
                ++clippedSamples;
            }
        }
    }

    if (!writer->writeFromFloatArrays(channels.data(), format.numChannels, numSamples)
        || stream->getStatus().failed())
    {
        fail("writing failed (" + stream->getStatus().getErrorMessage().toStdString() + ")");
        return false;
    }
    return true;
}

bool SafeWavWriter::commit()
{
    if (writer == nullptr)
        return false;

    // The writer puts the final lengths into the header when it flushes; a full disk shows
    // in the stream's status.
    writer->flush();
    stream->flush();
    if (stream->getStatus().failed())
    {
        fail("writing failed (" + stream->getStatus().getErrorMessage().toStdString() + ")");
        return false;
    }
    // Closes the file before it is renamed.
    writer.reset();
    stream = nullptr;

    if (auto problem = file.commit(); !problem.empty())
    {
        error = problem;
        return false;
    }
    return true;
}
} // namespace amp_render
