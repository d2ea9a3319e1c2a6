#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/clean/CleanVoicing.h"
#include "tests/support/CircuitReference.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using amp_dsp::CleanVoicing::powerStage;
using amp_dsp::wdf::PowerStageParams;
using amp_dsp::wdf::WdfPowerStage;

using vandrel::test::pi;
const double lowestSagDb = 20.0 * std::log10(powerStage.lowestSupply);

void configure(WdfPowerStage& stage, const PowerStageParams& params, double rate)
{
    stage.setParams(params);
    stage.prepare(rate);
}

/** The sag envelope recovered from a reading, for a supply that is not at its floor. */
double envelopeFromReading(float db, double sagDepth)
{
    return (1.0 - std::pow(10.0, double(db) / 20.0)) / sagDepth;
}

/** A loud 100 Hz square wave, which keeps the limiter saturated nearly all the time. */
double loudSquare(int n, double rate)
{
    return (int(200.0 * n / rate) % 2 == 0) ? 10.0 : -10.0;
}

/** The stage from its description with none of its code: a Newton solve of the coupling
    network and its diode pair, bilinear filters, the averaged input, the anti-aliased
    limiter, the feedback and the sag. */
class PowerStageReference
{
public:
    PowerStageReference(const PowerStageParams& params, double rate)
        : p(params),
          network({ p.sourceResistance, p.couplingCap, p.loadResistance, 0.0, p.diodeSaturationCurrent,
                    p.diodeThermalVoltage, vandrel::test::DiodeLaw::pair, rate }),
          presenceHighPass(rate / (pi * p.presenceHpfHz)),
          transformerHighPass(rate / (pi * p.highPassHz)),
          transformerLowPass(rate / (pi * p.lowPassHz)),
          outputHighPass(rate / (pi * p.outputHighPassHz)),
          attack(std::exp(-1.0 / (p.sagAttackMs * 0.001 * rate))),
          release(std::exp(-1.0 / (p.sagReleaseMs * 0.001 * rate)))
    {
    }

    double process(double x)
    {
        // The supply follows the envelope as it stood two samples before.
        const double supply = std::clamp(1.0 - laggedEnvelope * p.sagDepth, p.lowestSupply, 1.0);
        sagDb = 20.0 * std::log10(supply);
        const double h = presenceHighPass.process(feedback);
        const double averaged = 0.5 * (x + previousInput);
        previousInput = x;
        const double drive = (1.0 + 0.65 * p.feedbackAmount) * p.inputDrive * averaged
            - 0.55 * p.feedbackAmount * (feedback - 0.55 * 0.65 * p.presence * h);
        const double v = std::clamp(drive / std::max(supply, 0.45), -16.0, 16.0);
        const double load = network.step(v + 0.15 * p.shapeAmount * v * std::abs(v) / (std::abs(v) + 1.0));
        const double ceiling = supply * p.headroom;
        const double n
            = limiterMean.next(2.2 * load / std::max(ceiling, 0.2), [](double t) { return std::tanh(t); })
            * ceiling;
        const double o = transformerLowPass.process(transformerHighPass.process(n));
        const double e = std::min(1.15 * std::abs(n), 1.5);
        laggedEnvelope = envelope;
        envelope = e > envelope ? (1.0 - attack) * e + attack * envelope
                                : (1.0 - release) * e + release * envelope;
        feedback = std::clamp(o, -3.0, 3.0);
        return outputHighPass.process(o) * p.outputGain;
    }

    double sagDb = 0.0;

private:
    PowerStageParams p;
    vandrel::test::DrivenNodeReference network;
    vandrel::test::BilinearHighPass presenceHighPass;
    vandrel::test::BilinearHighPass transformerHighPass;
    vandrel::test::BilinearLowPass transformerLowPass;
    vandrel::test::BilinearHighPass outputHighPass;
    double attack;
    double release;
    double envelope = 0.0;
    double laggedEnvelope = 0.0;
    double feedback = 0.0;
    double previousInput = 0.0;
    vandrel::test::PathMean limiterMean;
};

// Quiet signals leave the diodes off; loud ones add omega4's error in the conducting pair,
// which the feedback carries on (with an exact omega the two agree to about 3e-8).
TEST(WdfPowerStage, MatchesIndependentModelOfTheStage)
{
    struct Case
    {
        const char* what;
        PowerStageParams params;
        double amplitude;
        double tolerance;
        double sagToleranceDb;
    };
    auto fullPresence = powerStage;
    fullPresence.presence = 1.0;
    auto otherCircuit = powerStage;
    otherCircuit.sourceResistance = 8200.0;
    otherCircuit.couplingCap = 100.0e-9;
    otherCircuit.loadResistance = 47000.0;
    otherCircuit.diodeSaturationCurrent = 1.0e-8;
    otherCircuit.diodeThermalVoltage = 0.3;
    otherCircuit.outputHighPassHz = 20.0;
    otherCircuit.lowestSupply = 0.7;
    const Case cases[] = {
        // Measured: 2.9e-7 / 4.3e-7 dB, then 7.0e-3, 7.9e-3, 7.6e-3 / 2.5e-4 dB.
        { "clean, quiet", powerStage, 0.05, 1e-6, 1e-6 },
        { "clean, diodes conducting and supply sagging", powerStage, 3.0, 1.2e-2, 5e-4 },
        { "defaults, loud", PowerStageParams {}, 3.0, 1.2e-2, 5e-4 },
        { "full presence, loud", fullPresence, 3.0, 1.2e-2, 5e-4 },
        { "another coupling network, diode pair and supply floor, loud", otherCircuit, 3.0, 1.2e-2, 5e-4 },
    };

    constexpr double rate = 96000.0;
    for (const bool tabulated : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(tabulated ? "diode pair from its table" : "diode pair solved");
            WdfPowerStage stage;
            stage.setParams(c.params);
            if (tabulated)
                stage.reserveForSampleRate(rate);
            stage.prepare(rate);
            ASSERT_EQ(stage.usesDiodeTable(), tabulated && !amp_dsp::maths::exact);
            PowerStageReference reference(c.params, rate);
            double worst = 0.0;
            double worstSag = 0.0;
            for (int n = 0; n < 9600; ++n)
            {
                const double x = c.amplitude * std::sin(2.0 * pi * 220.0 * n / rate)
                    + 0.3 * c.amplitude * std::sin(2.0 * pi * 3100.0 * n / rate);
                worst = std::max(worst, std::abs(stage.process(x) - reference.process(x)));
                worstSag = std::max(worstSag, std::abs(double(stage.getSagDb()) - reference.sagDb));
            }
            EXPECT_LE(worst, c.tolerance) << c.what;
            EXPECT_LE(worstSag, c.sagToleranceDb) << c.what;
        }
}

// The diode pair's table holds its direct solve at every rate an oversampled 44.1, 48 or
// 96 kHz host gives, over the whole table and past its end, where the pair is solved.
// Measured: 1.4e-7 V at worst, next to the two kinks of the solve's Wright omega (where
// its branches meet, near 0.97 V and 4 V), about 1e-9 V elsewhere.
TEST(WdfPowerStage, DiodeTableHoldsTheSolvedPairAtEveryOversampledRate)
{
    if constexpr (amp_dsp::maths::exact)
        GTEST_SKIP() << "a build with exact maths solves the pair directly";

    for (const double host : { 44100.0, 48000.0, 96000.0 })
    {
        WdfPowerStage tabulated;
        tabulated.reserveForSampleRate(8.0 * host);
        for (const int factor : { 2, 4, 8 })
        {
            WdfPowerStage solved;
            solved.prepare(host * factor);
            tabulated.prepare(host * factor);
            ASSERT_TRUE(tabulated.usesDiodeTable()) << host << " x " << factor;
            double worst = 0.0;
            for (double a = -20.0; a <= 20.0; a += 1.0e-3)
                worst = std::max(worst, std::abs(tabulated.diodeVoltage(a) - solved.diodeVoltage(a)));
            EXPECT_LE(worst, 2.0e-7) << host << " x " << factor;
            RecordProperty("worst_volts_" + std::to_string(int(host)) + "x" + std::to_string(factor),
                           std::to_string(worst));
        }
    }

    // A rate it was not built for falls back to the solve.
    WdfPowerStage stage;
    stage.reserveForSampleRate(384000.0);
    stage.prepare(200000.0);
    EXPECT_FALSE(stage.usesDiodeTable());
}

// A diode table is read only for the coupling network and rate it was built for: a stage
// given other values solves the pair until its tables are built again, and so plays what a
// stage that never had a table plays.
TEST(WdfPowerStage, ADiodeTableServesOnlyTheNetworkItWasBuiltFor)
{
    if constexpr (amp_dsp::maths::exact)
        GTEST_SKIP() << "a build with exact maths solves the pair directly";

    constexpr double rate = 192000.0;
    auto other = powerStage;
    other.couplingCap = 22.0e-9;
    other.diodeThermalVoltage = 0.35;

    WdfPowerStage stage, solved;
    stage.setParams(powerStage);
    stage.reserveForSampleRate(rate);
    stage.prepare(rate);
    ASSERT_TRUE(stage.usesDiodeTable());
    stage.setParams(other);
    EXPECT_FALSE(stage.usesDiodeTable());
    configure(solved, other, rate);
    for (double a = -20.0; a <= 20.0; a += 0.01)
        ASSERT_EQ(stage.diodeVoltage(a), solved.diodeVoltage(a)) << "wave " << a;

    stage.reserveForSampleRate(rate);
    EXPECT_TRUE(stage.usesDiodeTable());
    stage.setParams(powerStage);
    EXPECT_FALSE(stage.usesDiodeTable()) << "the tables now hold the other network";
}

TEST(WdfPowerStage, SilenceGivesSilenceAndFullSupply)
{
    WdfPowerStage stage;
    configure(stage, powerStage, 96000.0);
    EXPECT_REALTIME_SAFE(for (int n = 0; n < 9600; ++n) {
        ASSERT_EQ(stage.process(0.0), 0.0) << "sample " << n;
        ASSERT_EQ(stage.getSagDb(), 0.0f) << "sample " << n;
    });
}

// A sustained loud input pulls the supply down; when it stops, the supply recovers with
// the release time constant, at any rate.
TEST(WdfPowerStage, SagFallsUnderLoadAndRecoversWithTheReleaseTime)
{
    for (const double rate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE(rate);
        const auto params = powerStage;
        WdfPowerStage stage;
        configure(stage, params, rate);

        float deepest = 0.0f;
        EXPECT_REALTIME_SAFE(for (int n = 0; n < int(0.5 * rate); ++n) {
            stage.process(loudSquare(n, rate));
            deepest = std::min(deepest, stage.getSagDb());
        });
        EXPECT_LT(stage.getSagDb(), -2.0f);
        EXPECT_GE(deepest, lowestSagDb);

        // Once the stage has gone quiet the envelope only falls: with s1 and s2 read
        // 250 ms apart, s1 / s2 = e^(250 / tau).
        std::vector<float> readings;
        for (int n = 0; n < int(1.5 * rate); ++n)
        {
            stage.process(0.0);
            readings.push_back(stage.getSagDb());
        }
        const double s1 = envelopeFromReading(readings[std::size_t(0.05 * rate)], params.sagDepth);
        const double s2 = envelopeFromReading(readings[std::size_t(0.30 * rate)], params.sagDepth);
        EXPECT_NEAR(250.0 / std::log(s1 / s2), params.sagReleaseMs, 1.0);
        EXPECT_GT(readings.back(), -0.01f);
    }
}

// With the limiter's ceiling raised far enough, a loud input holds the envelope's target
// at its ceiling of 1.5, so its rise shows the attack time constant alone:
// s(t) = 1.5 (1 - e^(-t / 12 ms)), until the supply reaches its floor of 0.55.
TEST(WdfPowerStage, SagRisesWithTheAttackTimeAndStopsAtTheSupplyFloor)
{
    for (const double rate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE(rate);
        auto params = powerStage;
        params.headroom = 3.0;
        WdfPowerStage stage;
        configure(stage, params, rate);

        std::vector<float> readings;
        readings.reserve(std::size_t(0.2 * rate));
        EXPECT_REALTIME_SAFE(for (int n = 0; n < int(0.2 * rate); ++n) {
            stage.process(loudSquare(n, rate));
            readings.push_back(stage.getSagDb());
        });

        for (const double ms : { 4.0, 8.0, 12.0, 20.0 })
        {
            // The reading of a sample shows the envelope of two samples before, well within
            // the tolerance.
            const double expected = 1.5 * (1.0 - std::exp(-ms / params.sagAttackMs));
            EXPECT_NEAR(envelopeFromReading(readings[std::size_t(ms * 0.001 * rate)], params.sagDepth),
                        expected, 0.01 * expected)
                << ms << " ms";
        }
        for (const float db : readings)
            ASSERT_GE(db, lowestSagDb - 1.0e-4f);
        EXPECT_NEAR(readings.back(), lowestSagDb, 1.0e-4);
    }
}

double gainDb(const PowerStageParams& params, double hz, double rate)
{
    constexpr double amplitude = 0.05;
    WdfPowerStage stage;
    configure(stage, params, rate);
    const int length = int(0.5 * rate);
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double phase = 2.0 * pi * hz * n / rate;
        const double y = stage.process(amplitude * std::sin(phase));
        if (n >= length / 2)
        {
            inPhase += y * std::sin(phase);
            quadrature += y * std::cos(phase);
        }
    }
    return 20.0 * std::log10(2.0 * std::hypot(inPhase, quadrature) / (length / 2) / amplitude);
}

// Presence takes part of the highs out of the feedback, so they are fed back less.
TEST(WdfPowerStage, PresenceLiftsTheHighsOnly)
{
    constexpr double rate = 96000.0;
    double previousHigh = -1.0e9;
    auto params = powerStage;
    params.presence = 0.0;
    const double flatLow = gainDb(params, 200.0, rate);
    const double flatHigh = gainDb(params, 6000.0, rate);

    for (const double presence : { 0.25, 0.5, 1.0 })
    {
        params.presence = presence;
        const double high = gainDb(params, 6000.0, rate);
        EXPECT_GT(high, previousHigh) << presence;
        EXPECT_NEAR(gainDb(params, 200.0, rate), flatLow, 0.1) << presence;
        previousHigh = high;
    }
    EXPECT_GT(previousHigh - flatHigh, 1.0);
}
} // namespace
