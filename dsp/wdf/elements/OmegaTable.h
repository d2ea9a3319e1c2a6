#pragma once

#include "dsp/core/Lanes.h"
#include "dsp/wdf/elements/Omega.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace amp_dsp::wdft
{
/** omega4 tabulated, for diode circuits whose recursion runs through the diode solve: one
    rounding, one load and a quadratic, where omega4 takes omega3's branches, the fast
    exponential and a division, one after the other.

    The table covers [-48, 80] in steps of 1/16; each step holds the quadratic through
    omega4 at three Chebyshev nodes of the step, which follows omega4 within 3e-8, and
    within 3e-7 next to omega4's own seams at -3.34 and 8 (tested). Below -48 omega4 is below 2e-21 and the
   table gives 0: a diode adds 2 Vt times it to a wave of several volts, which no double can tell apart. From
   80 on, and for a number that is not one, it calls omega4 itself. The table is the same for every diode and
   rate, built once on first use (the stages fetch it when they are constructed, never on the audio thread).
 */
class OmegaTable
{
public:
    static constexpr double lowest = -48.0;
    static constexpr double highest = 80.0;
    static constexpr int stepsPerUnit = 16;

    /** The one table, built on the first call. */
    static const OmegaTable& get()
    {
        static const OmegaTable table;
        return table;
    }

    /** omega4(x), tabulated. */
    double operator()(double x) const noexcept { return lookUp(centre, x); }

    OmegaTable(const OmegaTable&) = delete;
    OmegaTable& operator=(const OmegaTable&) = delete;

private:
    friend class TabulatedOmega4;

    /** The quadratic c0 + c1 f + c2 f^2 around one node, f the distance from it. */
    struct alignas(32) Step
    {
        double c0, c1, c2;
    };

    static double lookUp(const Step* centre, double x) noexcept
    {
        // Adding 1.5 * 2^48 rounds x to the nearest 1/16 and leaves 16 x, rounded, in the
        // low bits; f is what the rounding took off, within +-1/32. The step's index itself
        // tells whether x is in the table: from far outside, or not a number, the sum leaves
        // 2^48's binade and the index is far off too.
        const double shifted = x + rounder;
        std::uint64_t bits;
        std::memcpy(&bits, &shifted, sizeof bits);
        const std::uint64_t step = bits - rounderBits();
        // Steps -767 to 1279 answer: x from -47.97 to 79.97; at either end omega4 does.
        constexpr std::uint64_t fromFirst = stepsBelow - 1;
        if (step + fromFirst < fromFirst + stepsAbove)
        {
            const double f = x - (shifted - rounder);
            const Step& s = centre[static_cast<std::int64_t>(step)];
            return (s.c0 + s.c1 * f) + s.c2 * (f * f);
        }
        return x <= lowest ? 0.0 : omega4(x);
    }

    /** The same in each of two lanes: the rounding and the quadratic side by side, the two
        steps' loads each from its own index. */
    static lanes::Double2 lookUp(const Step* centre, lanes::Double2 x) noexcept
    {
        using lanes::Double2;
        using lanes::Mask2;
        const Double2 shifted = x + rounder;
        const auto offset = static_cast<std::int64_t>(rounderBits());
        const Mask2 steps = reinterpret_cast<Mask2>(shifted) - Mask2 { offset, offset };
        const auto first = static_cast<std::uint64_t>(steps[0]);
        const auto second = static_cast<std::uint64_t>(steps[1]);
        constexpr std::uint64_t fromFirst = stepsBelow - 1;
        if ((first + fromFirst < fromFirst + stepsAbove) & (second + fromFirst < fromFirst + stepsAbove))
        {
            const Double2 f = x - (shifted - rounder);
            const Step& a = centre[steps[0]];
            const Step& b = centre[steps[1]];
            return (Double2 { a.c0, b.c0 } + Double2 { a.c1, b.c1 } * f) + Double2 { a.c2, b.c2 } * (f * f);
        }
        return lookUpEach(centre, x);
    }

    [[gnu::noinline]] static lanes::Double2 lookUpEach(const Step* centre, lanes::Double2 x) noexcept
    {
        return lanes::Double2 { lookUp(centre, x[0]), lookUp(centre, x[1]) };
    }

    static constexpr double rounder = 1.5 * 281474976710656.0; // 1.5 * 2^48: its spacing is 1/16
    static constexpr std::uint64_t stepsBelow = static_cast<std::uint64_t>(-lowest * stepsPerUnit);
    static constexpr std::uint64_t stepsAbove = static_cast<std::uint64_t>(highest * stepsPerUnit);

    static std::uint64_t rounderBits() noexcept
    {
        std::uint64_t bits;
        std::memcpy(&bits, &rounder, sizeof bits);
        return bits;
    }

    OmegaTable()
    {
        constexpr int below = static_cast<int>(stepsBelow);
        constexpr int above = static_cast<int>(stepsAbove);
        constexpr double spacing = 1.0 / stepsPerUnit;
        steps.resize(static_cast<std::size_t>(below + above + 1));
        for (int i = -below; i <= above; ++i)
        {
            // Interpolation at the Chebyshev nodes 0 and +-(sqrt 3 / 2) h / 2 of the step.
            const double node = static_cast<double>(i) * spacing;
            const double offset = 0.5 * spacing * 0.86602540378443864676;
            const double left = omega4(node - offset);
            const double middle = omega4(node);
            const double right = omega4(node + offset);
            Step& s = steps[static_cast<std::size_t>(i + below)];
            s.c0 = middle;
            s.c1 = (right - left) / (2.0 * offset);
            s.c2 = (right - 2.0 * middle + left) / (2.0 * offset * offset);
        }
        centre = steps.data() + below;
    }

    std::vector<Step> steps;
    const Step* centre = nullptr; // the step around 0
};

/** omega4 itself, as a function object like the table's. */
struct DirectOmega4
{
    double operator()(double x) const noexcept { return omega4(x); }
    lanes::Double2 operator()(lanes::Double2 x) const noexcept
    {
        return lanes::map(x, [](double y) { return omega4(y); });
    }
};

/** The table, as a function object that refers to it. */
class TabulatedOmega4
{
public:
    double operator()(double x) const noexcept { return OmegaTable::lookUp(centre, x); }
    lanes::Double2 operator()(lanes::Double2 x) const noexcept { return OmegaTable::lookUp(centre, x); }

private:
    const OmegaTable::Step* centre = OmegaTable::get().centre;
};
} // namespace amp_dsp::wdft
