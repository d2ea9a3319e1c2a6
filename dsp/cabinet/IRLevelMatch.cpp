#include "dsp/cabinet/IRLevelMatch.h"

#include "dsp/cabinet/ImpulseResponseReader.h"
#include "dsp/cabinet/StockCabinetNames.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace amp_dsp
{
namespace
{
struct Band
{
    double hz;
    double db; // power per hertz, relative
};

// What a guitar puts into each third of an octave at the amp's output: the long-term
// spectrum of a synthesised DI (strummed chords and single notes through a single-coil
// pickup) through the amp at its default knobs with the cabinet bypassed, then the default
// post filters (80 Hz high-pass, 12 kHz low-pass), with a loudness meter's K-weighting
// (+4 dB above 2 kHz, a high-pass at 38 Hz) on top. Smoothed across the notes' own peaks;
// below the low E string it falls 24 dB an octave. Between the entries the figure runs
// straight in dB over the logarithm of frequency.
constexpr std::array<Band, 31> kGuitarSpectrum { {
    { 20.0, -36.0 },    { 25.0, -28.0 },   { 31.5, -20.0 },    { 40.0, -12.0 },    { 50.0, -4.0 },
    { 63.0, 4.0 },      { 80.0, 14.0 },    { 100.0, 14.6 },    { 125.0, 15.4 },    { 160.0, 19.0 },
    { 200.0, 18.5 },    { 250.0, 18.5 },   { 315.0, 19.5 },    { 400.0, 19.5 },    { 500.0, 20.5 },
    { 630.0, 20.5 },    { 800.0, 21.0 },   { 1000.0, 22.5 },   { 1250.0, 22.3 },   { 1600.0, 22.0 },
    { 2000.0, 22.5 },   { 2500.0, 21.5 },  { 3150.0, 19.1 },   { 4000.0, 16.6 },   { 5000.0, 7.4 },
    { 6300.0, -2.3 },   { 8000.0, -10.4 }, { 10000.0, -17.5 }, { 12500.0, -27.3 }, { 16000.0, -40.7 },
    { 20000.0, -58.0 },
} };

/** The spectrum's weight (power per hertz, linear) at hz. */
double weightAt(double hz) noexcept
{
    if (hz <= kGuitarSpectrum.front().hz)
        return std::pow(10.0, kGuitarSpectrum.front().db / 10.0);
    if (hz >= kGuitarSpectrum.back().hz)
        return std::pow(10.0, kGuitarSpectrum.back().db / 10.0);

    const auto upper = std::upper_bound(kGuitarSpectrum.begin(), kGuitarSpectrum.end(), hz,
                                        [](double f, const Band& band) { return f < band.hz; });
    const auto lower = upper - 1;
    const double t = std::log(hz / lower->hz) / std::log(upper->hz / lower->hz);
    return std::pow(10.0, (lower->db + t * (upper->db - lower->db)) / 10.0);
}

// Long enough that the lowest bands hold several bins whatever the response's length.
constexpr int kMinTransformOrder = 14;
constexpr double kSilentDb = -300.0;

double roundToTenth(double db) noexcept
{
    return std::round(db * 10.0) / 10.0;
}
} // namespace

double guitarLoudnessDb(const juce::AudioBuffer<float>& ir, double sampleRate)
{
    const int length = ir.getNumSamples();
    const int channels = ir.getNumChannels();
    if (length < 1 || channels < 1 || !(sampleRate > 0.0))
        return kSilentDb;

    int order = kMinTransformOrder;
    while ((1 << order) < length)
        ++order;
    const int size = 1 << order;

    // The weights of the bins, once for every channel; a bin's power counts for its width.
    const double binHz = sampleRate / static_cast<double>(size);
    std::vector<double> weights(static_cast<size_t>(size / 2 + 1));
    for (size_t k = 1; k < weights.size(); ++k)
        weights[k] = weightAt(static_cast<double>(k) * binHz) * binHz;

    juce::dsp::FFT transform(order);
    std::vector<float> spectrum(static_cast<size_t>(2 * size));
    double power = 0.0;
    for (int channel = 0; channel < channels; ++channel)
    {
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        std::copy_n(ir.getReadPointer(channel), length, spectrum.begin());
        transform.performRealOnlyForwardTransform(spectrum.data(), true);
        for (size_t k = 1; k < weights.size(); ++k)
        {
            const double re = spectrum[2 * k];
            const double im = spectrum[2 * k + 1];
            power += weights[k] * (re * re + im * im);
        }
    }
    power /= static_cast<double>(channels);
    return power > 0.0 ? 10.0 * std::log10(power) : kSilentDb;
}

double stockCabinetLoudnessDb()
{
    static const double reference = []
    {
        double sum = 0.0;
        int counted = 0;
        for (int index = 0; index < kNumStockCabinets; ++index)
        {
            juce::AudioBuffer<float> ir;
            double rate = 0.0;
            juce::String name;
            if (readImpulseResponse(IRSource { false, index, {} }, ir, rate, name))
            {
                sum += guitarLoudnessDb(ir, rate);
                ++counted;
            }
        }
        return counted > 0 ? sum / counted : 0.0;
    }();
    return reference;
}

float levelMatchGainDb(const juce::AudioBuffer<float>& ir, double sampleRate)
{
    const double gain = stockCabinetLoudnessDb() - guitarLoudnessDb(ir, sampleRate);
    return static_cast<float>(roundToTenth(
        std::clamp(gain, static_cast<double>(kMinLevelMatchDb), static_cast<double>(kMaxLevelMatchDb))));
}
} // namespace amp_dsp
