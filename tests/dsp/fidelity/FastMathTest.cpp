/*
 * Measures how far the fast maths functions stray from the standard library's, first call by call
 * on random arguments, then through the whole engine by rendering one clip with each kind of maths
 * and comparing energies. The first test keeps the worst error per function and judges it after
 * the loop, followed by fixed edge values. The second is compiled only where VANDREL_EXACT_MATH is
 * zero or undefined.
 */
#include "dsp/core/FastMath.h"
#include "testbench/TestSignals.h"
#include "tests/dsp/fidelity/EngineRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
namespace maths = amp_dsp::maths;

// Each function against the standard library's over its whole working range, with the
// edges (0, subnormals, overflow, NaN) where they matter.
TEST(FastMath, FunctionsStayWithinTheirErrorBounds)
{
    std::mt19937_64 random(5);
    double worstExp = 0.0, worstLog = 0.0, worstTanh = 0.0, worstPow = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = std::uniform_real_distribution<double>(-700.0, 700.0)(random);
        worstExp = std::max(worstExp, std::abs(maths::exp(x) / std::exp(x) - 1.0));

        // Drawing the logarithm rather than y spreads the arguments evenly over the exponents;
        // below about -708.4 they become subnormal.
        const double y = std::exp(std::uniform_real_distribution<double>(-740.0, 700.0)(random));
        // The error is relative where the logarithm is large and absolute where it is within one
        // of zero, since near y = 1 dividing by it would blow up.
        worstLog = std::max(worstLog,
                            std::abs(maths::log(y) - std::log(y)) / std::max(1.0, std::abs(std::log(y))));

        // Every third argument is shrunk to within 0.25 of zero, a stretch the full range would
        // seldom hit.
        const double t
            = std::uniform_real_distribution<double>(-25.0, 25.0)(random) * (i % 3 == 0 ? 0.01 : 1.0);
        worstTanh = std::max(worstTanh, std::abs(maths::tanh(t) - std::tanh(t)));

        const double base = std::uniform_real_distribution<double>(0.0, 4.0)(random);
        worstPow = std::max(worstPow, std::abs(maths::pow(base, 1.35) / std::pow(base, 1.35) - 1.0));
    }
    // With the exact functions selected the bounds are skipped, but the edge values below must
    // hold either way.
    if constexpr (!maths::exact)
    {
        EXPECT_LT(worstExp, 1.0e-13);
        EXPECT_LT(worstLog, 1.0e-13);
        EXPECT_LT(worstTanh, 1.0e-13);
        EXPECT_LT(worstPow, 1.0e-12);
    }

    // The smallest subnormal is about exp(-744.4) and the largest double about exp(709.8), so
    // these two results are exactly zero and infinity.
    EXPECT_EQ(maths::exp(-800.0), 0.0);
    EXPECT_EQ(maths::exp(800.0), HUGE_VAL);
    EXPECT_TRUE(std::isnan(maths::exp(std::nan(""))));
    EXPECT_EQ(maths::log(0.0), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(maths::log(-1.0)));
    EXPECT_NEAR(maths::log(4.9e-324), std::log(4.9e-324), 1.0e-12);
    EXPECT_EQ(maths::pow(0.0, 1.35), 0.0);
    EXPECT_EQ(maths::tanh(0.0), 0.0);
    EXPECT_EQ(maths::tanh(40.0), 1.0);
    EXPECT_EQ(maths::tanh(-40.0), -1.0);
    EXPECT_TRUE(std::isnan(maths::tanh(std::nan(""))));
}

#if !VANDREL_EXACT_MATH
// The whole engine on its fast maths sounds as on the standard library's: in every
// oversampling configuration, with the reverb and the tremolo on and a tone control
// turning, the difference stays 80 dB below the signal.
TEST(FastMath, EngineRendersWithin80DbOfTheExactMaths)
{
    constexpr double rate = 48000.0;
    std::vector<float> clip(static_cast<std::size_t>(rate * 1.5));
    for (std::size_t i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<float>(vandrel::test::guitarLike(static_cast<long>(i), rate, 0.4));

    for (const bool linear : { false, true })
        for (const int factorIndex : { 0, 1, 2 })
        {
            const vandrel::test::EngineRenderSettings settings { factorIndex, linear, rate, 256 };
            const auto fast = vandrel::test::renderEngineFastMaths(clip, settings);
            const auto exact = vandrel::test::renderEngineExactMaths(clip, settings);

            double difference = 0.0, signal = 0.0;
            for (std::size_t i = 0; i < clip.size(); ++i)
            {
                difference += std::pow(double(fast[i]) - double(exact[i]), 2.0);
                signal += double(exact[i]) * double(exact[i]);
            }
            ASSERT_GT(signal, 0.0);
            // A ratio of energies, hence the factor 10: -80 dB is 1e-8 in energy, or 1e-4 in
            // amplitude. The floor keeps the logarithm finite when both renders are identical.
            const double db = 10.0 * std::log10(std::max(difference, 1.0e-300) / signal);
            RecordProperty((linear ? "linear_" : "iir_") + std::to_string(2 << factorIndex) + "x_db",
                           std::to_string(db));
            std::printf("[ fidelity ] %s %dx: difference %.1f dB\n", linear ? "linear" : "IIR",
                        2 << factorIndex, db);
            EXPECT_LT(db, -80.0) << (linear ? "linear " : "IIR ") << (2 << factorIndex) << "x";
        }
}
#endif
} // namespace
