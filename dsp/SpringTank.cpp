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
    for (auto& line : lines)
        line.buffer.assign(minimumLineLength, 0.0f);
}

std::size_t SpringTank::lengthNeededFor(double rate) noexcept
{
    const double longest = *std::max_element(delaySeconds.begin(), delaySeconds.end());
    return static_cast<std::size_t>(std::ceil(longest * stageSampleRate(rate))) + readMargin;
}

void SpringTank::reserveForSampleRate(double maximumRate)
{
    const std::size_t needed = lengthNeededFor(std::min(maximumRate, highestReservedRate));
    for (auto& line : lines)
        if (line.buffer.size() < needed)
            line.buffer.resize(needed, 0.0f);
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

    // Below about 1.12 MHz the nominal delays fit the 49152 samples every line has; above
    // it the lines are used as far as the delays need and the capacity allows.
    activeLength = std::min(std::max(minimumLineLength, lengthNeededFor(sampleRate)), getLineCapacity());
    const double longestDelay = static_cast<double>(activeLength - readMargin);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        auto& line = lines[k];
        const double nominal = delaySeconds[k] * sampleRate;
        line.delay = std::clamp(nominal, shortestDelaySamples, longestDelay);

        // The loss per pass follows the time one pass takes, so a shortened line decays
        // as fast per second as a full one.
        const double passSeconds = line.delay == nominal ? delaySeconds[k] : line.delay / sampleRate;
        line.gain = std::pow(10.0, -3.0 * passSeconds / decaySeconds);

        line.lowPass.prepare(sampleRate);
        line.lowPass.setCutoff(firstLineLowPassHz - lineLowPassStepHz * static_cast<double>(k), lowPassOhms);
    }

    for (std::size_t i = 0; i < allPasses.size(); ++i)
    {
        const double hz = std::min(highestAllPassShareOfRate * sampleRate, allPassCornersHz[i]);
        const double t = std::tan(pi * hz / sampleRate);
        allPasses[i].coefficient = (t - 1.0) / (t + 1.0);
    }

    reset();
}

void SpringTank::copyStateFrom(const SpringTank& other) noexcept
{
    const std::size_t length
        = std::min({ activeLength, other.activeLength, getLineCapacity(), other.getLineCapacity() });
    for (std::size_t k = 0; k < numLines; ++k)
    {
        std::copy_n(other.lines[k].buffer.begin(), length, lines[k].buffer.begin());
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
        std::fill_n(line.buffer.begin(), activeLength, 0.0f);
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
