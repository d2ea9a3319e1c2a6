#include "dsp/cabinet/WavReaderChecks.h"

namespace amp_dsp
{
bool isDecodableWav(const juce::AudioFormatReader& reader) noexcept
{
    if (reader.usesFloatingPointData)
        return reader.bitsPerSample == 32;

    switch (reader.bitsPerSample)
    {
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

bool wavLengthFitsStream(const juce::AudioFormatReader& reader, juce::int64 streamBytes) noexcept
{
    const auto bytesPerFrame = static_cast<juce::int64>(reader.numChannels * (reader.bitsPerSample / 8));
    if (streamBytes < 0 || bytesPerFrame <= 0)
        return streamBytes < 0;

    return reader.lengthInSamples <= streamBytes / bytesPerFrame;
}
} // namespace amp_dsp
