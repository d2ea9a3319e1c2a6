#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace amp_dsp
{
/** A smooth function on (-end, end), tabulated as one polynomial of degree `Degree` around
    each node: node i sits at i / nodesPerUnit and its polynomial, in t = x nodesPerUnit - i
    with t in [-1/2, 1/2], interpolates the function at Chebyshev points of that span.

    A lookup is the nearest node (rounded by floating-point addition, without a conversion
    to an integer on the way to the address), one load of the node's coefficients and the
    polynomial as a shallow sum of terms whose powers of t are ready first: few dependent steps, for the
   nonlinear stages whose own recursion bounds their speed. A caller may scale its input by nodesPerUnit()
   itself, where that multiplication can be folded into one it makes anyway (atScaled()). Building allocates;
   looking up never does. */
template <int Degree> class PolynomialTable
{
public:
    static_assert(Degree == 3 || Degree == 5, "lookups are written out for cubics and quintics");

    PolynomialTable() = default;

    /** What the tabulated function is known to be, so that the table keeps it exactly at 0. */
    enum class Symmetry
    {
        none,
        odd, // f(-x) = -f(x): the table gives exactly 0 at 0
        even, // f(-x) = f(x)
    };

    /** Tabulates `f` on (-tableEnd, tableEnd) with `nodes` nodes to a unit of x. Allocates. */
    template <typename F> void build(F&& f, double tableEnd, double nodes, Symmetry symmetry = Symmetry::none)
    {
        perUnit = nodes;
        const auto half = static_cast<std::size_t>(std::ceil(tableEnd * perUnit));
        centre = static_cast<double>(half);
        end = tableEnd;
        scaledEnd = tableEnd * perUnit;
        coefficients.assign(2 * half + 1, Node {});

        constexpr std::size_t points = static_cast<std::size_t>(Degree) + 1;
        constexpr long double pi = 3.14159265358979323846264338327950288L;
        std::array<long double, points> ts {};
        for (std::size_t k = 0; k < points; ++k)
            ts[k] = 0.5L * std::cos(pi * (2.0L * k + 1.0L) / (2.0L * points));

        for (std::size_t i = 0; i < coefficients.size(); ++i)
        {
            // Solve the Vandermonde system sum_j c_j t_k^j = f(x_k) by Gauss-Jordan elimination.
            std::array<std::array<long double, points + 1>, points> m {};
            for (std::size_t k = 0; k < points; ++k)
            {
                long double power = 1.0L;
                for (std::size_t j = 0; j < points; ++j)
                {
                    m[k][j] = power;
                    power *= ts[k];
                }
                const double x = (static_cast<double>(i) - centre + static_cast<double>(ts[k])) / perUnit;
                m[k][points] = static_cast<long double>(f(x));
            }
            for (std::size_t col = 0; col < points; ++col)
            {
                std::size_t pivot = col;
                for (std::size_t r = col + 1; r < points; ++r)
                    if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                        pivot = r;
                std::swap(m[col], m[pivot]);
                for (std::size_t r = 0; r < points; ++r)
                {
                    if (r == col)
                        continue;
                    const long double factor = m[r][col] / m[col][col];
                    for (std::size_t j = col; j <= points; ++j)
                        m[r][j] -= factor * m[col][j];
                }
            }
            for (std::size_t j = 0; j < points; ++j)
                coefficients[i].c[j] = static_cast<double>(m[j][points] / m[j][j]);
        }

        // Around 0 the polynomial of an odd function has only odd powers and that of an even
        // one only even powers; the others come out of the fit as rounding and are dropped.
        if (symmetry != Symmetry::none)
            for (std::size_t j = symmetry == Symmetry::odd ? 0 : 1; j < points; j += 2)
                coefficients[half].c[j] = 0.0;
    }

    /** True once built. */
    bool isBuilt() const noexcept { return !coefficients.empty(); }

    /** True when `x` lies in the tabulated range (false for not a number, and for any x
        before the table is built). */
    bool covers(double x) const noexcept { return std::abs(x) < end; }

    /** True when x = `position` / nodesPerUnit() lies in the tabulated range. */
    bool coversScaled(double position) const noexcept { return std::abs(position) < scaledEnd; }

    /** Nodes to a unit of x: the factor atScaled() expects its input to carry. */
    double nodesPerUnit() const noexcept { return perUnit; }

    /** The function at `x`, which must be covered. */
    double at(double x) const noexcept { return atScaled(x * perUnit); }

    /** The function at x = `position` / nodesPerUnit(), for a covered x. */
    double atScaled(double position) const noexcept
    {
        const Entry e = entryAt(position);
        const auto& c = *e.c;
        const double t = e.t;

        // The powers of t are ready before the coefficients arrive from memory, so each term
        // is one multiplication after the load and the sum a shallow tree.
        const double t2 = t * t;
        const double t3 = t2 * t;
        if constexpr (Degree == 3)
            return (c[0] + c[1] * t) + (c[2] * t2 + c[3] * t3);
        else
        {
            const double t4 = t2 * t2;
            const double t5 = t4 * t;
            return ((c[0] + c[1] * t) + (c[2] * t2 + c[3] * t3)) + (c[4] * t4 + c[5] * t5);
        }
    }

    /** The function's slope (its derivative in x) at x = `position` / nodesPerUnit(), for a
        covered x: the derivative of the same polynomial. */
    double slopeAtScaled(double position) const noexcept
    {
        const Entry e = entryAt(position);
        const auto& c = *e.c;
        const double t = e.t;
        const double t2 = t * t;
        if constexpr (Degree == 3)
            return ((c[1] + (2.0 * c[2]) * t) + (3.0 * c[3]) * t2) * perUnit;
        else
        {
            const double t3 = t2 * t;
            const double t4 = t2 * t2;
            return (((c[1] + (2.0 * c[2]) * t) + ((3.0 * c[3]) * t2 + (4.0 * c[4]) * t3)) + (5.0 * c[5]) * t4)
                * perUnit;
        }
    }

    /** End of the tabulated range on either side of 0. */
    double getEnd() const noexcept { return end; }

    /** Bytes the coefficients take. */
    std::size_t bytes() const noexcept { return coefficients.size() * sizeof(Node); }

private:
    struct alignas(Degree == 3 ? 32 : 16) Node
    {
        std::array<double, static_cast<std::size_t>(Degree) + 1> c {};
    };

    /** The nearest node's coefficients, and the place t in [-1/2, 1/2] around it. */
    struct Entry
    {
        const std::array<double, static_cast<std::size_t>(Degree) + 1>* c;
        double t;
    };

    Entry entryAt(double position) const noexcept
    {
        // Adding 1.5 * 2^52 rounds to the nearest integer and leaves it in the low bits;
        // the centre node's index rides along.
        constexpr double rounder = 6755399441055744.0;
        const double offset = rounder + centre;
        const double shifted = position + offset;
        std::uint64_t bits;
        std::memcpy(&bits, &shifted, sizeof bits);
        return { &coefficients[static_cast<std::uint32_t>(bits)].c, position - (shifted - offset) };
    }

    double perUnit = 1.0;
    double centre = 0.0; // index of the node at 0
    double end = 0.0;
    double scaledEnd = 0.0;
    std::vector<Node> coefficients;
};
} // namespace amp_dsp
