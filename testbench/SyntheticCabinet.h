#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace vandrel::test
{
/** The make-up of a cabinet-like impulse response built from filters: a low resonance, a
    presence peak, a fourth-order low-pass and one reflection, like a speaker recorded close
    up. */
struct SyntheticCabinet
{
    double resonanceHz = 110.0;
    double resonanceDb = 6.0;
    double presenceHz = 2500.0;
    double presenceDb = 5.0;
    double lowPassHz = 5000.0;
    double reflectionMs = 1.7; // a second arrival, as from the floor
    double reflectionGain = 0.35;
    double seconds = 0.1;
    double peakDbfs = 0.0; // normalised so that its largest sample has this level

    /** Bright and forward: presence high up, open top end. */
    static SyntheticCabinet bright()
    {
        SyntheticCabinet c;
        c.presenceHz = 3800.0;
        c.presenceDb = 7.0;
        c.lowPassHz = 8000.0;
        return c;
    }

    /** A big closed cabinet: a heavy low bump and a dark top. */
    static SyntheticCabinet dark()
    {
        SyntheticCabinet c;
        c.resonanceHz = 90.0;
        c.resonanceDb = 9.0;
        c.presenceHz = 1400.0;
        c.presenceDb = 3.0;
        c.lowPassHz = 2600.0;
        c.reflectionMs = 3.1;
        return c;
    }
};

/** The response at `rate`, the same every time. */
inline std::vector<float> syntheticCabinetIR(const SyntheticCabinet& c, double rate)
{
    constexpr double pi = 3.14159265358979323846;
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double process(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    const auto peak = [&](double hz, double db, double q)
    {
        const double a = std::pow(10.0, db / 40.0), w = 2.0 * pi * hz / rate, alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        return Biquad { (1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0,
                        -2.0 * std::cos(w) / a0, (1.0 - alpha / a) / a0 };
    };
    const auto pass = [&](double hz, double q, bool high)
    {
        const double w = 2.0 * pi * hz / rate, alpha = std::sin(w) / (2.0 * q), cw = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b0 = high ? (1.0 + cw) / 2.0 : (1.0 - cw) / 2.0;
        return Biquad { b0 / a0, (high ? -(1.0 + cw) : 1.0 - cw) / a0, b0 / a0, -2.0 * cw / a0,
                        (1.0 - alpha) / a0 };
    };

    std::vector<Biquad> filters { pass(70.0, 0.707, true), peak(c.resonanceHz, c.resonanceDb, 2.0),
                                  peak(c.presenceHz, c.presenceDb, 1.5), pass(c.lowPassHz, 0.541, false),
                                  pass(c.lowPassHz, 1.307, false) };

    const auto length = static_cast<std::size_t>(c.seconds * rate);
    const auto delay = static_cast<std::size_t>(c.reflectionMs * 0.001 * rate);
    std::vector<double> y(length, 0.0);
    for (std::size_t i = 0; i < length; ++i)
    {
        double v = i == 0 ? 1.0 : 0.0;
        if (i == delay)
            v += c.reflectionGain;
        for (auto& f : filters)
            v = f.process(v);
        y[i] = v;
    }

    double largest = 0.0;
    for (double v : y)
        largest = std::max(largest, std::abs(v));
    const double scale = std::pow(10.0, c.peakDbfs / 20.0) / largest;
    std::vector<float> ir(length);
    for (std::size_t i = 0; i < length; ++i)
        ir[i] = static_cast<float>(y[i] * scale);
    return ir;
}

/** Writes samples as a mono 24-bit WAV file, as impulse-response packs ship; false on failure. */
inline bool writeMonoWav(const juce::File& file, const std::vector<float>& samples, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}
} // namespace vandrel::test
