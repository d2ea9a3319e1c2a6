/*
 * Builds the triode curve's tables on first use, as function-local statics, so later calls return
 * the same objects.
 */
#include "dsp/wdf/TriodeCurve.h"

namespace amp_dsp::wdf
{
const AntiderivativeTable& TriodeCurve::softLimiterTable() noexcept
{
    // g'(r) = (1 + r^k)^(-1/k - 1).
    static const AntiderivativeTable table(
        [](double r) { return softLimiter(r); },
        [](double r) { return std::pow(1.0 + std::pow(r, knee), -1.0 / knee - 1.0); }, 64.0);
    return table;
}

const AntiderivativePair& TriodeCurve::antiderivatives() noexcept
{
    // Calling softLimiterTable() here builds that table first if nothing has yet.
    static const AntiderivativePair pair(AntiderivativeTable::hyperbolicTangent(), softLimiterTable());
    return pair;
}
} // namespace amp_dsp::wdf
