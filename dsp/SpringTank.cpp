/*
 * Sets up, clears and copies the state that process() runs on sample by sample. Only the
 * constructor and reserveForSampleRate() change buffer sizes; prepare() then fits ring length,
 * delay and loss to the capacity it finds, and ends in reset(). Growing a buffer therefore leaves
 * the delays as they are until the next prepare(). Samples, positions and filter memories pass
 * between tanks, while lengths, delays, gains and all-pass coefficients stay with the tank that
 * computed them.
 */
#include "dsp/SpringTank.h"

#include "dsp/wdf/StageRate.h"

#include <algorithm>

namespace amp_dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr double decaySeconds = 2.35; // 60 dB of feedback loss
constexpr double shortestDelaySamples = 8.0;
// Linear interpolation also reads one sample beyond the whole delay. With the delay held to length
// - 4, the farthest read is length - 3 samples back, short of the slot about to be overwritten.
constexpr std::size_t readMargin = 4; // samples kept free behind the longest delay

constexpr std::array<double, 6> allPassCornersHz { 2100.0, 2350.0, 2550.0, 2720.0, 2900.0, 3150.0 };
constexpr double highestAllPassShareOfRate = 0.42;

constexpr double inputHighPassHz = 220.0;
constexpr double inputLowPassHz = 3600.0;
constexpr double outputHighPassHz = 45.0;
constexpr double firstLineLowPassHz = 3100.0;
constexpr double lineLowPassStepHz = 250.0;
constexpr double highPassOhms = 100.0e3;
constexpr double lowPassOhms = 10.0e3;
} // namespace

SpringTank::SpringTank()
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        lines[k].buffer.assign(lengthNeededFor(k, constructedForRate), 0.0f);
        lines[k].length = lines[k].buffer.size();
    }
}

std::size_t SpringTank::lengthNeededFor(std::size_t k, double rate) noexcept
{
    // At 48 kHz the first line needs 0.0297 * 48000 = 1425.6 samples, rounded up to 1426, plus 4:
    // 1430.
    return static_cast<std::size_t>(std::ceil(delaySeconds[k] * stageSampleRate(rate))) + readMargin;
}

void SpringTank::reserveForSampleRate(double maximumRate)
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        const std::size_t needed = lengthNeededFor(k, std::min(maximumRate, highestReservedRate));
        if (lines[k].buffer.size() < needed)
            lines[k].buffer.resize(needed, 0.0f);
    }
}

void SpringTank::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);

    inputHighPass.prepare(sampleRate);
    inputHighPass.setCutoff(inputHighPassHz, highPassOhms);
    inputLowPass.prepare(sampleRate);
    inputLowPass.setCutoff(inputLowPassHz, lowPassOhms);
    outputHighPass.prepare(sampleRate);
    outputHighPass.setCutoff(outputHighPassHz, highPassOhms);

    // Each line is used as far as its delay needs and its capacity allows; a ring no longer
    // than that keeps a reset, and a copy of the state, to what is in use.
    for (std::size_t k = 0; k < numLines; ++k)
    {
        auto& line = lines[k];
        line.length = std::min(lengthNeededFor(k, sampleRate), line.buffer.size());
        const double nominal = delaySeconds[k] * sampleRate;
        line.delay = std::clamp(nominal, shortestDelaySamples, static_cast<double>(line.length - readMargin));

        // The loss per pass follows the time one pass takes, so a shortened line decays
        // as fast per second as a full one.
        const double passSeconds = line.delay == nominal ? delaySeconds[k] : line.delay / sampleRate;
        // 60 dB is a factor of 10^-3, spread over decaySeconds: a 29.7 ms pass keeps about 0.916
        // of the signal, a 43.9 ms pass about 0.879.
        line.gain = std::pow(10.0, -3.0 * passSeconds / decaySeconds);

        line.lowPass.prepare(sampleRate);
        line.lowPass.setCutoff(firstLineLowPassHz - lineLowPassStepHz * static_cast<double>(k), lowPassOhms);
    }

    for (std::size_t i = 0; i < allPasses.size(); ++i)
    {
        // The cap acts below 7500 Hz (3150 / 0.42). It holds the corner under half the rate, where
        // the tangent is finite and positive, so the coefficient stays between -1 and 1 and the
        // recursion is stable.
        const double hz = std::min(highestAllPassShareOfRate * sampleRate, allPassCornersHz[i]);
        const double t = std::tan(pi * hz / sampleRate);
        allPasses[i].coefficient = (t - 1.0) / (t + 1.0);
    }

    // Has to follow the new lengths: a position left from a longer ring could lie outside the new
    // one, and reset() clears just the length in use.
    reset();
}

void SpringTank::copyStateFrom(const SpringTank& other) noexcept
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        const std::size_t length = std::min(other.lines[k].length, lines[k].buffer.size());
        std::copy_n(other.lines[k].buffer.begin(), length, lines[k].buffer.begin());
        // A position is a ring index, so it keeps its meaning only when both tanks use equal
        // lengths.
        lines[k].position = other.lines[k].position;
        lines[k].lowPass.copyStateFrom(other.lines[k].lowPass);
    }

    for (std::size_t i = 0; i < allPasses.size(); ++i)
    {
        allPasses[i].previousInput = other.allPasses[i].previousInput;
        allPasses[i].previousOutput = other.allPasses[i].previousOutput;
    }

    inputHighPass.copyStateFrom(other.inputHighPass);
    inputLowPass.copyStateFrom(other.inputLowPass);
    outputHighPass.copyStateFrom(other.outputHighPass);
}

void SpringTank::reset() noexcept
{
    for (auto& line : lines)
    {
        std::fill_n(line.buffer.begin(), line.length, 0.0f);
        line.position = 0;
        line.lowPass.reset();
    }

    for (auto& stage : allPasses)
    {
        stage.previousInput = 0.0;
        stage.previousOutput = 0.0;
    }

    inputHighPass.reset();
    inputLowPass.reset();
    outputHighPass.reset();
}
} // namespace amp_dsp
