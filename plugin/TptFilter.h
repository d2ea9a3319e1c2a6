#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace amp_ui
{
/** A second-order state-variable filter in topology-preserving form, high- or low-pass,
    for one or two channels: the arithmetic of JUCE's StateVariableTPTFilter, sample for
    sample, with each channel's state open to be copied to the other (so that two channels
    that have carried the same samples can share one channel's work and part without a
    trace). States within 1e-8 of zero are set to zero after each run, as JUCE does. */
class TptFilter
{
public:
    enum class Type
    {
        lowPass,
        highPass,
    };

    void setType(Type newType) noexcept { type = newType; }

    /** Takes the rate and recomputes the coefficients; the state is kept. */
    void setSampleRate(double rate) noexcept
    {
        sampleRate = rate;
        update();
    }

    /** Recomputes the coefficients only when the cutoff or resonance changed. */
    void setCutoffFrequency(float hz) noexcept
    {
        if (hz != cutoff)
        {
            cutoff = hz;
            update();
        }
    }

    void setResonance(float newResonance) noexcept
    {
        if (newResonance != resonance)
        {
            resonance = newResonance;
            update();
        }
    }

    void reset() noexcept { state = {}; }

    /** Filters one channel's samples in place. */
    void process(float* samples, std::size_t numSamples, std::size_t channel) noexcept
    {
        auto& s = state[channel];
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const float yHP = h * (samples[i] - s[0] * (g + R2) - s[1]);
            const float yBP = yHP * g + s[0];
            s[0] = yHP * g + yBP;
            const float yLP = yBP * g + s[1];
            s[1] = yBP * g + yLP;
            samples[i] = type == Type::lowPass ? yLP : yHP;
        }
        for (auto& v : s)
            if (!(v < -1.0e-8f || v > 1.0e-8f))
                v = 0.0f;
    }

    void copyState(std::size_t toChannel, std::size_t fromChannel) noexcept
    {
        state[toChannel] = state[fromChannel];
    }

private:
    void update() noexcept
    {
        g = static_cast<float>(std::tan(3.141592653589793 * static_cast<double>(cutoff) / sampleRate));
        R2 = static_cast<float>(1.0 / static_cast<double>(resonance));
        h = static_cast<float>(1.0 / (1.0 + R2 * g + g * g)); // products in float, as JUCE has them
    }

    Type type = Type::lowPass;
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float resonance = 0.70710678f;
    float g = 0.0f, R2 = 0.0f, h = 0.0f;
    std::array<std::array<float, 2>, 2> state {};
};
} // namespace amp_ui
