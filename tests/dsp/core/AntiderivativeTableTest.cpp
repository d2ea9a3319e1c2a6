#include "dsp/core/AntiderivativeTable.h"
#include "dsp/wdf/TriodeCurve.h"
#include "tests/support/CircuitReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using amp_dsp::AntiderivativeTable;
using amp_dsp::FirstOrderAntialiasing;

double softLimiter(double x)
{
    return x / std::pow(1.0 + std::pow(std::abs(x), 2.2), 1.0 / 2.2);
}

/** The integral of f from 0 to x, from 1024 quadrature panels. */
double integralFromZero(const std::function<double(double)>& f, double x)
{
    constexpr int panels = 1024;
    double sum = 0.0;
    for (int k = 0; k < panels; ++k)
    {
        vandrel::test::PathMean mean;
        const double a = x * k / panels;
        const double b = x * (k + 1) / panels;
        mean.next(a, f);
        sum += mean.next(b, f) * (b - a);
    }
    return sum;
}

// Both tables against their curves over the whole table and past its end, where the curves
// are taken as flat.
TEST(AntiderivativeTable, HoldsItsCurveAndTheAntiderivative)
{
    struct Case
    {
        const char* what;
        const AntiderivativeTable& table;
        std::function<double(double)> curve;
        double end;
        double valueTolerance;
        double antiderivativeTolerance;
        double tailTolerance;
    };
    const Case cases[] = {
        // Measured: 1.1e-9, 1.8e-12, 2.5e-14; 3.4e-8 (near 0, where x^3.2 ends the series),
        // 8.2e-11, 1.9e-5.
        { "tanh", AntiderivativeTable::hyperbolicTangent(), [](double x) { return std::tanh(x); }, 16.0, 3e-9,
          1e-11, 1e-13 },
        { "soft limiter", amp_dsp::wdf::TriodeCurve::softLimiterTable(), softLimiter, 64.0, 1e-7, 3e-10,
          5e-5 },
    };
    for (const auto& c : cases)
    {
        double worstValue = 0.0;
        double worstAntiderivative = 0.0;
        double worstTail = 0.0;
        for (double x = -80.0; x <= 80.0; x += 0.0137)
        {
            const auto p = c.table.at(x);
            const double error = std::abs(p.value - c.curve(x));
            if (std::abs(x) < c.end)
                worstValue = std::max(worstValue, error);
            else
                worstTail = std::max(worstTail, error);
            if (std::abs(x) < c.end && std::abs(std::fmod(x, 1.0)) < 0.0137)
                worstAntiderivative = std::max(worstAntiderivative,
                                               std::abs(p.antiderivative - integralFromZero(c.curve, x)));
        }
        EXPECT_LE(worstValue, c.valueTolerance) << c.what;
        EXPECT_LE(worstAntiderivative, c.antiderivativeTolerance) << c.what;
        EXPECT_LE(worstTail, c.tailTolerance) << c.what;
        EXPECT_TRUE(std::isnan(c.table.at(std::nan("")).value)) << c.what;
    }
}

// Each output is the curve's mean over the step from the previous input: its value at the
// first input, the antiderivative's difference quotient across a step, and the curve's
// value again when the input stands still or barely moves. Both forms of next(): given the
// point, and looking the curve up itself.
TEST(FirstOrderAntialiasing, GivesTheMeanOverEachStep)
{
    const auto& tanhTable = AntiderivativeTable::hyperbolicTangent();
    for (const bool givenThePoint : { true, false })
    {
        SCOPED_TRACE(givenThePoint ? "given the point" : "looking the curve up");
        FirstOrderAntialiasing antialiasing;
        const auto next = [&](double x)
        { return givenThePoint ? antialiasing.next(x, tanhTable.at(x)) : antialiasing.next(x, tanhTable); };

        EXPECT_NEAR(next(0.5), std::tanh(0.5), 1e-8);
        EXPECT_NEAR(next(0.5), std::tanh(0.5), 1e-8);
        EXPECT_NEAR(next(2.5), (std::log(std::cosh(2.5)) - std::log(std::cosh(0.5))) / 2.0, 1e-9);
        EXPECT_NEAR(next(-2.5), 0.0, 1e-12); // the mean of an odd curve over a symmetric step
        EXPECT_NEAR(next(-2.5 + 1e-13), std::tanh(-2.5), 1e-8);
        EXPECT_NEAR(next(-2.5 + 2e-5), std::tanh(-2.5 + 1e-5), 1e-8);

        antialiasing.reset();
        EXPECT_NEAR(next(3.0), std::tanh(3.0), 1e-8);
    }
}
} // namespace
