#include "testbench/AmpRender.h"
#include "testbench/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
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
    std::array<double, 4> hardAntiAliased; // volume 10, +12 dB, once the clippers were anti-aliased
};

constexpr Today kToday[] = {
    { 0, 0, { -28.4, -21.8, -17.4, -14.0 }, { -73.8, -51.2, -32.2, -22.6 }, { -54.0, -37.0, -33.9, -30.2 } },
    { 0, 1, { -37.0, -29.8, -24.5, -20.3 }, { -86.9, -67.3, -61.7, -46.5 }, { -55.7, -53.5, -47.5, -42.3 } },
    { 0, 2, { -49.6, -38.6, -32.9, -28.2 }, { -99.1, -76.7, -70.2, -66.4 }, { -70.8, -59.3, -54.8, -50.3 } },
    { 1, 0, { -28.4, -21.8, -17.4, -14.0 }, { -73.8, -51.2, -32.2, -22.6 }, { -54.0, -37.0, -33.9, -30.2 } },
    { 1, 1, { -37.0, -29.8, -24.5, -20.3 }, { -86.9, -66.7, -61.7, -46.5 }, { -55.7, -53.5, -47.5, -42.3 } },
    { 1, 2, { -49.6, -38.6, -32.9, -28.2 }, { -99.0, -73.1, -70.2, -66.4 }, { -70.7, -59.0, -54.8, -50.3 } },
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

// Driven hard, every tone at least 12 dB cleaner than before, with either filter family, and
// no more than 1 dB above what the anti-aliased clippers gave (the treble given back at 2x
// lifts the aliasing in its band too); at the default knobs no worse than before.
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
            const double hard = aliasingOf(kTones[t], factorIndex, today.modeIndex, true);
            EXPECT_LE(hard, today.hard[t] - 12.0);
            EXPECT_LE(hard, today.hardAntiAliased[t] + 1.0);
            EXPECT_LE(aliasingOf(kTones[t], factorIndex, today.modeIndex, false), today.defaults[t]);
        }
    }
}

#if defined(VANDREL_SANITIZER_BUILD)
INSTANTIATE_TEST_SUITE_P(Factor4x, CleanAmpAliasing, testing::Values(1));
#else
INSTANTIATE_TEST_SUITE_P(Factors, CleanAmpAliasing, testing::Values(0, 1, 2));
#endif
/** The amp's small-signal gain in third-octave bands from 20 Hz to 16 kHz, dB: white noise at
    -40 dBFS RMS through the measuring set-up at `rate`, the output's power in each band over
    the input's (Hann windows of 16384 samples, half overlapping). */
std::vector<double> bandGainsDb(int factorIndex, double rate)
{
    const auto length = static_cast<std::size_t>(1.5 * rate);
    std::vector<float> input(length);
    std::uint32_t state = 2024u;
    for (auto& x : input)
    {
        state = state * 1664525u + 1013904223u;
        x = 0.01732f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f); // -40 dBFS RMS
    }
    auto settings = vandrel::test::measuringSetUp();
    settings.push_back({ "os_factor", static_cast<float>(factorIndex) });
    const auto output = vandrel::test::renderThroughAmp(input, settings, rate).output;

    constexpr std::size_t size = 16384;
    std::vector<double> in(size / 2), out(size / 2);
    for (std::size_t start = static_cast<std::size_t>(0.25 * rate); start + size <= length; start += size / 2)
    {
        std::vector<std::complex<double>> x(size), y(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(size));
            x[i] = window * input[start + i];
            y[i] = window * output[start + i];
        }
        vandrel::test::fourierTransform(x);
        vandrel::test::fourierTransform(y);
        for (std::size_t k = 0; k < size / 2; ++k)
        {
            in[k] += std::norm(x[k]);
            out[k] += std::norm(y[k]);
        }
    }

    std::vector<double> gains;
    for (double centre = 20.0; centre < 16001.0; centre *= std::pow(2.0, 1.0 / 3.0))
    {
        const double lo = centre * std::pow(2.0, -1.0 / 6.0),
                     hi = std::min(centre * std::pow(2.0, 1.0 / 6.0), 16000.0);
        double sumIn = 0.0, sumOut = 0.0;
        for (std::size_t k = 1; k < size / 2; ++k)
            if (const double hz = double(k) * rate / double(size); hz >= lo && hz < hi)
            {
                sumIn += in[k];
                sumOut += out[k];
            }
        gains.push_back(10.0 * std::log10(sumOut / sumIn));
    }
    return gains;
}

// Cabinet bypassed and the post low-pass at its top, 2x and 4x sound like 8x from 20 Hz to
// 16 kHz, within 1 dB, at the common host rates: the treble that the anti-aliasing takes at
// 2x is given back.
TEST(CleanAmpResponse, TwoAndFourTimesMatchEightTimesTo16kHz)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const auto reference = bandGainsDb(2, rate);
        for (const int factorIndex : { 0, 1 })
        {
            const auto gains = bandGainsDb(factorIndex, rate);
            for (std::size_t band = 0; band < gains.size(); ++band)
                EXPECT_NEAR(gains[band], reference[band], 1.0)
                    << rate << " Hz, factor index " << factorIndex << ", band " << band << " ("
                    << 20.0 * std::pow(2.0, double(band) / 3.0) << " Hz)";
        }
    }
}
} // namespace
