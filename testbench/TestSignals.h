#pragma once

#include <cmath>

namespace vandrel::test
{
/** A plucked-string-like test signal at sample `index` of a stream at `rate` hertz: a
    decaying 110 Hz tone with two overtones, restruck every half second, peak `level`. */
inline double guitarLike(long index, double rate, double level = 0.2)
{
    constexpr double twoPi = 6.283185307179586476925;
    const long strikeEvery = static_cast<long>(rate * 0.5);
    const double sinceStrike = static_cast<double>(index % strikeEvery) / rate;
    const double phase = twoPi * 110.0 * static_cast<double>(index) / rate;
    const double tone = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase);
    return level * std::exp(-3.0 * sinceStrike) * tone;
}
} // namespace vandrel::test
