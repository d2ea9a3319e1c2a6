#include "dsp/wdf/elements/Omega.h"
#include "dsp/wdf/elements/OmegaTable.h"
#include "tests/support/CircuitReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace amp_dsp::wdft;
using vandrel::test::accurateWrightOmega;

TEST(WrightOmega, ReferenceSolvesItsEquation)
{
    for (double x : { -700.0, -50.0, -3.0, 0.0, 0.5, 1.0, 7.0, 40.0, 1.0e3, 1.0e6 })
    {
        const double w = accurateWrightOmega(x);
        EXPECT_NEAR(w + std::log(w), x, 1e-14 * std::max(1.0, std::abs(x))) << "x = " << x;
    }
    EXPECT_NEAR(accurateWrightOmega(1.0), 1.0, 1e-15);
}

// Largest absolute error of omega4 over the arguments the diode roots see. The error in a
// diode's port voltage is Vt times this.
TEST(WrightOmega, Omega4StaysCloseToTheTrueFunction)
{
    struct Band
    {
        double from;
        double to;
        double maxAbsError;
    };
    // Below -3.34 omega4 is the fast exponential; from 8 on the log branch plus one step.
    const Band bands[] = {
        { -130.0, -3.35, 1.5e-3 },
        { -3.35, 8.0, 5e-2 },
        { 8.0, 16.0, 5e-2 },
        { 16.0, 500.0, 2e-2 },
    };

    for (const auto& band : bands)
    {
        double worst = 0.0;
        constexpr int steps = 20000;
        for (int i = 0; i <= steps; ++i)
        {
            const double x = band.from + (band.to - band.from) * i / steps;
            worst = std::max(worst, std::abs(omega4(x) - accurateWrightOmega(x)));
        }
        EXPECT_LE(worst, band.maxAbsError) << "x in [" << band.from << ", " << band.to << "]";
    }

    // omega(x) grows like x: relative accuracy improves with x.
    for (double x : { 50.0, 200.0, 1000.0, 1.0e5 })
        EXPECT_NEAR(omega4(x) / accurateWrightOmega(x), 1.0, 2e-4) << "x = " << x;
}

// The approximations have fixed coefficients; these values pin them (a wrong digit moves
// omega4 far less than its own error, so the comparison above cannot see it).
TEST(WrightOmega, ApproximationsKeepTheirCoefficients)
{
    struct Case
    {
        const char* what;
        double (*f)(double);
        double x;
        double expected;
    };
    const Case cases[] = {
        { "omega3", omega3<double>, -10, 0.0 },
        { "omega3", omega3<double>, 0, 0.6313183464297 },
        { "omega3", omega3<double>, 5, 3.476990875841 },
        { "omega3", omega3<double>, 8, 5.92055845832 },
        { "omega4", omega4<double>, -10, 4.537462672284e-05 },
        { "omega4", omega4<double>, 0, 0.5703424980316 },
        { "omega4", omega4<double>, 1, 1.001216352371 },
        { "omega4", omega4<double>, 5, 3.724410206604 },
        { "omega4", omega4<double>, 8, 6.221031542133 },
        { "omega4", omega4<double>, 15.99, 13.41299754582 },
        { "omega2", omega2<double>, -4, 0.0 },
        { "omega2", omega2<double>, 0, 0.5836596684310648 },
        { "omega2", omega2<double>, 3, 3.0 },
        { "omega1", omega1<double>, -2, 0.0 },
        { "omega1", omega1<double>, 2, 2.0 },
        { "logApprox", logApprox<double>, 10, 2.304933288642 },
        { "expApprox", expApprox<double>, -1, 0.3676691277398 },
        { "expApprox", expApprox<double>, 1, 2.7166257821 },
        { "expApprox", expApprox<double>, -200, 1.175494350822e-38 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.f(c.x), c.expected, 1e-12 * std::max(1.0, std::abs(c.expected)))
            << c.what << "(" << c.x << ")";
}

// The log is right at every power of two, far past the cubic's own interval.
TEST(WrightOmega, FastLogIsAccurateAtEveryScale)
{
    for (double x = 1.0; x < 1.0e300; x *= 3.7)
        EXPECT_NEAR(logApprox(x), std::log(x), 4e-3) << "x = " << x;
    for (float x = 1.0f; x < 1.0e30f; x *= 3.7f)
        EXPECT_NEAR(logApprox(x), std::log(x), 4e-3f) << "x = " << x;
}

TEST(WrightOmega, FastExpIsAccurateAndNeverZeroOrNaN)
{
    for (double x = -80.0; x < 700.0; x += 0.37)
        EXPECT_NEAR(expApprox(x) / std::exp(x), 1.0, 1e-3) << "x = " << x;
    for (double x = -80.0; x < 80.0; x += 0.37)
        EXPECT_NEAR(expApprox(float(x)) / std::exp(float(x)), 1.0f, 1e-3f) << "x = " << x;
    EXPECT_GT(expApprox(-1.0e6), 0.0);
    EXPECT_TRUE(std::isfinite(expApprox(std::nan(""))));
    EXPECT_TRUE(std::isfinite(expApprox(1.0e6)));
}
// The table follows omega4 closely over its span (a diode's voltage error is Vt times the
// difference), including its seams at -3.34 and 8; below the span it gives 0 where omega4 is
// too small for any wave to notice, above it omega4 itself.
TEST(WrightOmega, TableFollowsOmega4)
{
    const OmegaTable& table = OmegaTable::get();
    struct Band
    {
        double from;
        double to;
        double maxAbsError;
    };
    // Measured: 2.8e-8, 2.8e-7, 1.3e-8.
    const Band bands[] = {
        { OmegaTable::lowest, -3.6, 1e-7 },
        { -3.6, 8.2, 4e-7 },
        { 8.2, OmegaTable::highest, 1e-7 },
    };
    for (const auto& band : bands)
    {
        double worst = 0.0;
        for (double x = band.from + 1e-9; x < band.to; x += 1.0 / 1237.0)
            worst = std::max(worst, std::abs(table(x) - omega4(x)));
        EXPECT_LE(worst, band.maxAbsError) << "x in [" << band.from << ", " << band.to << "]";
    }

    // Far outside, the rounding that finds the step leaves its range: still no step.
    for (double x : { OmegaTable::lowest, -60.0, -1.0e6, -1.0e300 })
    {
        EXPECT_EQ(table(x), 0.0) << "x = " << x;
        EXPECT_LT(omega4(x), 2e-21) << "x = " << x;
    }
    for (double x : { OmegaTable::highest, 80.5, 300.0, 1.0e6, 1.0e300 })
        EXPECT_EQ(table(x), omega4(x)) << "x = " << x;
    EXPECT_EQ(std::isnan(table(std::nan(""))), std::isnan(omega4(std::nan(""))));
}
} // namespace
