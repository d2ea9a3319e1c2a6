#pragma once

#include "dsp/core/Lanes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace amp_dsp
{
/** A smooth odd curve f that flattens out (f(0) = 0), tabulated with its antiderivative F
    (even, F(0) = 0) for first-order antiderivative anti-aliasing, with no transcendental
    function per sample.

    Nodes are kNodesPerUnit to a unit of x up to the table's end, each with F, f and f';
    between two nodes F is the quintic Hermite interpolant of them and f its derivative, so
    both are smooth and agree with each other exactly. Each interval keeps its quintic's six
    coefficients, so that a lookup is one short polynomial; F alone (what the anti-aliasing
    needs on most samples) costs one, f another. The tables hold f to 4e-8 and F to 1e-10.
    Beyond the end the curve is taken as flat and F as a straight line: the curves below are
    flat there to within 5e-5. */
class AntiderivativeTable
{
public:
    struct Point
    {
        double antiderivative; // F(x)
        double value; // f(x)
    };

    /** F and f at x (any number; not a number gives not a number). */
    Point at(double x) const noexcept { return { antiderivative(x), value(x) }; }

    /** F(x) (any number; not a number gives not a number). */
    double antiderivative(double x) const noexcept { return antiderivativeOfMagnitude(std::abs(x)); }

    /** f(x) (any number; not a number gives not a number). */
    double value(double x) const noexcept
    {
        const double sign = x < 0.0 ? -1.0 : 1.0;
        return sign * valueOfMagnitude(std::abs(x));
    }

    /** F(x) for x >= 0 (or not a number), without the sign's steps. */
    double antiderivativeOfMagnitude(double x) const noexcept
    {
        return antiderivativeAtPosition(x * kNodesPerUnit);
    }

    /** F(x) for x = `position` / kNodesPerUnit >= 0 (or not a number): for a caller that can
        fold the scaling into a multiplication of its own. */
    double antiderivativeAtPosition(double position) const noexcept
    {
        if (!(position < endPosition))
            return position == position ? tailOffset + tailSlope * (position * spacing) : position;

        const int i = static_cast<int>(position); // below 2^31: the tables are short
        const double t = position - static_cast<double>(i);
        const auto& c = intervals[static_cast<std::size_t>(i)].coefficients;
        // Estrin's scheme: three independent pairs, fewer dependent steps than Horner's.
        const double t2 = t * t;
        return (c[0] + c[1] * t) + t2 * ((c[2] + c[3] * t) + t2 * (c[4] + c[5] * t));
    }

    /** f(x) for x >= 0 (or not a number). */
    double valueOfMagnitude(double x) const noexcept
    {
        if (!(x < end))
            return x == x ? tailSlope : x;

        const double position = x * kNodesPerUnit;
        const int i = static_cast<int>(position);
        const double t = position - static_cast<double>(i);
        const auto& c = intervals[static_cast<std::size_t>(i)].coefficients;
        const double t2 = t * t;
        const double slope
            = (c[1] + 2.0 * c[2] * t) + t2 * ((3.0 * c[3] + 4.0 * c[4] * t) + t2 * (5.0 * c[5]));
        return slope * kNodesPerUnit;
    }

    /** Tabulates `curve` (f) with its derivative `slope` (f') on [0, `tableEnd`]; F is f's
        integral from 0. Allocates. */
    template <typename Curve, typename Slope> AntiderivativeTable(Curve curve, Slope slope, double tableEnd);

    /** tanh, antiderivative ln cosh; tabulated up to 16, where tanh is 1 to 1e-13. */
    static const AntiderivativeTable& hyperbolicTangent() noexcept;

    static constexpr double kNodesPerUnit = 16.0;

private:
    friend class AntiderivativePair;

    /** F on one interval, as a polynomial in the position t in [0, 1) across it. */
    struct Interval
    {
        double coefficients[6];
    };

    /** The integral of `curve` over [a, b] by 8-point Gauss-Legendre: exact to rounding
        over a node spacing for the smooth curves tabulated here. */
    template <typename Curve> static double integral(const Curve& curve, double a, double b);

    static constexpr double spacing = 1.0 / kNodesPerUnit;
    double end;
    double endPosition;
    std::vector<Interval> intervals;
    double tailOffset = 0.0;
    double tailSlope = 1.0;
};

/** Two tables in one block of memory, one for each side of zero, each looked up at the
    magnitude: for a stage whose curve is one function above zero and another below, so that
    a lookup takes its side by an index offset rather than a branch, and two lanes (see
    lanes) each take their own side. The numbers are those of the two tables, to the bit. */
class AntiderivativePair
{
public:
    /** Copies both tables (allocates). */
    AntiderivativePair(const AntiderivativeTable& positiveSide, const AntiderivativeTable& negativeSide);

    /** `negative` side's antiderivativeAtPosition(position), position >= 0 (or not a number). */
    double atPosition(bool negative, double position) const noexcept
    {
        const Side& side = sides[negative ? 1 : 0];
        if (!(position < side.endPosition))
            return tail(side, position);
        const int i = static_cast<int>(position); // below 2^31: the tables are short
        const double t = position - static_cast<double>(i);
        return polynomial(intervals[static_cast<std::size_t>(side.firstInterval + i)].coefficients, t);
    }

    /** The same in each of two lanes, each on its own side: the polynomial side by side,
        each lane's coefficients loaded from its own interval. */
    lanes::Double2 atPosition(lanes::Mask2 negative, lanes::Double2 position) const noexcept
    {
        if (!withinEnds(negative, position))
            return eachAtPosition(negative, position);
        const Lookup l = lookUp(negative, position);
        const auto c = [&l](int k) { return lanes::Double2 { l.a[k], l.b[k] }; };
        const lanes::Double2 t = l.t, t2 = t * t;
        return (c(0) + c(1) * t) + t2 * ((c(2) + c(3) * t) + t2 * (c(4) + c(5) * t));
    }

    /** The slope of the `negative` side's antiderivative in its position: d/dposition of
        atPosition(negative, position), from the same interval's coefficients. */
    double slopeAtPosition(bool negative, double position) const noexcept
    {
        const Side& side = sides[negative ? 1 : 0];
        if (!(position < side.endPosition))
            return position == position ? side.tailSlope * AntiderivativeTable::spacing : position;
        const int i = static_cast<int>(position);
        const double t = position - static_cast<double>(i);
        return slopePolynomial(intervals[static_cast<std::size_t>(side.firstInterval + i)].coefficients, t);
    }

    /** The same in each of two lanes, each on its own side. */
    lanes::Double2 slopeAtPosition(lanes::Mask2 negative, lanes::Double2 position) const noexcept
    {
        if (!withinEnds(negative, position))
            return lanes::Double2 { slopeAtPosition(negative[0] != 0, position[0]),
                                    slopeAtPosition(negative[1] != 0, position[1]) };
        const Lookup l = lookUp(negative, position);
        const auto c = [&l](int k) { return lanes::Double2 { l.a[k], l.b[k] }; };
        const lanes::Double2 t = l.t, t2 = t * t;
        return (c(1) + (2.0 * c(2)) * t) + t2 * (((3.0 * c(3)) + (4.0 * c(4)) * t) + (5.0 * c(5)) * t2);
    }

private:
    /** True where both lanes' positions lie within their sides' tables. */
    bool withinEnds(lanes::Mask2 negative, lanes::Double2 position) const noexcept
    {
        using lanes::Double2;
        const Double2 end = lanes::select(negative, lanes::broadcast<Double2>(sides[1].endPosition),
                                          lanes::broadcast<Double2>(sides[0].endPosition));
        return lanes::all(position < end);
    }

    /** Each lane's interval coefficients and its place t across it (positions within their
        sides' tables). */
    struct Lookup
    {
        const double* a;
        const double* b;
        lanes::Double2 t;
    };

    Lookup lookUp(lanes::Mask2 negative, lanes::Double2 position) const noexcept
    {
        using Int2 = std::int32_t __attribute__((vector_size(8)));
        // Truncated as static_cast<int> does, and back: the same t as one lane alone.
        const Int2 whole = __builtin_convertvector(position, Int2);
        const lanes::Double2 t = position - __builtin_convertvector(whole, lanes::Double2);
        const Int2 index = whole
            + (__builtin_convertvector(negative, Int2)
               & Int2 { sides[1].firstInterval, sides[1].firstInterval });
        return { intervals[static_cast<std::size_t>(index[0])].coefficients,
                 intervals[static_cast<std::size_t>(index[1])].coefficients, t };
    }

    template <typename T> static T slopePolynomial(const double (&c)[6], T t) noexcept
    {
        const T t2 = t * t;
        return (c[1] + (2.0 * c[2]) * t) + t2 * (((3.0 * c[3]) + (4.0 * c[4]) * t) + (5.0 * c[5]) * t2);
    }

    struct Side
    {
        double endPosition;
        double tailOffset;
        double tailSlope;
        std::int32_t firstInterval;
    };

    /** One interval's coefficients, one cache line each. */
    struct alignas(64) Interval
    {
        double coefficients[6];
    };

    template <typename T> static T polynomial(const double (&c)[6], T t) noexcept
    {
        // Estrin's scheme, as AntiderivativeTable::antiderivativeAtPosition.
        const T t2 = t * t;
        return (c[0] + c[1] * t) + t2 * ((c[2] + c[3] * t) + t2 * (c[4] + c[5] * t));
    }

    static double tail(const Side& side, double position) noexcept
    {
        return position == position
            ? side.tailOffset + side.tailSlope * (position * AntiderivativeTable::spacing)
            : position;
    }

    [[gnu::noinline]] lanes::Double2 eachAtPosition(lanes::Mask2 negative,
                                                    lanes::Double2 position) const noexcept
    {
        return lanes::Double2 { atPosition(negative[0] != 0, position[0]),
                                atPosition(negative[1] != 0, position[1]) };
    }

    Side sides[2];
    std::vector<Interval> intervals; // the positive side's, then the negative side's
};

template <typename Curve> double AntiderivativeTable::integral(const Curve& curve, double a, double b)
{
    constexpr double offsets[4] { 0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                  0.9602898564975363 };
    constexpr double weights[4] { 0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                  0.1012285362903763 };
    const double middle = 0.5 * (a + b);
    const double half = 0.5 * (b - a);
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k)
        sum += weights[k] * (curve(middle - half * offsets[k]) + curve(middle + half * offsets[k]));
    return half * sum;
}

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
        const double dx = x - previousInput;
        const double y = hasPrevious && std::abs(dx) > closest
            ? (p.antiderivative - previous.antiderivative) / dx
            : (hasPrevious ? 0.5 * (p.value + previous.value) : p.value);
        previousInput = x;
        previous = p;
        hasPrevious = true;
        return y;
    }

    /** The same for a curve that gives `antiderivative(x)` and `value(x)` (a table, or a
        scaled combination of tables): the value is looked up only on the samples that
        need it, where the input barely moved. Use one form of next() per object. */
    template <typename Curve> double next(double x, const Curve& curve) noexcept
    {
        return next(x, curve, 1.0);
    }

    /** `scale` times next(x, curve). The step's reciprocal is taken, and scaled, while the
        curve is looked up, so that the result is one subtraction and one multiply after
        the lookup rather than a division. */
    template <typename Curve> double next(double x, const Curve& curve, double scale) noexcept
    {
        const double dx = x - previousInput;
        const double scalePerStep = scale / dx; // not used where the step is too small
        const double antiderivative = curve.antiderivative(x);
        double y;
        if (hasPrevious && std::abs(dx) > closest)
            y = (antiderivative - previous.antiderivative) * scalePerStep;
        else
            y = scale * (hasPrevious ? 0.5 * (curve.value(x) + curve.value(previousInput)) : curve.value(x));
        previousInput = x;
        previous.antiderivative = antiderivative;
        hasPrevious = true;
        return y;
    }

private:
    static constexpr double closest = 1.0e-5; // steps below this take the two-value mean

    double previousInput = 0.0;
    AntiderivativeTable::Point previous { 0.0, 0.0 };
    bool hasPrevious = false;
};
} // namespace amp_dsp
