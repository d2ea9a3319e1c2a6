#pragma once

#include "dsp/cabinet/IRResampling.h"
#include "dsp/cabinet/ImpulseResponseReader.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vandrel::fuzz
{
/** What one input does on the impulse-response path: whether the file was taken, and the
    first broken promise if any. Shared by the fuzz target and the test that replays its
    corpus in the normal suite. */
struct ImpulseResponseOutcome
{
    bool accepted = false;
    const char* fault = nullptr; // nullptr: every promise kept
    double runningRate = 0.0;
};

/** The running rate an input asks for, from its first four bytes: with the lowest bit set,
    one of the usual host rates, else any whole rate from 22050 to 384000 Hz. */
inline double runningRateFor(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t word = 0;
    std::memcpy(&word, data, std::min<std::size_t>(size, sizeof(word)));

    static constexpr double usualRates[]
        = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    constexpr auto numUsual = sizeof(usualRates) / sizeof(usualRates[0]);
    if ((word & 1u) != 0)
        return usualRates[(word >> 1) % numUsual];

    constexpr std::uint32_t lowest = 22050, highest = 384000;
    return static_cast<double>(lowest + (word >> 1) % (highest - lowest + 1));
}

/** The header bytes that choose the running rate, followed by the file. */
constexpr std::size_t kRateBytes = 4;

inline ImpulseResponseOutcome runImpulseResponsePath(const std::uint8_t* data, std::size_t size)
{
    ImpulseResponseOutcome outcome;
    outcome.runningRate = runningRateFor(data, size);
    if (size < kRateBytes)
        return outcome;

    auto stream = std::make_unique<juce::MemoryInputStream>(data + kRateBytes, size - kRateBytes, false);
    juce::AudioBuffer<float> ir;
    double fileRate = 0.0;
    if (!amp_dsp::readImpulseResponseStream(std::move(stream), ir, fileRate))
        return outcome;

    using Limits = amp_dsp::ImpulseResponseLimits;
    const auto fault = [&outcome](const char* what)
    {
        outcome.fault = what;
        return outcome;
    };

    if (!(fileRate >= Limits::minSampleRate && fileRate <= Limits::maxSampleRate))
        return fault("the reader accepted a rate outside its limits");
    if (ir.getNumChannels() < 1 || ir.getNumChannels() > 2)
        return fault("the reader kept neither one nor two channels");
    if (ir.getNumSamples() < 1 || ir.getNumSamples() > static_cast<int>(Limits::maxSeconds * fileRate) + 1)
        return fault("the reader kept no samples or more than two seconds");

    if (!amp_dsp::resampleToRate(ir, fileRate, outcome.runningRate))
        return fault("the resampler refused two valid rates");

    outcome.accepted = true;
    const int maxLength = static_cast<int>(std::ceil(Limits::maxSeconds * outcome.runningRate)) + 1;
    if (ir.getNumChannels() < 1 || ir.getNumChannels() > 2)
        return fault("the resampler changed the channel count");
    if (ir.getNumSamples() < 1 || ir.getNumSamples() > maxLength)
        return fault("the resampled response is empty or longer than two seconds");

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        const float* samples = ir.getReadPointer(channel);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            if (!std::isfinite(samples[i]))
                return fault("the response holds a sample that is not a finite number");
    }
    return outcome;
}
} // namespace vandrel::fuzz
