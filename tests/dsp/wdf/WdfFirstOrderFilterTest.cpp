#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "tests/support/CircuitReference.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
using amp_dsp::wdf::WdfHighPass;
using amp_dsp::wdf::WdfLowPass;
using vandrel::test::pi;

template <typename Filter> std::vector<double> run(Filter& filter, const std::vector<double>& input)
{
    std::vector<double> output(input.size());
    EXPECT_REALTIME_SAFE(for (std::size_t n = 0; n < input.size(); ++n) output[n] = filter.process(input[n]));
    return output;
}

/** Runs `input` through a new high-pass or low-pass given prepare(rate) and
    setCutoff(hz, ohms); `runsAt` receives the rate the filter says it runs at. */
std::vector<double> runNew(bool highPass, double rate, double hz, double ohms,
                           const std::vector<double>& input, double* runsAt = nullptr)
{
    auto runPrepared = [&](auto& filter)
    {
        filter.prepare(rate);
        filter.setCutoff(hz, ohms);
        if (runsAt != nullptr)
            *runsAt = filter.getSampleRate();
        return run(filter, input);
    };
    if (highPass)
    {
        WdfHighPass filter;
        return runPrepared(filter);
    }
    WdfLowPass filter;
    return runPrepared(filter);
}

struct ResponseCase
{
    const char* what;
    bool highPass;
    double rate; // passed to prepare
    double requestedHz; // passed to setCutoff
    double ohms; // passed to setCutoff
    double expectedRate; // the rate the filter should run at
    double expectedRc; // the time constant it should end up with, seconds
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double rcForCorner(double hz)
{
    return 1.0 / (2.0 * pi * hz);
}

// Magnitude and phase over the audio band against the bilinear transform of the RC section
// with the corner (time constant) that the clamps and floors should produce.
TEST(WdfFirstOrderFilter, ResponseMatchesBilinearRcSection)
{
    const ResponseCase cases[] = {
        { "high-pass 110 Hz", true, 48000, 110, 100e3, 48000, rcForCorner(110) },
        { "high-pass 2600 Hz at 96 kHz", true, 96000, 2600, 100e3, 96000, rcForCorner(2600) },
        { "high-pass above 0.45 x rate", true, 48000, 30000, 100e3, 48000, rcForCorner(21600) },
        { "high-pass below 1 Hz", true, 48000, 0.2, 100e3, 48000, rcForCorner(1) },
        { "high-pass at a rate of 500", true, 500, 12, 100e3, 48000, rcForCorner(12) },
        // The capacitance is computed with the resistance as passed, before its 10 ohm floor.
        { "high-pass below 10 ohms", true, 48000, 2200, 5, 48000, 10.0 * rcForCorner(2200) / 5.0 },
        { "high-pass at the 1 pF floor", true, 48000, 20000, 1e8, 48000, 1e8 * 1e-12 },
        { "low-pass 3600 Hz", false, 48000, 3600, 10e3, 48000, rcForCorner(3600) },
        { "low-pass 9800 Hz at 88.2 kHz", false, 88200, 9800, 10e3, 88200, rcForCorner(9800) },
        { "low-pass above 0.45 x rate", false, 48000, 30000, 10e3, 48000, rcForCorner(21600) },
        { "low-pass below 20 Hz", false, 48000, 5, 10e3, 48000, rcForCorner(20) },
        { "low-pass at a rate of 500", false, 500, 3100, 10e3, 48000, rcForCorner(3100) },
        { "low-pass below 10 ohms", false, 48000, 3000, 2, 48000, 10.0 * rcForCorner(3000) / 2.0 },
        // A corner that is not a number takes the lowest one; a NaN rate counts as no rate.
        { "high-pass at a NaN corner", true, 48000, kNaN, 100e3, 48000, rcForCorner(1) },
        { "low-pass at a NaN corner", false, 48000, kNaN, 10e3, 48000, rcForCorner(20) },
        { "high-pass at a NaN rate", true, kNaN, 110, 100e3, 48000, rcForCorner(110) },
    };
    const double frequencies[] = { 0, 5, 20, 100, 440, 1000, 3000, 8000, 15000, 21000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Long enough for the impulse response to decay below 1e-14.
        const double k = 2.0 * c.expectedRate * c.expectedRc;
        std::vector<double> impulse(std::size_t(16.0 * k) + 1024, 0.0);
        impulse[0] = 1.0;

        double runsAt = 0.0;
        const auto h = runNew(c.highPass, c.rate, c.requestedHz, c.ohms, impulse, &runsAt);
        EXPECT_EQ(runsAt, c.expectedRate);

        for (double hz : frequencies)
        {
            SCOPED_TRACE(std::to_string(hz) + " Hz");
            const auto expected
                = vandrel::test::bilinearRcResponse(c.highPass, c.expectedRc, hz, c.expectedRate);
            const auto measured = vandrel::test::dtft(h, hz, c.expectedRate);
            if (hz == 0.0 && c.highPass)
            {
                EXPECT_NEAR(std::abs(measured), 0.0, 1e-12);
                continue;
            }
            EXPECT_NEAR(20.0 * std::log10(std::abs(measured)), 20.0 * std::log10(std::abs(expected)), 1e-9);
            EXPECT_NEAR(std::arg(measured), std::arg(expected), 1e-10);
        }
    }
}

// The output has the input's sign: a constant comes through a low-pass unchanged.
TEST(WdfFirstOrderFilter, ConstantInputSettles)
{
    struct Case
    {
        bool highPass;
        double hz;
        double ohms;
        double level;
        double expected;
    };
    const Case cases[] = {
        { true, 12, 100e3, 0.7, 0.0 },
        { true, 2200, 100e3, -3.0, 0.0 },
        { false, 20, 10e3, 0.7, 0.7 },
        { false, 3600, 10e3, -3.0, -3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.highPass ? "high-pass " : "low-pass ") + std::to_string(c.hz) + " Hz");
        const std::vector<double> constant(96000, c.level);
        const auto y = runNew(c.highPass, 48000, c.hz, c.ohms, constant);
        EXPECT_NEAR(y.back(), c.expected, 1e-9);
        // No overshoot past the final value on the way.
        for (double v : y)
            EXPECT_LE(std::abs(v), std::abs(c.level) + 1e-12);
    }
}

// setCutoff keeps the capacitor's memory; prepare and reset clear it.
template <typename Filter> void checkStateLifecycle(double hz, double ohms)
{
    const std::vector<double> level(48000, 1.0);
    const std::vector<double> silence(16, 0.0);

    Filter fresh;
    fresh.prepare(48000);
    fresh.setCutoff(hz, ohms);
    const auto freshAnswer = run(fresh, level);

    Filter filter;
    filter.prepare(48000);
    filter.setCutoff(hz, ohms);
    const auto settled = run(filter, level).back();

    // A charged low-pass stays charged across a corner change; a high-pass stays at rest.
    filter.setCutoff(hz * 2.0, ohms);
    EXPECT_NEAR(run(filter, { 1.0 })[0], settled, 1e-9);

    filter.setCutoff(hz, ohms);
    filter.reset();
    EXPECT_EQ(run(filter, level), freshAnswer);

    filter.prepare(48000);
    filter.setCutoff(hz, ohms);
    EXPECT_EQ(run(filter, level), freshAnswer);
}

TEST(WdfFirstOrderFilter, SetCutoffKeepsStatePrepareAndResetClearIt)
{
    {
        SCOPED_TRACE("high-pass");
        checkStateLifecycle<WdfHighPass>(45, 100e3);
    }
    {
        SCOPED_TRACE("low-pass");
        checkStateLifecycle<WdfLowPass>(3100, 10e3);
    }
}
} // namespace

#include "dsp/wdf/RcDivider.h"
#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/IdealVoltageSourceT.h"
#include "dsp/wdf/elements/ResistorT.h"
#include "dsp/wdf/elements/WDFSeriesT.h"

#include <random>
#include <type_traits>

namespace
{
/** The section built from the element templates, as a reference for the written-out one. */
template <bool capacitorFirst> struct ElementTree
{
    using Capacitor = amp_dsp::wdft::CapacitorT<double>;
    using Resistor = amp_dsp::wdft::ResistorT<double>;
    using Series = std::conditional_t<capacitorFirst, amp_dsp::wdft::WDFSeriesT<double, Capacitor, Resistor>,
                                      amp_dsp::wdft::WDFSeriesT<double, Resistor, Capacitor>>;
    static Series connect(Capacitor& c, Resistor& r)
    {
        if constexpr (capacitorFirst)
            return Series { c, r };
        else
            return Series { r, c };
    }
    Capacitor capacitor { 22.0e-9 };
    Resistor resistor { 100.0e3 };
    Series series = connect(capacitor, resistor);
    amp_dsp::wdft::IdealVoltageSourceT<double, Series> source { series };
};

// The section written out computes what the element templates compute, to rounding: at a
// new rate, through changes of resistance and capacitance with the state kept, and after a
// reset. (Its fewer steps round differently, so the two part in the last bits.)
template <bool capacitorFirst> void expectSameAsTheElementTree()
{
    ElementTree<capacitorFirst> tree;
    amp_dsp::wdf::RcDivider section { 22.0e-9, 100.0e3 };
    amp_dsp::wdf::RcDivider other { 22.0e-9, 100.0e3 };
    tree.capacitor.prepare(192000.0);
    section.prepare(192000.0);
    other.prepare(192000.0);

    constexpr double tolerance = 1.0e-14; // volts, on inputs of up to 2 V
    std::mt19937 random(3);
    std::uniform_real_distribution<double> volts(-2.0, 2.0);
    for (int n = 0; n < 4000; ++n)
    {
        if (n == 1000)
        {
            tree.resistor.setResistanceValue(47.0e3);
            section.setResistance(47.0e3);
            other.setResistance(47.0e3);
        }
        if (n == 2000)
        {
            tree.capacitor.setCapacitanceValue(4.7e-9);
            section.setCapacitance(4.7e-9);
            other.setCapacitance(4.7e-9);
        }
        if (n == 3000)
        {
            tree.capacitor.reset();
            section.reset();
            other.reset();
        }
        const double x = volts(random);
        tree.source.setVoltage(x);
        tree.source.process();
        ASSERT_NEAR(section.stepToCapacitor(x), tree.capacitor.voltage(), tolerance) << "sample " << n;
        ASSERT_NEAR(other.stepToResistor(x), tree.resistor.voltage(), tolerance) << "sample " << n;
    }
}

TEST(WdfFirstOrderFilter, WrittenOutSectionIsTheElementTree)
{
    expectSameAsTheElementTree<true>();
    expectSameAsTheElementTree<false>();
}
} // namespace
