#include "dsp/core/AntiderivativeTable.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace amp_dsp
{
namespace
{
/** The integral of `curve` over [a, b] by 8-point Gauss-Legendre: exact to rounding over a
    node spacing for the smooth curves tabulated here. */
template <typename Curve> double integral(const Curve& curve, double a, double b)
{
    constexpr std::array<double, 4> offsets { 0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                              0.9602898564975363 };
    constexpr std::array<double, 4> weights { 0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                              0.1012285362903763 };
    const double middle = 0.5 * (a + b);
    const double half = 0.5 * (b - a);
    double sum = 0.0;
    for (std::size_t k = 0; k < offsets.size(); ++k)
        sum += weights[k] * (curve(middle - half * offsets[k]) + curve(middle + half * offsets[k]));
    return half * sum;
}
} // namespace

template <typename Curve, typename Slope>
AntiderivativeTable::AntiderivativeTable(Curve curve, Slope slope, double tableEnd)
    : end(tableEnd), endPosition(tableEnd * kNodesPerUnit)
{
    struct Node
    {
        double antiderivative;
        double value;
        double slope;
    };

    const auto count = static_cast<std::size_t>(end * kNodesPerUnit);
    std::vector<Node> nodes(count + 1);
    double antiderivative = 0.0;
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        const double x = static_cast<double>(i) * spacing;
        if (i > 0)
            antiderivative += integral(curve, x - spacing, x);
        nodes[i] = { antiderivative, curve(x), slope(x) };
    }
    tailSlope = nodes[count].value;
    tailOffset = nodes[count].antiderivative - tailSlope * end;

    // Quintic Hermite on each unit interval: values, first and second derivatives at both
    // ends, in the position t across the interval.
    intervals.resize(count);
    for (std::size_t i = 0; i < intervals.size(); ++i)
    {
        const Node& n0 = nodes[i];
        const Node& n1 = nodes[i + 1];
        const double rise = n1.antiderivative - n0.antiderivative;
        const double d0 = n0.value * spacing;
        const double d1 = n1.value * spacing;
        const double s0 = n0.slope * (spacing * spacing);
        const double s1 = n1.slope * (spacing * spacing);
        auto& c = intervals[i].coefficients;
        c[0] = n0.antiderivative;
        c[1] = d0;
        c[2] = 0.5 * s0;
        c[3] = 10.0 * rise - 6.0 * d0 - 4.0 * d1 - 1.5 * s0 + 0.5 * s1;
        c[4] = -15.0 * rise + 8.0 * d0 + 7.0 * d1 + 1.5 * s0 - s1;
        c[5] = 6.0 * rise - 3.0 * d0 - 3.0 * d1 - 0.5 * s0 + 0.5 * s1;
    }
}

const AntiderivativeTable& AntiderivativeTable::hyperbolicTangent() noexcept
{
    static const AntiderivativeTable table([](double x) { return std::tanh(x); },
                                           [](double x) { return 1.0 - std::tanh(x) * std::tanh(x); }, 16.0);
    return table;
}

const AntiderivativeTable& AntiderivativeTable::softLimiter() noexcept
{
    constexpr double knee = 2.2;
    // g(x) = x (1 + x^k)^(-1/k), g'(x) = (1 + x^k)^(-1/k - 1).
    static const AntiderivativeTable table(
        [](double x) { return x / std::pow(1.0 + std::pow(x, knee), 1.0 / knee); },
        [](double x) { return std::pow(1.0 + std::pow(x, knee), -1.0 / knee - 1.0); }, 64.0);
    return table;
}
AntiderivativePair::AntiderivativePair(const AntiderivativeTable& positiveSide,
                                       const AntiderivativeTable& negativeSide)
{
    const AntiderivativeTable* tables[2] = { &positiveSide, &negativeSide };
    std::size_t first = 0;
    for (int k = 0; k < 2; ++k)
    {
        const AntiderivativeTable& table = *tables[k];
        sides[k] = { table.endPosition, table.tailOffset, table.tailSlope, static_cast<std::int32_t>(first) };
        for (const auto& interval : table.intervals)
        {
            Interval copy {};
            std::copy(std::begin(interval.coefficients), std::end(interval.coefficients), copy.coefficients);
            intervals.push_back(copy);
        }
        first = intervals.size();
    }
}

const AntiderivativePair& AntiderivativePair::plateTransfer() noexcept
{
    static const AntiderivativePair pair(AntiderivativeTable::hyperbolicTangent(),
                                         AntiderivativeTable::softLimiter());
    return pair;
}
} // namespace amp_dsp
