#include "dsp/wdf/WdfTriodeStage.h"
#include "dsp/clean/CleanVoicing.h"
#include "tests/support/CircuitReference.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using amp_dsp::wdf::TriodeStageParams;
using amp_dsp::wdf::WdfTriodeStage;
using vandrel::test::pi;

constexpr double rate = 48000.0;

std::vector<double> tone(double amplitude, double hz, int length)
{
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        x[std::size_t(n)] = amplitude * std::sin(2.0 * pi * hz * n / rate);
    return x;
}

std::vector<double> run(WdfTriodeStage& stage, const std::vector<double>& input, double supply = 1.0)
{
    std::vector<double> output(input.size());
    EXPECT_REALTIME_SAFE(for (std::size_t n = 0; n < input.size(); ++n) output[n]
                         = stage.process(input[n], supply));
    return output;
}

std::vector<double> runFresh(const TriodeStageParams& params, const std::vector<double>& input,
                             double supply = 1.0)
{
    WdfTriodeStage stage;
    stage.setParams(params);
    stage.prepare(rate);
    return run(stage, input, supply);
}

/** The stage from its description, with none of its code: a Newton solve of the grid
    circuit, the anti-aliased plate transfer and the bilinear high-passes. */
class TriodeReference
{
public:
    explicit TriodeReference(const TriodeStageParams& params)
        : p(params),
          grid({ std::max(p.inputResistance, 1000.0), std::max(p.couplingCap, 1e-10),
                 std::max(p.gridLeak, 47000.0), std::max(p.gridCap, 1e-11), 1e-9, 0.11,
                 vandrel::test::DiodeLaw::single, rate }),
          boost(rate / (pi * p.boostHpfHz)),
          output(rate / (pi * p.outputHpfHz))
    {
    }

    static double transfer(double u, double s, const TriodeStageParams& p)
    {
        if (u >= 0.0)
            return -(s * p.positiveScale) * std::tanh(p.drive * u / (s * p.positiveScale));
        const double r = 0.85 * p.drive * (-u) / (s * p.negativeScale);
        return (s * p.negativeScale) * r / std::pow(1.0 + std::pow(r, 2.2), 1.0 / 2.2);
    }

    /** The plate transfer anti-aliased: s times the mean of the transfer at supply 1 over
        the path of u / s. */
    double process(double x, double s)
    {
        const double g = grid.step(std::clamp(p.inputGain * x, -24.0, 24.0));
        const double u = p.bias + g + p.boostMix * boost.process(g);
        const double plate = s * plateMean.next(u / s, [this](double w) { return transfer(w, 1.0, p); });
        return output.process(plate - transfer(p.bias, s, p));
    }

private:
    TriodeStageParams p;
    vandrel::test::DrivenNodeReference grid;
    vandrel::test::BilinearHighPass boost;
    vandrel::test::BilinearHighPass output;
    vandrel::test::PathMean plateMean;
};

// Small signals leave the diode off, so only the fast exponential's tiny error remains;
// large ones add omega4's error at the conducting grid (a few millivolts).
TEST(WdfTriodeStage, MatchesIndependentModelOfTheCircuit)
{
    struct Case
    {
        const char* what;
        TriodeStageParams params;
        double amplitude;
        double supply;
        double tolerance;
    };
    const Case cases[] = {
        // Measured: 6.2e-8, 6.8e-8, 4.1e-8, 2.8e-3, 1.8e-3.
        { "V1, small signal", amp_dsp::CleanVoicing::v1Triode, 0.02, 1.0, 2e-7 },
        { "V2, small signal, low supply", amp_dsp::CleanVoicing::v2Triode, 0.05, 0.7, 2e-7 },
        { "defaults, small signal", TriodeStageParams {}, 0.01, 1.1, 2e-7 },
        { "V1, grid conducting", amp_dsp::CleanVoicing::v1Triode, 3.0, 1.0, 5e-3 },
        { "V2, grid conducting", amp_dsp::CleanVoicing::v2Triode, 8.0, 0.8, 5e-3 },
    };
    for (const auto& c : cases)
    {
        const auto input = tone(c.amplitude, 330.0, 9600);
        const auto output = runFresh(c.params, input, c.supply);
        TriodeReference reference(c.params);
        double worst = 0.0;
        for (std::size_t n = 0; n < input.size(); ++n)
            worst = std::max(worst, std::abs(output[n] - reference.process(input[n], c.supply)));
        EXPECT_LE(worst, c.tolerance) << c.what;
    }
}

TEST(WdfTriodeStage, SilenceGivesSilence)
{
    const auto output = runFresh(amp_dsp::CleanVoicing::v1Triode, std::vector<double>(96000, 0.0));
    for (double y : output)
        ASSERT_LE(std::abs(y), 1e-7);
    EXPECT_LE(std::abs(output.back()), 1e-12);
}

// Common cathode: a small positive step drives the output negative at once.
TEST(WdfTriodeStage, InvertsTheInput)
{
    constexpr double step = 0.01;
    const auto output = runFresh(amp_dsp::CleanVoicing::v1Triode, std::vector<double>(480, step));
    for (std::size_t n = 1; n < 48; ++n)
        ASSERT_LT(output[n], -0.5 * step) << "sample " << n;
    EXPECT_LT(*std::max_element(output.begin(), output.end()), 1e-7);
}

// The transfer before the bias point is removed: slopes -drive above 0 and -0.85 drive below,
// limits -s P and +s N.
TEST(WdfTriodeStage, PlateTransferIsAsymmetric)
{
    TriodeStageParams p = amp_dsp::CleanVoicing::v1Triode;
    struct Case
    {
        const char* what;
        double u;
        double s;
        double expected;
        double tolerance;
    };
    constexpr double tiny = 1e-6;
    const Case cases[] = {
        { "zero takes the saturating branch", 0.0, 1.0, 0.0, 0.0 },
        { "small positive", tiny, 1.0, -p.drive * tiny, 1e-15 },
        { "small negative", -tiny, 1.0, 0.85 * p.drive * tiny, 1e-15 },
        { "large positive", 100.0, 1.0, -p.positiveScale, 1e-12 },
        { "large positive, low supply", 100.0, 0.55, -0.55 * p.positiveScale, 1e-12 },
        { "large negative", -1e6, 1.0, p.negativeScale, 1e-3 },
        { "large negative, high supply", -1e6, 1.15, 1.15 * p.negativeScale, 1e-3 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(WdfTriodeStage::plateTransfer(c.u, c.s, p), c.expected, c.tolerance) << c.what;

    // The cut-off side approaches its limit more softly than the saturating side.
    const double u = 2.0;
    EXPECT_LT(WdfTriodeStage::plateTransfer(-u, 1.0, p) / p.negativeScale,
              -WdfTriodeStage::plateTransfer(u, 1.0, p) / p.positiveScale);
}

// To the record's supply range: the clean amp's, and a narrower one.
TEST(WdfTriodeStage, SupplyIsLimited)
{
    auto narrow = amp_dsp::CleanVoicing::v2Triode;
    narrow.lowestSupply = 0.7;
    narrow.highestSupply = 0.9;
    struct Case
    {
        const TriodeStageParams& params;
        double supply;
        double behavesAs;
    };
    const Case cases[] = {
        { amp_dsp::CleanVoicing::v2Triode, 0.3, 0.55 },
        { amp_dsp::CleanVoicing::v2Triode, 2.0, 1.15 },
        { amp_dsp::CleanVoicing::v2Triode, std::numeric_limits<double>::quiet_NaN(), 0.55 },
        { narrow, 0.6, 0.7 },
        { narrow, 1.0, 0.9 },
        { narrow, std::numeric_limits<double>::quiet_NaN(), 0.7 },
    };
    const auto input = tone(4.0, 220.0, 4800);
    for (const auto& c : cases)
        EXPECT_EQ(runFresh(c.params, input, c.supply), runFresh(c.params, input, c.behavesAs))
            << "supply " << c.supply << " within [" << c.params.lowestSupply << ", " << c.params.highestSupply
            << "]";

    // Inside the range the supply does change the sound.
    EXPECT_NE(runFresh(amp_dsp::CleanVoicing::v2Triode, input, 0.8),
              runFresh(amp_dsp::CleanVoicing::v2Triode, input, 1.0));
}

TEST(WdfTriodeStage, SetParamsRaisesValuesToTheirFloors)
{
    struct Case
    {
        const char* what;
        double TriodeStageParams::*field;
        double below;
        double floor;
    };
    const Case cases[] = {
        { "input resistance", &TriodeStageParams::inputResistance, 10.0, 1000.0 },
        { "coupling capacitor", &TriodeStageParams::couplingCap, 1e-12, 1e-10 },
        { "grid leak", &TriodeStageParams::gridLeak, 10000.0, 47000.0 },
        { "grid capacitance", &TriodeStageParams::gridCap, 1e-13, 1e-11 },
    };
    const auto input = tone(2.0, 440.0, 2400);
    for (const auto& c : cases)
    {
        TriodeStageParams below = amp_dsp::CleanVoicing::v1Triode;
        below.*c.field = c.below;
        TriodeStageParams atFloor = below;
        atFloor.*c.field = c.floor;
        TriodeStageParams aboveFloor = below;
        aboveFloor.*c.field = c.floor * 1.5;

        EXPECT_EQ(runFresh(below, input), runFresh(atFloor, input)) << c.what;
        EXPECT_NE(runFresh(aboveFloor, input), runFresh(atFloor, input)) << c.what;
    }
}

// A loud positive burst drives the grid into conduction, the coupling capacitor charges,
// and once the burst stops the grid sits negative: the (inverted) output is pushed positive
// for a while and recovers through the coupling circuit and the high-passes.
TEST(WdfTriodeStage, BlocksAfterALoudBurstAndRecovers)
{
    const auto params = amp_dsp::CleanVoicing::v1Triode;
    auto burst = tone(6.0, 330.0, 4800);
    std::vector<double> loud = burst;
    loud.resize(loud.size() + 48000, 0.0);
    std::vector<double> quiet = tone(0.05, 330.0, 4800);
    quiet.resize(quiet.size() + 48000, 0.0);

    const auto afterLoud = runFresh(params, loud);
    const auto afterQuiet = runFresh(params, quiet);
    const std::size_t stop = burst.size();
    auto peak = [stop](const std::vector<double>& y)
    {
        double largest = 0.0;
        for (std::size_t n = 0; n < stop; ++n)
            largest = std::max(largest, std::abs(y[n]));
        return largest;
    };

    // Over the 10 ms after the loud burst the output sits well above 0; the quiet burst
    // leaves only a small high-pass tail.
    auto meanAfterStop = [stop](const std::vector<double>& y)
    {
        double sum = 0.0;
        for (std::size_t n = stop; n < stop + 480; ++n)
            sum += y[n];
        return sum / 480.0;
    };
    EXPECT_GT(meanAfterStop(afterLoud), 0.2 * peak(afterLoud));
    EXPECT_LT(std::abs(meanAfterStop(afterQuiet)), 0.05 * peak(afterQuiet));

    // A second later it has recovered.
    EXPECT_LT(std::abs(afterLoud.back()), 1e-6);
}

TEST(WdfTriodeStage, NonFiniteInputCountsAsSilence)
{
    const auto params = amp_dsp::CleanVoicing::v1Triode;
    auto clean = tone(1.0, 220.0, 4800);
    auto dirty = clean;
    for (std::size_t n : { 100u, 101u, 2000u, 3000u })
    {
        clean[n] = 0.0;
        dirty[n]
            = n == 2000u ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    }
    dirty[3000] = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(runFresh(params, dirty), runFresh(params, clean));
}

TEST(WdfTriodeStage, PrepareAndResetClearStateLowRatesRunAt48k)
{
    const auto params = amp_dsp::CleanVoicing::v1Triode;
    const auto input = tone(5.0, 200.0, 4800);
    const auto fresh = runFresh(params, input);

    WdfTriodeStage stage;
    stage.setParams(params);
    stage.prepare(500.0);
    EXPECT_EQ(run(stage, input), fresh);

    stage.reset();
    EXPECT_EQ(run(stage, input), fresh);

    stage.prepare(96000.0);
    const auto at96k = run(stage, input);
    EXPECT_NE(at96k, fresh);
    stage.prepare(48000.0);
    EXPECT_EQ(run(stage, input), fresh);
}
// A block gives what the same samples give one by one, at one supply or a supply per
// sample, and carries the state on from block to block.
TEST(WdfTriodeStage, BlocksComputeWhatSamplesDo)
{
    const auto params = amp_dsp::CleanVoicing::v2Triode;
    const auto input = tone(4.0, 330.0, 4800);
    std::vector<double> supply(input.size());
    for (std::size_t n = 0; n < supply.size(); ++n)
        supply[n] = 0.9 + 0.1 * std::sin(2.0 * pi * 7.0 * double(n) / rate);

    for (const bool perSample : { false, true })
    {
        SCOPED_TRACE(perSample ? "a supply per sample" : "one supply");
        WdfTriodeStage oneByOne;
        WdfTriodeStage inBlocks;
        for (auto* stage : { &oneByOne, &inBlocks })
        {
            stage->setParams(params);
            stage->prepare(rate);
        }

        std::vector<double> expected(input.size());
        for (std::size_t n = 0; n < input.size(); ++n)
            expected[n] = oneByOne.process(input[n], perSample ? supply[n] : 0.8);

        std::vector<double> output(input.size());
        for (std::size_t start = 0, length = 1; start < input.size();
             start += length, length = length * 2 + 1)
        {
            const std::size_t n = std::min(length, input.size() - start);
            EXPECT_REALTIME_SAFE(if (perSample)
                                     inBlocks.process(&input[start], &output[start], n, &supply[start]);
                                 else inBlocks.process(&input[start], &output[start], n, 0.8));
        }
        EXPECT_EQ(output, expected);
    }
}

// The supply points of a part of a run (the engine works a run out a stretch at a time) are
// those of the whole run, exact anchors and straight lines between alike, wherever the part
// starts and however the anchors fall.
TEST(WdfTriodeStage, SupplyPointsOfAPartAreThoseOfTheWholeRun)
{
    using Point = WdfTriodeStage::SupplyPoint;
    constexpr std::size_t length = 250;
    std::vector<double> supply(length);
    for (std::size_t n = 0; n < length; ++n)
        supply[n] = 0.8 + 0.2 * std::sin(2.0 * pi * 6.0 * double(n) / 4800.0);
    const auto fields = [](const Point& p) {
        return std::array<double, 5> { p.supply, p.perSupply, p.biasPerSupply, p.boostPerSupply,
                                       p.biasPoint };
    };

    for (const std::size_t every : { 1u, 4u, 7u })
        for (const std::size_t stretch : { 1u, 5u, 32u, 63u })
        {
            SCOPED_TRACE("every " + std::to_string(every) + ", parts of " + std::to_string(stretch));
            WdfTriodeStage stage;
            stage.setParams(amp_dsp::CleanVoicing::v2Triode);
            stage.prepare(rate);
            std::vector<Point> whole(length), part(stretch);
            stage.supplyPointsFor(supply.data(), length, 0, length, whole.data(), every);
            for (std::size_t from = 0; from < length; from += stretch)
            {
                const std::size_t n = std::min(stretch, length - from);
                stage.supplyPointsFor(supply.data(), length, from, n, part.data(), every);
                for (std::size_t k = 0; k < n; ++k)
                    ASSERT_EQ(fields(part[k]), fields(whole[from + k])) << "sample " << from + k;
            }
        }
}

} // namespace
