#include "dsp/chain/TrebleCorrection.h"

#include "dsp/core/FiniteSamples.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace amp_dsp
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// The peak's centre, and how its gain and width follow it, fit to the measured 2x response
// against 8x at 44.1 kHz (centre 0.355 of the rate, +4.25 dB, Q 1.75) and 48 kHz (16.3 kHz,
// 0.34 of the rate, +3.5 dB, Q 2.4).
constexpr double kCentreHz = 16320.0;
constexpr double kHighestCentre = 0.355; // of the rate
constexpr double kGainDbAtHighest = 4.25;
constexpr double kGainDbPerCentre = 50.0;
constexpr double kWidthAtHighest = 1.75;
constexpr double kWidthPerCentre = 43.0;
constexpr double kSmallestGainDb = 0.05;
} // namespace

void TrebleCorrection::prepare(double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const double centre = std::min(kHighestCentre, kCentreHz / sampleRate);
    const double gainDb = kGainDbAtHighest - kGainDbPerCentre * (kHighestCentre - centre);
    const double q = kWidthAtHighest + kWidthPerCentre * (kHighestCentre - centre);

    active = gainDb > kSmallestGainDb;
    if (active)
    {
        // A peaking filter by the bilinear transform.
        const double a = std::pow(10.0, gainDb / 40.0);
        const double w = 2.0 * kPi * centre;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos(w) / a0;
        b2 = (1.0 - alpha * a) / a0;
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }
    else
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }
    reset();
}

void TrebleCorrection::reset() noexcept
{
    state = {};
}

double TrebleCorrection::gainDbAt(double hz) const noexcept
{
    const auto z = std::polar(1.0, -2.0 * kPi * hz / sampleRate);
    const auto h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    return 20.0 * std::log10(std::abs(h));
}

void TrebleCorrection::process(juce::dsp::AudioBlock<float>& block, bool skipsSilence) noexcept
{
    if (!active)
        return;

    const size_t numSamples = block.getNumSamples();
    for (size_t channel = 0; channel < std::min<size_t>(block.getNumChannels(), state.size()); ++channel)
    {
        float* x = block.getChannelPointer(channel);
        // (Zeros of either sign: filtered, they would be zeros too.)
        if (skipsSilence && isClear(channel) && isSilent(x, numSamples))
            continue;
        double z1 = state[channel][0], z2 = state[channel][1];
        for (size_t i = 0; i < numSamples; ++i)
        {
            // A sample that is not a number counts as silence: the state would keep it.
            const double in = finiteOrZero(x[i]);
            const double out = b0 * in + z1;
            z1 = b1 * in - a1 * out + z2;
            z2 = b2 * in - a2 * out;
            x[i] = static_cast<float>(out);
        }
        state[channel] = { z1, z2 };
    }
}
} // namespace amp_dsp
