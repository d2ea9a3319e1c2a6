#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace amp_dsp::tuner
{
/** The autocorrelation r(tau) = sum over j of x[j] x[j + tau] of a real frame, for lags 0 to
    a maximum, through a radix-2 FFT (the frame zero-padded so that no lag wraps round).
    Sized once; computing allocates nothing. */
class FastAutocorrelation
{
public:
    /** Room for frames of up to maxFrameLength samples and lags up to maxLag. Allocates. */
    void prepare(std::size_t maxFrameLength, std::size_t maxLag);

    /** r(0) to r(numLags - 1) of the frame into result (numLags at most maxLag + 1, the
        frame at most maxFrameLength samples). */
    void compute(const float* frame, std::size_t frameLength, double* result, std::size_t numLags) noexcept;

private:
    void transform(std::vector<std::complex<double>>& data) const noexcept;

    std::size_t size = 0;
    std::vector<std::complex<double>> twiddles; // e^(-2 pi i k / size), k < size / 2
    std::vector<std::size_t> bitReversed;
    std::vector<std::complex<double>> work;
};
} // namespace amp_dsp::tuner
