#include "dsp/tuner/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace amp_dsp::tuner
{
namespace
{
constexpr double kTwoPi = 6.283185307179586476925;

// The period's key maximum is the first that reaches this share of the highest one.
constexpr double kKeyMaximumShare = 0.9;

// The period is found in the signal below this frequency; its filter settles over this
// much signal before the frame.
constexpr double kCoarseCutoffHz = 3500.0;
constexpr double kCoarseSettlingSeconds = 0.004;

// The frequency's frames: four periods long, or 25 ms for high notes (more cycles, less
// noise), each half a frame after the one before.
constexpr double kFramePeriods = 4.0;
constexpr double kShortestFrameSeconds = 0.025;
constexpr int kRefinements = 2;

// How far back the chain of frames may reach, and how far one hop's frequency may stray
// from the latest before the chain stops there (a new pluck restarts the phase).
constexpr double kLongestChainSeconds = 0.25;
constexpr double kChainToleranceCents = 20.0;

// Going back period by period, a period with less than this share of the energy of the one
// after it lies before the note's start.
constexpr double kOnsetEnergyRatio = 0.5;

// A partial this far below the strongest of the first three is not used.
constexpr double kWeakPartialRatio = 0.1;

// The refined frequency must stay this close to the period's, in cents.
constexpr double kMaximumRefinementCents = 50.0;

double centsBetween(double hz, double referenceHz) noexcept
{
    return 1200.0 * std::log2(hz / referenceHz);
}
} // namespace

void PitchDetector::prepare(double analysisRate)
{
    rate = analysisRate;
    minLag = static_cast<std::size_t>(std::floor(rate / kHighestHz));
    maxLag = static_cast<std::size_t>(std::ceil(rate / kLowestHz));
    coarseLength = 2 * maxLag;

    const double longestPeriod = rate / kLowestHz;
    longestChain = static_cast<std::size_t>(kLongestChainSeconds * rate);
    const auto longestFrame = static_cast<std::size_t>(std::ceil(
                                  std::max(kFramePeriods * longestPeriod, kShortestFrameSeconds * rate)))
        + 1;
    const auto longestRefinement = longestFrame + std::max(longestChain, longestFrame / 2) + 2;
    requiredHistory = std::max(coarseLength, longestRefinement);

    autocorrelation.prepare(coarseLength, maxLag + 1);

    // Fourth-order Butterworth low-pass, two sections, bilinear.
    const double cutoff = std::min(kCoarseCutoffHz, 0.3 * rate);
    const double k = std::tan(0.5 * kTwoPi * cutoff / rate);
    const double qs[2] { 0.54119610014619698, 1.3065629648763766 };
    for (std::size_t i = 0; i < lowPass.size(); ++i)
    {
        const double norm = 1.0 / (1.0 + k / qs[i] + k * k);
        auto& section = lowPass[i];
        section.b0 = k * k * norm;
        section.b1 = 2.0 * section.b0;
        section.b2 = section.b0;
        section.a1 = 2.0 * (k * k - 1.0) * norm;
        section.a2 = (1.0 - k / qs[i] + k * k) * norm;
    }
    coarseSettling = static_cast<std::size_t>(kCoarseSettlingSeconds * rate);
    centred.assign(coarseLength, 0.0f);
    correlation.assign(maxLag + 2, 0.0);
    window.assign(longestFrame, 0.0);
}

PitchEstimate PitchDetector::detect(const float* history, std::size_t length) noexcept
{
    PitchEstimate estimate;
    if (rate <= 0.0 || length < requiredHistory)
        return estimate;

    double clarity = 0.0;
    const double period = findPeriod(history, length, clarity);
    estimate.clarity = clarity;
    if (period <= 0.0)
        return estimate;

    const double coarseHz = rate / period;
    const auto frameLength = static_cast<std::size_t>(
        std::lround(std::max(kFramePeriods * period, kShortestFrameSeconds * rate)));
    const auto hop = frameLength / 2;
    const std::size_t usable
        = samplesSinceOnset(history, length, static_cast<std::size_t>(std::lround(period)));
    if (frameLength + hop > usable || frameLength > window.size())
        return estimate; // the note has only just started

    // Blackman-Harris, four terms.
    for (std::size_t k = 0; k < frameLength; ++k)
    {
        const double x = kTwoPi * static_cast<double>(k) / static_cast<double>(frameLength - 1);
        window[k]
            = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
    }

    // The lowest partial that is not lost among the first three.
    const float* latest = history + length - frameLength;
    double magnitudes[3] {};
    double strongest = 0.0;
    for (int n = 0; n < 3; ++n)
    {
        const double partialHz = (n + 1) * coarseHz;
        magnitudes[n]
            = partialHz < 0.45 * rate ? std::abs(partialAmplitude(latest, frameLength, partialHz)) : 0.0;
        strongest = std::max(strongest, magnitudes[n]);
    }
    int harmonic = 1;
    while (harmonic < 3 && magnitudes[harmonic - 1] < kWeakPartialRatio * strongest)
        ++harmonic;

    double hz = coarseHz;
    for (int i = 0; i < kRefinements; ++i)
    {
        hz = refinePartial(history, length, frameLength, hop, harmonic * hz) / harmonic;
        if (!(hz > 0.0))
            return estimate;
    }

    if (!(std::abs(centsBetween(hz, coarseHz)) < kMaximumRefinementCents))
        return estimate;

    estimate.found = true;
    estimate.hz = chainFrequency(history, length, usable, frameLength, hop, harmonic * hz) / harmonic;
    return estimate;
}

double PitchDetector::chainFrequency(const float* history, std::size_t length, std::size_t usable,
                                     std::size_t frameLength, std::size_t hop, double partialHz) noexcept
{
    // Frames a hop apart, going back from the latest, as long as each hop's phase advance
    // agrees with the frequency: the advances add up to the advance over the whole chain,
    // so the frequency is as precise as from two frames that far apart, while a hop across
    // a new pluck, whose phase starts afresh, ends the chain instead of spoiling it.
    const double expected = kTwoPi * partialHz * static_cast<double>(hop) / rate;
    const double tolerance = expected * (std::exp2(kChainToleranceCents / 1200.0) - 1.0);

    auto later = partialAmplitude(history + length - frameLength, frameLength, partialHz);
    double corrections = 0.0;
    std::size_t hops = 0;
    while ((hops + 1) * hop <= longestChain && (hops + 1) * hop + frameLength <= usable)
    {
        const auto earlier
            = partialAmplitude(history + length - frameLength - (hops + 1) * hop, frameLength, partialHz);
        const double correction = std::remainder(std::arg(later * std::conj(earlier)) - expected, kTwoPi);
        if (std::abs(correction) > tolerance)
            break;
        corrections += correction;
        ++hops;
        later = earlier;
    }

    if (hops == 0)
        return partialHz;
    const double span = static_cast<double>(hops * hop);
    return (expected * static_cast<double>(hops) + corrections) * rate / (kTwoPi * span);
}

double PitchDetector::findPeriod(const float* history, std::size_t length, double& clarity) noexcept
{
    clarity = 0.0;

    // Low-passed, so that the correlation's peaks are broad enough for their few samples
    // to show their height (and no octave below wins by being sampled nearer its top); the
    // filter settles over the samples before the frame.
    const std::size_t start = length - coarseLength;
    const std::size_t settle = std::min(start, coarseSettling);
    for (auto& section : lowPass)
        section.reset();
    for (std::size_t i = start - settle; i < length; ++i)
    {
        double x = history[i];
        for (auto& section : lowPass)
            x = section.process(x);
        if (i >= start)
            centred[i - start] = static_cast<float>(x);
    }

    double mean = 0.0;
    for (std::size_t i = 0; i < coarseLength; ++i)
        mean += centred[i];
    mean /= static_cast<double>(coarseLength);

    double energy = 0.0;
    for (std::size_t i = 0; i < coarseLength; ++i)
    {
        centred[i] = static_cast<float>(centred[i] - mean);
        energy += static_cast<double>(centred[i]) * centred[i];
    }
    if (energy < kMinimumRms * kMinimumRms * static_cast<double>(coarseLength))
        return 0.0;

    // The normalised squared difference function n(tau) = 2 r(tau) / m(tau), m(tau) being
    // the energy of the two overlapping parts, in place of the correlation.
    const std::size_t numLags = maxLag + 2;
    autocorrelation.compute(centred.data(), coarseLength, correlation.data(), numLags);
    double overlapEnergy = 2.0 * energy;
    correlation[0] = 1.0;
    for (std::size_t lag = 1; lag < numLags; ++lag)
    {
        const double leaving = static_cast<double>(centred[lag - 1]) * centred[lag - 1]
            + static_cast<double>(centred[coarseLength - lag]) * centred[coarseLength - lag];
        overlapEnergy -= leaving;
        correlation[lag] = overlapEnergy > 1.0e-12 ? 2.0 * correlation[lag] / overlapEnergy : 0.0;
    }

    // Key maxima: the highest point of each positive stretch after the first zero crossing.
    // Only their positions are needed twice, so they are found twice rather than stored.
    const auto forEachKeyMaximum = [this, numLags](auto&& visit)
    {
        std::size_t lag = 1;
        while (lag < numLags && correlation[lag] > 0.0)
            ++lag;

        std::size_t best = 0;
        for (; lag + 1 < numLags; ++lag)
        {
            if (correlation[lag] > 0.0)
            {
                if (best == 0 || correlation[lag] > correlation[best])
                    best = lag;
            }
            else if (best != 0)
            {
                if (!visit(best))
                    return;
                best = 0;
            }
        }
        // A stretch still rising at the end has its maximum beyond the range.
        if (best != 0 && best + 1 < numLags && correlation[best + 1] < correlation[best])
            visit(best);
    };

    // Each maximum's height and place from a parabola through it and its neighbours: with
    // few samples to a period the sampled maximum can miss the peak by more than the
    // octave below's falls short of it.
    const auto peakAt = [this](std::size_t lag)
    {
        const double before = correlation[lag - 1], at = correlation[lag], after = correlation[lag + 1];
        const double curvature = before - 2.0 * at + after;
        const double shift
            = curvature < 0.0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
        return std::pair<double, double> { static_cast<double>(lag) + shift,
                                           at - 0.25 * (before - after) * shift };
    };

    double highest = 0.0;
    forEachKeyMaximum(
        [&](std::size_t lag)
        {
            if (lag >= minLag && lag <= maxLag)
                highest = std::max(highest, peakAt(lag).second);
            return true;
        });
    if (highest <= 0.0)
        return 0.0;

    std::pair<double, double> chosen { 0.0, 0.0 };
    forEachKeyMaximum(
        [&](std::size_t lag)
        {
            const auto peak = peakAt(lag);
            if (lag >= minLag && lag <= maxLag && peak.second >= kKeyMaximumShare * highest)
            {
                chosen = peak;
                return false;
            }
            return true;
        });

    clarity = std::min(1.0, chosen.second);
    if (clarity < kMinimumClarity)
        return 0.0;
    return chosen.first;
}

std::complex<double> PitchDetector::partialAmplitude(const float* frame, std::size_t frameLength,
                                                     double partialHz) const noexcept
{
    const std::complex<double> step = std::polar(1.0, -kTwoPi * partialHz / rate);
    std::complex<double> rotation { 1.0, 0.0 };
    std::complex<double> sum {};
    for (std::size_t k = 0; k < frameLength; ++k)
    {
        sum += (window[k] * static_cast<double>(frame[k])) * rotation;
        rotation *= step;
    }
    return sum;
}

double PitchDetector::refinePartial(const float* history, std::size_t length, std::size_t frameLength,
                                    std::size_t hop, double partialHz) noexcept
{
    const float* later = history + length - frameLength;
    const float* earlier = later - hop;
    const auto first = partialAmplitude(earlier, frameLength, partialHz);
    const auto second = partialAmplitude(later, frameLength, partialHz);
    if (!(std::abs(first) > 0.0 && std::abs(second) > 0.0))
        return 0.0;

    // The advance the frequency alone would give, corrected by what was measured.
    const double expected = kTwoPi * partialHz * static_cast<double>(hop) / rate;
    const double measured = std::arg(second * std::conj(first));
    const double correction = std::remainder(measured - expected, kTwoPi);
    return (expected + correction) * rate / (kTwoPi * static_cast<double>(hop));
}

std::size_t PitchDetector::samplesSinceOnset(const float* history, std::size_t length,
                                             std::size_t period) const noexcept
{
    const auto energyOf = [history](std::size_t begin, std::size_t end)
    {
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i)
            sum += static_cast<double>(history[i]) * history[i];
        return sum;
    };

    // The period in which the energy rose may hold some of the silence before the note, so
    // it is left out too.
    period = std::max<std::size_t>(period, 1);
    std::size_t begin = length;
    double later = -1.0;
    while (begin >= period)
    {
        const double energy = energyOf(begin - period, begin);
        if (energy < kOnsetEnergyRatio * later)
            return length - std::min(length, begin + period);
        later = energy;
        begin -= period;
    }
    return length;
}
} // namespace amp_dsp::tuner
