#pragma once

namespace amp_dsp
{
/** The rate a stage runs at, hertz: `rate` when it is above 1000 Hz, else 48000 (a rate that
    low means the host has not given a real one yet). */
constexpr double stageSampleRate(double rate) noexcept
{
    constexpr double lowestUsableHz = 1000.0;
    constexpr double fallbackHz = 48000.0;
    return rate > lowestUsableHz ? rate : fallbackHz;
}
} // namespace amp_dsp
