#include "testbench/AmpRender.h"
#include "testbench/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using vandrel::test::analyseTone;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586476925;

std::vector<float> synthesise(std::size_t length, const std::vector<std::pair<double, double>>& partials)
{
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        double sum = 0.0;
        for (const auto& [hz, amplitude] : partials)
            sum += amplitude * std::sin(kTwoPi * std::fmod(hz * double(i) / kRate, 1.0));
        x[i] = float(sum);
    }
    return x;
}

/** A 1997 Hz sine at amplitude 2 clipped at 1: made at 48 kHz it folds its harmonics back,
    made from its Fourier series below 24 kHz it does not. */
std::vector<float> clippedSine(std::size_t length, bool bandLimited)
{
    constexpr double hz = 1997.0;
    std::vector<float> x(length);
    if (!bandLimited)
    {
        for (std::size_t i = 0; i < length; ++i)
            x[i] = float(
                std::clamp(2.0 * std::sin(kTwoPi * std::fmod(hz * double(i) / kRate, 1.0)), -1.0, 1.0));
        return x;
    }
    // The clipped sine's odd harmonics, from one finely sampled period.
    constexpr int kSteps = 1 << 16;
    std::vector<std::pair<double, double>> partials;
    for (int k = 1; k * hz < 0.5 * kRate; k += 2)
    {
        double sum = 0.0;
        for (int j = 0; j < kSteps; ++j)
        {
            const double phase = kTwoPi * (j + 0.5) / kSteps;
            sum += std::clamp(2.0 * std::sin(phase), -1.0, 1.0) * std::sin(k * phase);
        }
        partials.push_back({ k * hz, 2.0 * sum / kSteps });
    }
    return synthesise(length, partials);
}

// The measure reads what is there: a clean tone and true harmonics count as nothing, one
// non-harmonic partial is read at its level, and a signal that folded is caught.
TEST(ToneAnalysis, ReadsAliasesAndHarmonicsAndCatchesAFoldedSignal)
{
    constexpr std::size_t kLength = 1 << 14;
    struct Case
    {
        const char* what;
        std::vector<float> signal;
        double lowest;
        double highest;
    };
    const Case cases[] = {
        { "a pure tone", synthesise(kLength, { { 1997.0, 0.5 } }), -400.0, -140.0 },
        { "harmonics only", clippedSine(kLength, true), -400.0, -140.0 },
        { "a partial 60 dB down at 1234 Hz", synthesise(kLength, { { 1997.0, 0.5 }, { 1234.0, 0.0005 } }),
          -60.3, -59.7 },
        { "a clipped sine that folded", clippedSine(kLength, false), -45.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const double measured
            = analyseTone(c.signal.data(), c.signal.size(), kRate, 1997.0).aliasingAndNoiseDb();
        EXPECT_GE(measured, c.lowest) << c.what;
        EXPECT_LE(measured, c.highest) << c.what;
    }

    const auto withHarmonic = synthesise(kLength, { { 1997.0, 0.5 }, { 3994.0, 0.5 * 0.01 } });
    const auto analysis = analyseTone(withHarmonic.data(), withHarmonic.size(), kRate, 1997.0);
    EXPECT_NEAR(analysis.harmonicDb(2), -40.0, 0.1);
    EXPECT_LT(analysis.harmonicDb(3), -120.0);
    EXPECT_LT(analysis.aliasingAndNoiseDb(), -120.0);
}

constexpr std::array<double, 4> kTones { 1997.0, 5003.0, 7993.0, 12007.0 };

/** Figures before the clippers were anti-aliased (dBc, -6 dBFS tone, measuring set-up), in
    the order of kTones. */
struct Today
{
    int modeIndex;
    int factorIndex;
    std::array<double, 4> hard; // volume 10, +12 dB
    std::array<double, 4> defaults; // default knobs
};

constexpr Today kToday[] = {
    { 0, 0, { -28.4, -21.8, -17.4, -14.0 }, { -73.8, -51.2, -32.2, -22.6 } },
    { 0, 1, { -37.0, -29.8, -24.5, -20.3 }, { -86.9, -67.3, -61.7, -46.5 } },
    { 0, 2, { -49.6, -38.6, -32.9, -28.2 }, { -99.1, -76.7, -70.2, -66.4 } },
    { 1, 0, { -28.4, -21.8, -17.4, -14.0 }, { -73.8, -51.2, -32.2, -22.6 } },
    { 1, 1, { -37.0, -29.8, -24.5, -20.3 }, { -86.9, -66.7, -61.7, -46.5 } },
    { 1, 2, { -49.6, -38.6, -32.9, -28.2 }, { -99.0, -73.1, -70.2, -66.4 } },
};

/** Aliasing + noise of one tone through the amp in its measuring set-up, dBc. */
double aliasingOf(double hz, int factorIndex, int modeIndex, bool hard)
{
    vandrel::test::ToneRender tone;
    tone.hz = hz;
    tone.factorIndex = factorIndex;
    tone.modeIndex = modeIndex;
    if (hard)
        tone.knobs = vandrel::test::hardDrive();
    const auto y = vandrel::test::renderTone(tone).output;
    return analyseTone(y.data(), y.size(), kRate, hz).aliasingAndNoiseDb();
}

class CleanAmpAliasing : public testing::TestWithParam<int>
{
};

// Driven hard, every tone at least 12 dB cleaner than before, with either filter family;
// at the default knobs no worse than before.
TEST_P(CleanAmpAliasing, HardDriveFoldsAtLeast12dBLessAndDefaultsNoMore)
{
    const int factorIndex = GetParam();
    for (const Today& today : kToday)
    {
        if (today.factorIndex != factorIndex)
            continue;
#if defined(VANDREL_SANITIZER_BUILD)
        if (today.modeIndex != 0) // the plain suite holds every cell; this checks the path
            continue;
#endif
        for (std::size_t t = 0; t < kTones.size(); ++t)
        {
            SCOPED_TRACE(testing::Message() << kTones[t] << " Hz, mode " << today.modeIndex);
            EXPECT_LE(aliasingOf(kTones[t], factorIndex, today.modeIndex, true), today.hard[t] - 12.0);
            EXPECT_LE(aliasingOf(kTones[t], factorIndex, today.modeIndex, false), today.defaults[t]);
        }
    }
}

#if defined(VANDREL_SANITIZER_BUILD)
INSTANTIATE_TEST_SUITE_P(Factor4x, CleanAmpAliasing, testing::Values(1));
#else
INSTANTIATE_TEST_SUITE_P(Factors, CleanAmpAliasing, testing::Values(0, 1, 2));
#endif
} // namespace
