#pragma once

#include "dsp/core/AntiderivativeTable.h"

namespace amp_dsp::wdf
{
/** The shape of a triode's static plate transfer, in one place for the transfer itself, the
    stage's slopes and the tables it is anti-aliased from: on the side where the grid drive
    u is positive the valve saturates as tanh; on the cut-off side it follows the softer
    algebraic limiter g(r) = r / (1 + r^knee)^(1 / knee), whose slope is cutOffSlope times
    the saturating side's. */
struct TriodeCurve
{
    /** Small-signal slope of the cut-off side as a share of the saturating side's. */
    static constexpr double cutOffSlope = 0.85;

    /** Knee exponent of the cut-off side's limiter. */
    static constexpr double knee = 2.2;

    /** g(r) for r >= 0. */
    static double softLimiter(double r) noexcept { return r / std::pow(1.0 + std::pow(r, knee), 1.0 / knee); }

    /** g tabulated with its antiderivative, up to 64. */
    static const AntiderivativeTable& softLimiterTable() noexcept;

    /** The two sides' tables in one block: tanh above zero, g below. */
    static const AntiderivativePair& antiderivatives() noexcept;
};
} // namespace amp_dsp::wdf
