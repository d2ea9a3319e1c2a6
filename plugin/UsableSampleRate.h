#pragma once

namespace amp_ui
{
/** The rate every stage prepares at: a host rate of 1000 Hz or less is no real device rate,
    and 48 kHz is used instead. */
inline double usableSampleRate(double rate) noexcept
{
    constexpr double minimumRate = 1000.0;
    constexpr double fallbackRate = 48000.0;
    return rate > minimumRate ? rate : fallbackRate;
}
} // namespace amp_ui
