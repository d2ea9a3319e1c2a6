/*
 * Converts an impulse response from one sample rate to another by evaluating a windowed sinc
 * directly at each output point. resampleToRate works out ratio, cutoff and gain once, then builds
 * one set of taps per output sample and applies it to each channel; besselI0 shapes the Kaiser
 * window. The result grows in a separate buffer that replaces the caller's only at the end, so a
 * refused rate or an abort leaves the input untouched.
 */
#include "dsp/cabinet/IRResampling.h"

#include "dsp/cabinet/ImpulseResponseReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace amp_dsp
{
namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;
constexpr double kKaiserBeta = 8.5;
constexpr int kHalfWidth = 32; // source samples each side of the output point
constexpr double kCutoffFraction = 0.96; // of the lower Nyquist frequency
constexpr int kAbortCheckInterval = 2048; // output samples between two looks at shouldAbort
// In hertz and exclusive: 44100 and 44100.4 count as the same rate, 44100 and 44100.5 do not.
constexpr double kSameRateTolerance = 0.5;

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}
} // namespace

double besselI0(double x) noexcept
{
    // The power series sum over k of ((x/2)^k / k!)^2. For the Kaiser betas used here its
    // terms fall below double precision (a relative 1e-18) well within 24 of them.
    constexpr int maxTerms = 24;
    constexpr double negligibleShare = 1.0e-18;

    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= maxTerms; ++k)
    {
        // term holds (x/2)^k / k!, carried on from the previous one, so no factorial is ever
        // formed. For x = 2 the squares run 1, 0.25, 0.028 and the sum nears 2.28.
        term *= (x / 2.0) / k;
        const double squared = term * term;
        sum += squared;
        // The test is relative to the sum. For x = 0 the first square is 0, so the loop ends at
        // once and the result is 1.
        if (squared < negligibleShare * sum)
            break;
    }
    return sum;
}

bool resampleToRate(juce::AudioBuffer<float>& buffer, double fileRate, double targetRate,
                    const AbortCheck& shouldAbort)
{
    // This must precede the integer casts below, which are undefined for a NaN or an infinity.
    if (!isPositiveFinite(fileRate) || !isPositiveFinite(targetRate))
        return false;

    if (std::abs(fileRate - targetRate) < kSameRateTolerance)
        return true;

    const int numChannels = buffer.getNumChannels();
    const auto maxInput = static_cast<juce::int64>(ImpulseResponseLimits::maxSeconds * fileRate);
    const int length = static_cast<int>(std::min(static_cast<juce::int64>(buffer.getNumSamples()), maxInput));
    if (numChannels < 1 || length < 1)
        return true;

    const double ratio = targetRate / fileRate;
    const double cutoff = std::min(kCutoffFraction * ratio, 1.0);
    // The taps of a sinc with this cutoff add up to about 1 / cutoff, which the factor cutoff
    // cancels; dividing by ratio makes up for the changed number of samples. From 96000 to 48000
    // Hz ratio is 0.5, cutoff 0.48 and gain 0.96.
    const double gain = cutoff / ratio;
    const double windowNorm = besselI0(kKaiserBeta);

    const auto outputLength
        = std::max(juce::int64 { 1 }, static_cast<juce::int64>(std::ceil(length * ratio)));
    if (outputLength > std::numeric_limits<int>::max())
        return false;
    const int numOutput = static_cast<int>(outputLength);

    juce::AudioBuffer<float> resampled(numChannels, numOutput);

    // The taps of one output point serve every channel.
    std::array<double, 2 * kHalfWidth + 1> sincs {}, windows {};

    for (int j = 0; j < numOutput; ++j)
    {
        if (j % kAbortCheckInterval == 0 && isAbortRequested(shouldAbort))
            return false;

        const double x = j / ratio;
        const auto t = static_cast<int>(std::floor(x));
        // Taps past either end of the response are left out, which treats the samples there as
        // zeros. For x = 100.25 in a long response the taps run from 69 to 132.
        const int first = std::max(0, t - (kHalfWidth - 1));
        const int last = std::min(t + kHalfWidth, length - 1);

        int numTaps = 0;
        for (int k = first; k <= last; ++k, ++numTaps)
        {
            const double distance = x - k;
            const double relative = distance / kHalfWidth;
            // When x is a whole number, the tap at t + 32 lies exactly on the window's edge. Its
            // slot is still written, since the arrays hold the previous point's values and tap
            // must keep matching first + tap.
            if (std::abs(relative) >= 1.0)
            {
                sincs[static_cast<size_t>(numTaps)] = 0.0;
                windows[static_cast<size_t>(numTaps)] = 0.0;
                continue;
            }

            const double arg = kPi * cutoff * distance;
            // At the centre the quotient would be 0 / 0; its limit is 1.
            sincs[static_cast<size_t>(numTaps)] = std::abs(arg) < 1.0e-12 ? 1.0 : std::sin(arg) / arg;
            windows[static_cast<size_t>(numTaps)]
                = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - relative * relative))) / windowNorm;
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* source = buffer.getReadPointer(channel);
            double sum = 0.0;
            for (int tap = 0; tap < numTaps; ++tap)
                sum += source[first + tap] * sincs[static_cast<size_t>(tap)]
                    * windows[static_cast<size_t>(tap)];
            resampled.setSample(channel, j, static_cast<float>(sum * gain));
        }
    }

    // Remove what DC the resampled response carries.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = resampled.getWritePointer(channel);
        double mean = 0.0;
        for (int i = 0; i < numOutput; ++i)
            mean += samples[i];
        mean /= numOutput;
        for (int i = 0; i < numOutput; ++i)
            samples[i] = static_cast<float>(samples[i] - mean);
    }

    buffer = std::move(resampled);
    return true;
}
} // namespace amp_dsp
