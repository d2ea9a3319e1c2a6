/*
 * Low-passes a stream and keeps one sample in every factor, computing the filter sum only for the
 * samples it keeps. prepare designs the taps and sizes the delay line; process then carries line,
 * linePosition and phase from call to call, so a signal cut into blocks of differing lengths gives
 * the same output as one long block.
 */
#include "dsp/tuner/Decimator.h"

#include "dsp/core/FiniteSamples.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp::tuner
{
void Decimator::prepare(int factorToUse)
{
    factor = std::max(1, factorToUse);
    taps.clear();

    if (factor > 1)
    {
        constexpr double pi = 3.14159265358979323846;
        // Odd, so that the filter has a middle tap and delays by a whole 8 * factor inputs: factor
        // 4 gives 65 taps centred on tap 32.
        const int length = 16 * factor + 1;
        const double centre = 0.5 * (length - 1);
        double sum = 0.0;
        std::vector<double> design(static_cast<std::size_t>(length));
        for (int k = 0; k < length; ++k)
        {
            const double x = (k - centre) / factor; // in output samples
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double phaseOfWindow = 2.0 * pi * k / (length - 1);
            const double window = 0.42 - 0.5 * std::cos(phaseOfWindow) + 0.08 * std::cos(2.0 * phaseOfWindow);
            design[static_cast<std::size_t>(k)] = sinc * window;
            sum += sinc * window;
        }
        // Dividing by the sum makes the taps add up to 1, so a constant level passes unchanged.
        for (const double tap : design)
            taps.push_back(static_cast<float>(tap / sum));
    }

    line.assign(2 * taps.size(), 0.0f);
    reset();
}

void Decimator::reset() noexcept
{
    std::fill(line.begin(), line.end(), 0.0f);
    linePosition = 0;
    phase = 0;
}

std::size_t Decimator::process(const float* input, std::size_t count, float* output) noexcept
{
    if (factor == 1)
    {
        for (std::size_t i = 0; i < count; ++i)
            output[i] = finiteOrZero(input[i]);
        return count;
    }

    const std::size_t length = taps.size();
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // The newest sample sits at linePosition + length - 1 of the doubled line.
        const float x = finiteOrZero(input[i]);
        line[linePosition] = x;
        line[linePosition + length] = x;
        // From here linePosition marks the oldest sample: with 33 taps, a write to slots 5 and 38
        // leaves the window at 6 to 38.
        linePosition = linePosition + 1 < length ? linePosition + 1 : 0;

        if (++phase < factor)
            continue;
        phase = 0;

        const float* window = line.data() + linePosition; // oldest first
        float sum = 0.0f;
        for (std::size_t k = 0; k < length; ++k)
            sum += taps[k] * window[k];
        output[written++] = sum;
    }
    return written;
}
} // namespace amp_dsp::tuner
