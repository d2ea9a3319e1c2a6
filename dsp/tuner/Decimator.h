#pragma once

#include <cstddef>
#include <vector>

namespace amp_dsp::tuner
{
/** Lowers the sample rate by a whole factor with a windowed-sinc low-pass (Blackman window,
    cutoff at the new Nyquist frequency, 16 taps per unit of the factor): what aliases lies
    above a third of the new rate, clear of the band a tuner reads. Factor 1 passes the
    samples through. */
class Decimator
{
public:
    /** Sets the factor (at least 1) and clears the filter. Allocates. */
    void prepare(int factorToUse);

    /** Clears the filter's memory. */
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }

    /** Filters count input samples and writes every factor-th output into output, which
        must have room for count / factor + 1 samples; returns how many were written.
        Samples that are not finite numbers count as 0. */
    std::size_t process(const float* input, std::size_t count, float* output) noexcept;

private:
    int factor = 1;
    std::vector<float> taps;
    std::vector<float> line; // the last taps.size() inputs, twice over so that they read in one run
    std::size_t linePosition = 0;
    int phase = 0; // inputs since the last output
};
} // namespace amp_dsp::tuner
