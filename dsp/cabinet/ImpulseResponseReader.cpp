#include "dsp/cabinet/ImpulseResponseReader.h"

#include "dsp/cabinet/StockCabinet.h"
#include "dsp/cabinet/WavReaderChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace amp_dsp
{
namespace
{
constexpr int kReadChunkSamples = 4096; // between two looks at shouldAbort

struct OpenedSource
{
    std::unique_ptr<juce::InputStream> stream;
    juce::String name;
};

OpenedSource open(const IRSource& source)
{
    if (!source.isFile)
    {
        const auto& stock = getStockCabinet(source.stockIndex);
        return { std::make_unique<juce::MemoryInputStream>(stock.data, static_cast<size_t>(stock.size),
                                                           false),
                 stock.name };
    }

    // juce::File insists on absolute paths; anything else is not a file we can name.
    if (!juce::File::isAbsolutePath(source.path))
        return {};

    const juce::File file(source.path);
    if (!file.existsAsFile())
        return {};

    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return {};

    return { std::move(stream), file.getFileNameWithoutExtension() };
}
} // namespace

bool readImpulseResponse(const IRSource& source, juce::AudioBuffer<float>& buffer, double& fileSampleRate,
                         juce::String& name, const AbortCheck& shouldAbort)
{
    auto opened = open(source);
    if (opened.stream == nullptr
        || !readImpulseResponseStream(std::move(opened.stream), buffer, fileSampleRate, shouldAbort))
        return false;

    name = opened.name;
    return true;
}

bool readImpulseResponseStream(std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& buffer,
                               double& fileSampleRate, const AbortCheck& shouldAbort)
{
    using Limits = ImpulseResponseLimits;

    if (stream == nullptr)
        return false;

    auto decodable = openWavForDecoding(std::move(stream), Limits::maxFileChannels);
    if (decodable.stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(decodable.stream.release(), true));
    if (reader == nullptr)
        return false;

    const double rate = reader->sampleRate;
    if (!(rate >= Limits::minSampleRate && rate <= Limits::maxSampleRate))
        return false;

    // Very wide frames also overrun the reader's staging buffer, which then never advances.
    if (reader->numChannels < 1 || reader->numChannels > Limits::maxFileChannels || !isDecodableWav(*reader))
        return false;

    // In 64 bits: two seconds at a high rate, or a header's length, overflow an int.
    const juce::int64 length
        = std::min(reader->lengthInSamples, static_cast<juce::int64>(Limits::maxSeconds * rate));
    if (length < 1)
        return false;

    const int numChannels = reader->numChannels == 1 ? 1 : 2;
    const int numSamples = static_cast<int>(length);
    buffer.setSize(numChannels, numSamples);
    buffer.clear();

    for (int start = 0; start < numSamples; start += kReadChunkSamples)
    {
        if (isAbortRequested(shouldAbort))
            return false;

        const int count = std::min(kReadChunkSamples, numSamples - start);
        if (!reader->read(&buffer, start, count, start, true, numChannels == 2))
            return false;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
            else if (std::abs(samples[i]) > Limits::maxSampleMagnitude)
                return false;
        }
    }

    fileSampleRate = rate;
    return true;
}
} // namespace amp_dsp
