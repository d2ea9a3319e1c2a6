/*
 * Filters the samples, sums their squares into 100 ms steps, joins every four neighbouring steps
 * into an overlapping block and averages the blocks that pass two gates. Averages are taken on
 * mean squares; LUFS values serve only for the thresholds and the result.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vandrel::test
{
/** Integrated loudness of one channel, LUFS, as loudness meters measure programme material:
    K-weighted (a high shelf of +4 dB above about 1.7 kHz and a high-pass at 38 Hz), mean
    square over 400 ms blocks every 100 ms, blocks below -70 LUFS and then those more than
    10 LU below the mean of the rest left out. -200 when nothing is loud enough. */
inline double integratedLoudness(const float* samples, std::size_t numSamples, double rate)
{
    constexpr double pi = 3.14159265358979323846;
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;
        double process(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    // The tangent pre-warps the corner frequency, so the filter keeps its corner at other rates,
    // provided that corner lies below half the rate.
    const double shelfK = std::tan(pi * 1681.974450955533 / rate);
    const double shelfQ = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double shelfA0 = 1.0 + shelfK / shelfQ + shelfK * shelfK;
    Biquad shelf { (vh + vb * shelfK / shelfQ + shelfK * shelfK) / shelfA0,
                   2.0 * (shelfK * shelfK - vh) / shelfA0,
                   (vh - vb * shelfK / shelfQ + shelfK * shelfK) / shelfA0,
                   2.0 * (shelfK * shelfK - 1.0) / shelfA0,
                   (1.0 - shelfK / shelfQ + shelfK * shelfK) / shelfA0 };

    const double passK = std::tan(pi * 38.13547087602444 / rate);
    const double passQ = 0.5003270373238773;
    const double passA0 = 1.0 + passK / passQ + passK * passK;
    // The numerator sums to 0, so a constant offset adds nothing once the filter has settled.
    Biquad highPass { 1.0, -2.0, 1.0, 2.0 * (passK * passK - 1.0) / passA0,
                      (1.0 - passK / passQ + passK * passK) / passA0 };

    // 4800 samples at 48 kHz. The rate must be at least 10, since step is a divisor below.
    const auto step = static_cast<std::size_t>(rate * 0.1);
    std::vector<double> stepPower;
    double sum = 0.0;
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const double y = highPass.process(shelf.process(samples[i]));
        sum += y * y;
        // Only full steps are stored; a remainder at the end is left out.
        if ((i + 1) % step == 0)
        {
            stepPower.push_back(sum);
            sum = 0.0;
        }
    }

    const auto toLufs = [](double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); };
    std::vector<double> blocks;
    // Starts at 3 because a block needs four steps: input shorter than that yields no blocks, and
    // the result is -200.
    for (std::size_t j = 3; j < stepPower.size(); ++j)
        blocks.push_back((stepPower[j - 3] + stepPower[j - 2] + stepPower[j - 1] + stepPower[j])
                         / static_cast<double>(4 * step));

    const auto gatedMean = [&blocks, &toLufs](double thresholdLufs)
    {
        double total = 0.0;
        std::size_t count = 0;
        // The test for z above 0 comes first, so digital silence never reaches the logarithm.
        for (double z : blocks)
            if (z > 0.0 && toLufs(z) > thresholdLufs)
            {
                total += z;
                ++count;
            }
        return count > 0 ? total / static_cast<double>(count) : 0.0;
    };

    const double absolutelyGated = gatedMean(-70.0);
    if (absolutelyGated <= 0.0)
        return -200.0;
    // Equal numbers of blocks at -20 and -60 LUFS average about -23, so the threshold becomes -33
    // and only the -20 blocks count. For a mean of -65 the maximum holds the threshold at -70
    // instead of -75.
    const double relativelyGated = gatedMean(std::max(-70.0, toLufs(absolutelyGated) - 10.0));
    return relativelyGated > 0.0 ? toLufs(relativelyGated) : -200.0;
}
} // namespace vandrel::test
