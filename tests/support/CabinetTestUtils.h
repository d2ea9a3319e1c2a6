#pragma once

#include "dsp/cabinet/StockCabinet.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vandrel::test
{
/** A folder under the system's temporary directory, removed with everything in it. */
class TemporaryFolder
{
public:
    // Test binaries run in parallel: a name merely not taken yet could be picked by two
    // processes at once, so each folder gets a name of its own.
    TemporaryFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("vandrel_test_" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto f = file(name);
        if (bytes.isEmpty())
            f.create(); // replaceWithData would delete an empty file
        else
            f.replaceWithData(bytes.getData(), bytes.getSize());
        return f;
    }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
};

/** What goes into a RIFF/WAVE header. Any field may lie about the data that follows. */
struct WavFormat
{
    int formatTag = 1; // 1 PCM, 3 IEEE float
    int channels = 1;
    std::uint32_t sampleRate = 48000;
    int bitsPerSample = 24;
    std::optional<std::uint32_t> declaredDataBytes; // the data chunk's size field, if not the real one
};

/** A WAV file's bytes: the header of format, then frames of samples[channel][i] encoded in
    whole bytes per sample (integer PCM left-justified, so 12 bits take two bytes and 20
    bits three; 32-bit float as is; a float tag with other depths gets integer data). */
inline juce::MemoryBlock makeWav(const WavFormat& format, const std::vector<std::vector<float>>& samples)
{
    const int bytesPerSample = (format.bitsPerSample + 7) / 8;
    const size_t frames = samples.empty() ? 0 : samples[0].size();
    const auto dataBytes = static_cast<std::uint32_t>(frames * static_cast<size_t>(format.channels)
                                                      * static_cast<size_t>(bytesPerSample));

    juce::MemoryOutputStream out;
    const auto u16 = [&](int v) { out.writeShort(static_cast<short>(v)); };
    const auto u32 = [&](std::uint32_t v) { out.writeInt(static_cast<int>(v)); };

    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(format.formatTag);
    u16(format.channels);
    u32(format.sampleRate);
    u32(format.sampleRate * static_cast<std::uint32_t>(format.channels * bytesPerSample));
    u16(format.channels * bytesPerSample);
    u16(format.bitsPerSample);
    out.write("data", 4);
    u32(format.declaredDataBytes.value_or(dataBytes));

    const bool isFloat = format.formatTag == 3 && format.bitsPerSample == 32;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < format.channels; ++c)
        {
            const float x = samples[static_cast<size_t>(c) % samples.size()][i];
            if (isFloat)
            {
                out.writeFloat(x);
                continue;
            }

            // Full scale is one step beyond the largest code; for 64-bit containers neither
            // it nor the largest code converts exactly between double and integer, so the
            // top is taken in integers.
            const int containerBits = 8 * bytesPerSample;
            const double scale = std::ldexp(1.0, containerBits - 1);
            const std::int64_t top = containerBits >= 64 ? std::numeric_limits<std::int64_t>::max()
                                                         : (std::int64_t { 1 } << (containerBits - 1)) - 1;
            const double scaled = std::clamp(static_cast<double>(x), -1.0, 1.0) * scale;
            auto value = scaled >= scale ? top : std::max<std::int64_t>(std::llround(scaled), -top - 1);
            if (bytesPerSample == 1)
                value += 128; // 8-bit WAV is unsigned
            for (int b = 0; b < bytesPerSample; ++b)
                out.writeByte(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * b)) & 0xff));
        }

    return out.getMemoryBlock();
}

/** A mono signal of n samples from f(i). */
template <typename F> std::vector<float> generate(int n, F&& f)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(f(i));
    return v;
}

/** The samples of a stock cabinet decoded straight from its bytes (24-bit mono after the
    44-byte header), without JUCE's reader. */
inline std::vector<double> decodeStockCabinet(int index)
{
    const auto& stock = amp_dsp::getStockCabinet(index);
    const auto* bytes = static_cast<const std::uint8_t*>(stock.data);
    std::vector<double> samples;
    for (int offset = 44; offset + 2 < stock.size; offset += 3)
    {
        auto value
            = static_cast<std::int32_t>(bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16));
        if (value & 0x800000)
            value -= 0x1000000;
        samples.push_back(value / 8388608.0);
    }
    return samples;
}

/** y = h * x, in double precision, the first x.size() samples. */
inline std::vector<double> convolveDirect(const std::vector<double>& h, const std::vector<double>& x)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    return y;
}

inline std::vector<double> toDouble(const float* samples, int n)
{
    return std::vector<double>(samples, samples + n);
}

/** A reproducible noise signal in [-amplitude, amplitude]. */
inline std::vector<double> noise(int n, double amplitude = 0.5, std::int64_t seed = 1234)
{
    juce::Random random(seed);
    std::vector<double> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = amplitude * (2.0 * random.nextDouble() - 1.0);
    return v;
}
} // namespace vandrel::test
