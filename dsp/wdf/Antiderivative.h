#pragma once

#include <cmath>
#include <vector>

namespace amp_dsp::wdf
{
/** A smooth odd curve f that flattens out (f(0) = 0), tabulated with its antiderivative F
    (even, F(0) = 0) for first-order antiderivative anti-aliasing: one lookup gives both,
    with no transcendental function per sample.

    Nodes are kNodesPerUnit to a unit of x up to the table's end, each holding F, f and f';
    between two nodes F is the quintic Hermite interpolant of them and f its derivative, so
    both are smooth and agree with each other exactly. The tables hold f to 4e-8 and F to
    1e-10. Beyond the end the curve is taken as flat and F as a straight line: the curves
    below are flat there to within 5e-5. */
class AntiderivativeTable
{
public:
    struct Point
    {
        double antiderivative; // F(x)
        double value; // f(x)
    };

    /** F and f at x (any number; not a number gives not a number). */
    Point at(double x) const noexcept
    {
        const double ax = std::abs(x);
        const double sign = x < 0.0 ? -1.0 : 1.0;
        if (!(ax < end))
            return ax == ax ? Point { tailOffset + tailSlope * ax, sign * tailSlope } : Point { ax, ax };

        const double position = ax * kNodesPerUnit;
        const auto i = static_cast<std::size_t>(position);
        const double t = position - static_cast<double>(i);
        const Node& n0 = nodes[i];
        const Node& n1 = nodes[i + 1];

        // Quintic Hermite on the unit interval: values, first and second derivatives.
        const double rise = n1.antiderivative - n0.antiderivative;
        const double d0 = n0.value * spacing;
        const double d1 = n1.value * spacing;
        const double s0 = n0.slope * (spacing * spacing);
        const double s1 = n1.slope * (spacing * spacing);
        const double c3 = 10.0 * rise - 6.0 * d0 - 4.0 * d1 - 1.5 * s0 + 0.5 * s1;
        const double c4 = -15.0 * rise + 8.0 * d0 + 7.0 * d1 + 1.5 * s0 - s1;
        const double c5 = 6.0 * rise - 3.0 * d0 - 3.0 * d1 - 0.5 * s0 + 0.5 * s1;
        const double antiderivative
            = n0.antiderivative + t * (d0 + t * (0.5 * s0 + t * (c3 + t * (c4 + t * c5))));
        const double value = (d0 + t * (s0 + t * (3.0 * c3 + t * (4.0 * c4 + t * 5.0 * c5)))) * kNodesPerUnit;
        return { antiderivative, sign * value };
    }

    /** tanh, antiderivative ln cosh; tabulated up to 16, where tanh is 1 to 1e-13. */
    static const AntiderivativeTable& hyperbolicTangent() noexcept;

    /** x / (1 + |x|^2.2)^(1 / 2.2), the triode's soft cut-off limiter; up to 64. */
    static const AntiderivativeTable& softLimiter() noexcept;

    static constexpr double kNodesPerUnit = 16.0;

private:
    struct Node
    {
        double antiderivative;
        double value;
        double slope;
    };

    template <typename Curve, typename Slope> AntiderivativeTable(Curve curve, Slope slope, double tableEnd);

    static constexpr double spacing = 1.0 / kNodesPerUnit;
    double end;
    std::vector<Node> nodes;
    double tailOffset = 0.0;
    double tailSlope = 1.0;
};

/** First-order antiderivative anti-aliasing of one static curve on a signal: each sample
    gives the mean of the curve over the straight path from the previous input to this one,
    (F(x) - F(x0)) / (x - x0), instead of its value at x. In effect the curve's output is
    heard through a box filter one sample wide, so the harmonics it makes above the Nyquist
    frequency come back much weaker; the price is a half-sample delay and, for small
    signals, the box filter's gentle roll-off (cos(pi f / rate): -0.12 dB at 10 kHz at
    192 kHz).

    Near equal inputs the quotient loses its precision; there the mean of the two values is
    used, which is the same to second order. */
class FirstOrderAntialiasing
{
public:
    /** Forgets the previous input: the next sample is the curve's plain value. */
    void reset() noexcept { hasPrevious = false; }

    /** The output for input x, given the curve's antiderivative and value at x. */
    double next(double x, AntiderivativeTable::Point p) noexcept
    {
        constexpr double closest = 1.0e-5; // below this the two-value mean is used
        const double dx = x - previousInput;
        const double y = hasPrevious && std::abs(dx) > closest
            ? (p.antiderivative - previous.antiderivative) / dx
            : (hasPrevious ? 0.5 * (p.value + previous.value) : p.value);
        previousInput = x;
        previous = p;
        hasPrevious = true;
        return y;
    }

private:
    double previousInput = 0.0;
    AntiderivativeTable::Point previous { 0.0, 0.0 };
    bool hasPrevious = false;
};
} // namespace amp_dsp::wdf
