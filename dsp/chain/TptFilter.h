#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace amp_dsp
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
            samples[i] = tick(samples[i], s);
        snapToZero(s);
    }

    /** Filters both channels' samples in place through three filters in series, as
        processInSeries() for each channel would, to the bit, the two channels side by side. */
    static void processInSeries(TptFilter& first, TptFilter& second, TptFilter& third, float* left,
                                float* right, std::size_t numSamples) noexcept
    {
        auto l1 = first.state[0], l2 = second.state[0], l3 = third.state[0];
        auto r1 = first.state[1], r2 = second.state[1], r3 = third.state[1];
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            left[i] = third.tick(second.tick(first.tick(left[i], l1), l2), l3);
            right[i] = third.tick(second.tick(first.tick(right[i], r1), r2), r3);
        }
        for (auto* s : { &l1, &l2, &l3, &r1, &r2, &r3 })
            snapToZero(*s);
        first.state = { l1, r1 };
        second.state = { l2, r2 };
        third.state = { l3, r3 };
    }

    /** Filters one channel's samples in place through three filters in series, as three
        calls of process() would, to the bit: the three recursions run side by side, so
        that each sample waits for one filter's step rather than three. */
    static void processInSeries(TptFilter& first, TptFilter& second, TptFilter& third, float* samples,
                                std::size_t numSamples, std::size_t channel) noexcept
    {
        auto s1 = first.state[channel];
        auto s2 = second.state[channel];
        auto s3 = third.state[channel];
        for (std::size_t i = 0; i < numSamples; ++i)
            samples[i] = third.tick(second.tick(first.tick(samples[i], s1), s2), s3);
        for (auto* s : { &s1, &s2, &s3 })
            snapToZero(*s);
        first.state[channel] = s1;
        second.state[channel] = s2;
        third.state[channel] = s3;
    }

    /** True when the channel's state is all zeros: silence then gives silence and keeps it so. */
    bool isClear(std::size_t channel) const noexcept
    {
        return state[channel][0] == 0.0f && state[channel][1] == 0.0f;
    }

    void copyState(std::size_t toChannel, std::size_t fromChannel) noexcept
    {
        state[toChannel] = state[fromChannel];
    }

private:
    using ChannelState = std::array<float, 2>;

    float tick(float x, ChannelState& s) const noexcept
    {
        const float yHP = h * (x - s[0] * (g + R2) - s[1]);
        const float yBP = yHP * g + s[0];
        s[0] = yHP * g + yBP;
        const float yLP = yBP * g + s[1];
        s[1] = yBP * g + yLP;
        return type == Type::lowPass ? yLP : yHP;
    }

    static void snapToZero(ChannelState& s) noexcept
    {
        for (auto& v : s)
            if (!(v < -1.0e-8f || v > 1.0e-8f))
                v = 0.0f;
    }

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
    std::array<ChannelState, 2> state {};
};
} // namespace amp_dsp
