/*
 * Gets the autocorrelation from the power spectrum: compute pads the frame with zeros, transforms
 * it, replaces each bin by its squared magnitude and transforms again. prepare has to run first,
 * because it fixes the size and fills the tables that transform reads. work is scratch space
 * overwritten by each compute, so two threads must not share one object.
 */
#include "dsp/tuner/FastAutocorrelation.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp::tuner
{
void FastAutocorrelation::prepare(std::size_t maxFrameLength, std::size_t maxLag)
{
    size = 2;
    // Circular lag tau also collects the products at lag size - tau, which vanish once that
    // reaches the frame length. A frame of 1000 with lags to 500 needs 1501, so size becomes 2048.
    while (size < maxFrameLength + maxLag + 1)
        size <<= 1;

    constexpr double twoPi = 6.283185307179586476925;
    twiddles.resize(size / 2);
    for (std::size_t k = 0; k < size / 2; ++k)
        twiddles[k] = std::polar(1.0, -twoPi * static_cast<double>(k) / static_cast<double>(size));

    bitReversed.resize(size);
    std::size_t bits = 0;
    while ((std::size_t { 1 } << bits) < size)
        ++bits;
    for (std::size_t i = 0; i < size; ++i)
    {
        std::size_t reversed = 0;
        // Mirrors the index's bits: for size 8, index 1 (001) becomes 4 (100).
        for (std::size_t b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReversed[i] = reversed;
    }

    work.assign(size, {});
}

void FastAutocorrelation::transform(std::vector<std::complex<double>>& data) const noexcept
{
    // The i < bitReversed[i] test swaps each pair once; a second swap would undo the first.
    for (std::size_t i = 0; i < size; ++i)
        if (i < bitReversed[i])
            std::swap(data[i], data[bitReversed[i]]);

    for (std::size_t half = 1; half < size; half <<= 1)
    {
        // One table serves every pass: blocks of 2 * half points use each stride-th twiddle.
        const std::size_t stride = size / (2 * half);
        for (std::size_t start = 0; start < size; start += 2 * half)
            for (std::size_t k = 0; k < half; ++k)
            {
                const auto odd = data[start + k + half] * twiddles[k * stride];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
    }
}

void FastAutocorrelation::compute(const float* frame, std::size_t frameLength, double* result,
                                  std::size_t numLags) noexcept
{
    frameLength = std::min(frameLength, size);
    for (std::size_t i = 0; i < size; ++i)
        work[i] = i < frameLength ? std::complex<double>(frame[i], 0.0) : std::complex<double> {};

    transform(work);
    for (auto& bin : work)
        bin = std::norm(bin);

    // The power spectrum is real and even, so transforming it forward again gives the
    // inverse transform times the size.
    transform(work);
    const double scale = 1.0 / static_cast<double>(size);
    numLags = std::min(numLags, size);
    for (std::size_t lag = 0; lag < numLags; ++lag)
        result[lag] = work[lag].real() * scale;
}
} // namespace amp_dsp::tuner
