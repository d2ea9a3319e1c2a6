#pragma once

namespace amp_dsp::wdf::rc
{
/** Highest corner an RC section may take, as a share of the sample rate. */
inline constexpr double maxCornerShareOfRate = 0.45;

/** Smallest capacitance an RC section uses, farads. */
inline constexpr double minCapacitance = 1.0e-12;

/** Smallest resistance an RC section uses, ohms. */
inline constexpr double minResistance = 10.0;

/** `hz` limited to [lowestHz, 0.45 * sampleRate]; a value that is not a number gives lowestHz. */
constexpr double clampCorner(double hz, double lowestHz, double sampleRate) noexcept
{
    const double highestHz = maxCornerShareOfRate * sampleRate;
    if (hz > highestHz)
        return highestHz;
    return hz >= lowestHz ? hz : lowestHz;
}

/** Capacitance giving the corner `hz` with `resistance` ohms, 1 / (2 pi f R) farads, at least 1 pF. */
constexpr double capacitanceForCorner(double hz, double resistance) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;
    const double farads = 1.0 / (twoPi * hz * resistance);
    return farads >= minCapacitance ? farads : minCapacitance;
}

/** `resistance` ohms, at least 10 ohms. */
constexpr double floorResistance(double resistance) noexcept
{
    return resistance >= minResistance ? resistance : minResistance;
}
} // namespace amp_dsp::wdf::rc
