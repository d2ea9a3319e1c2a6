#pragma once

#include "Renderer.h"
#include "testbench/TestSignals.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/CabinetTestUtils.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>
#include <string>
#include <vector>

namespace vandrel::test
{
/** Writes the buffer as a WAV file through JUCE's writer (bits 32 is float). */
inline juce::File writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate,
                               int bits, const juce::StringPairArray& metadata = {})
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), rate, static_cast<unsigned int>(buffer.getNumChannels()), bits, metadata, 0));
    EXPECT_NE(writer, nullptr) << file.getFullPathName();
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    return file;
}

/** A WAV file read back: samples, rate, format, metadata. */
struct WavContents
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::StringPairArray metadata;
};

inline WavContents readWavFile(const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));
    EXPECT_NE(reader, nullptr) << file.getFullPathName();
    if (reader == nullptr)
        return contents;

    contents.samples.setSize(static_cast<int>(reader->numChannels),
                             static_cast<int>(reader->lengthInSamples));
    reader->read(&contents.samples, 0, contents.samples.getNumSamples(), 0, true, true);
    contents.rate = reader->sampleRate;
    contents.bits = static_cast<int>(reader->bitsPerSample);
    contents.isFloat = reader->usesFloatingPointData;
    contents.metadata = reader->metadataValues;
    return contents;
}

/** A plucked-string DI track, the same on every channel. */
inline juce::AudioBuffer<float> guitarTrack(int channels, int samples, double rate, double level = 0.2)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, static_cast<float>(guitarLike(i, rate, level)));
    return buffer;
}

/** Silence with one sample of the given level. */
inline juce::AudioBuffer<float> impulseTrack(int samples, int at, float level)
{
    juce::AudioBuffer<float> buffer(1, samples);
    buffer.clear();
    buffer.setSample(0, at, level);
    return buffer;
}

/** A short decaying-noise cabinet response. */
inline juce::AudioBuffer<float> cabinetResponse(int samples = 2048)
{
    const auto values = noise(samples, 0.5, 77);
    juce::AudioBuffer<float> buffer(1, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample(0, i, static_cast<float>(values[static_cast<size_t>(i)] * std::exp(-i / 300.0)));
    buffer.setSample(0, 0, 0.8f);
    return buffer;
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct RenderRun
{
    int exitCode = -1;
    std::string out;
    std::string err;

    std::vector<std::string> errLines() const { return splitLines(err); }
};

/** Runs the renderer in this process, relative paths taken from folder, and fails the test
    if any block it runs touches the heap. */
inline RenderRun runRender(const juce::File& folder, const std::vector<std::string>& arguments,
                           bool errIsTerminal = false)
{
    std::ostringstream out, err;
    amp_render::RunEnvironment environment { out, err, errIsTerminal, folder,
                                             [](juce::AudioProcessor& processor,
                                                juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
                                                 EXPECT_NO_HEAP_CALLS(processor.processBlock(buffer, midi));
                                             } };
    RenderRun run;
    run.exitCode = amp_render::runCommandLine(arguments, environment);
    run.out = out.str();
    run.err = err.str();
    return run;
}

/** Names of the files left in the folder whose name marks an unfinished write. */
inline juce::StringArray partialFiles(const juce::File& folder)
{
    juce::StringArray names;
    // Hidden files are found too: that is what the temporary files are.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().contains(".partial-"))
            names.add(entry.getFile().getFullPathName());
    return names;
}

/** A temporary folder and the renderer run in it. */
class RenderFixture : public ::testing::Test
{
protected:
    juce::File file(const juce::String& name) const { return folder.file(name); }

    RenderRun render(const std::vector<std::string>& arguments, bool errIsTerminal = false) const
    {
        return runRender(folder.getFolder(), arguments, errIsTerminal);
    }

    /** A short mono 24-bit DI take at 48 kHz. */
    juce::File writeGuitar(const juce::String& name, int channels = 1, double rate = 48000.0, int bits = 24,
                           double seconds = 0.3) const
    {
        return writeWavFile(file(name), guitarTrack(channels, static_cast<int>(seconds * rate), rate), rate,
                            bits);
    }

    TemporaryFolder folder;
};
} // namespace vandrel::test
