#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace vandrel::test
{
/** In-place radix-2 transform of a power-of-two number of points, in double precision. */
inline void fourierTransform(std::vector<std::complex<double>>& data)
{
    const std::size_t size = data.size();
    for (std::size_t i = 1, j = 0; i < size; ++i)
    {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= size; length <<= 1)
    {
        const double angle = -6.283185307179586476925 / double(length);
        for (std::size_t start = 0; start < size; start += length)
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const std::complex<double> twiddle = std::polar(1.0, angle * double(k));
                const auto odd = twiddle * data[start + k + length / 2];
                data[start + k + length / 2] = data[start + k] - odd;
                data[start + k] += odd;
            }
    }
}

/** The modified Bessel function of the first kind and order 0, by its series. */
inline double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 100 && term > 1.0e-17 * sum; ++k)
    {
        term *= (0.5 * x / k) * (0.5 * x / k);
        sum += term;
    }
    return sum;
}

/** Where the power of a steady tone went after a nonlinear system: the fundamental, each
    true harmonic below the top of the band, and the rest of the band (aliases, noise, hum),
    all as powers on the same scale. */
struct ToneAnalysis
{
    double fundamental = 0.0;
    std::vector<double> harmonics; // harmonics[k] is harmonic k + 2
    double residual = 0.0; // 20 Hz to the top of the band, less the fundamental and harmonics

    /** Aliasing + noise: the residual relative to the fundamental, dB. */
    double aliasingAndNoiseDb() const { return 10.0 * std::log10(residual / fundamental); }

    /** Harmonic `number` (2 and up) relative to the fundamental, dB; -400 when it lies
        above the band. */
    double harmonicDb(std::size_t number) const
    {
        const std::size_t k = number - 2;
        return k < harmonics.size() ? 10.0 * std::log10(harmonics[k] / fundamental + 1.0e-40) : -400.0;
    }
};

/** Analyses `numSamples` samples of a tone of `fundamentalHz` sampled at `rate` hertz, up to
    `bandTopHz` (at most half the rate; 0 means half the rate). A rate above the one the
    signal will be heard at gives what an ideal down-sampler would keep of it.

    The longest power-of-two span of the samples, Kaiser windowed (beta 20: side lobes below
    -150 dB), is transformed in double precision; each component takes the bins within
    `kHalfWidthBins` of its frequency: the window's main lobe, with a little room. Tones near
    exact divisors of the rate fold onto their own harmonics and hide aliasing: use
    frequencies such as 1997 or 5003 Hz. */
inline ToneAnalysis analyseTone(const float* samples, std::size_t numSamples, double rate,
                                double fundamentalHz, double bandTopHz = 0.0)
{
    constexpr int kHalfWidthBins = 9;
    constexpr double kKaiserBeta = 20.0;
    constexpr double kBandBottomHz = 20.0;

    int order = 0;
    while ((std::size_t(2) << order) <= numSamples)
        ++order;
    const auto size = std::size_t(1) << order;

    std::vector<std::complex<double>> data(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        const double r = 2.0 * double(i) / double(size) - 1.0;
        data[i] = besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) * double(samples[i]);
    }
    fourierTransform(data);

    const double binHz = rate / double(size);
    const double top = bandTopHz > 0.0 ? std::min(bandTopHz, 0.5 * rate) : 0.5 * rate;
    const auto lastBin = std::min(size / 2, std::size_t(top / binHz));
    const auto firstBin = std::size_t(std::ceil(kBandBottomHz / binHz));

    // Which component, if any, each bin belongs to: 1 the fundamental, k harmonic k.
    std::vector<std::size_t> owner(lastBin + 1, 0);
    std::size_t numComponents = 0;
    for (std::size_t k = 1; double(k) * fundamentalHz < top; ++k)
    {
        numComponents = k;
        const double centre = double(k) * fundamentalHz / binHz;
        const auto from = std::size_t(std::max(0.0, std::ceil(centre - kHalfWidthBins)));
        const auto to = std::min(lastBin, std::size_t(std::floor(centre + kHalfWidthBins)));
        for (std::size_t b = from; b <= to; ++b)
            owner[b] = k;
    }

    ToneAnalysis analysis;
    analysis.harmonics.assign(numComponents > 1 ? numComponents - 1 : 0, 0.0);
    for (std::size_t b = 0; b <= lastBin; ++b)
    {
        const double power = std::norm(data[b]);
        if (owner[b] == 1)
            analysis.fundamental += power;
        else if (owner[b] > 1)
            analysis.harmonics[owner[b] - 2] += power;
        else if (b >= firstBin)
            analysis.residual += power;
    }
    return analysis;
}
} // namespace vandrel::test
