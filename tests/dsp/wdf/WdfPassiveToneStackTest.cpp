#include "dsp/wdf/WdfPassiveToneStack.h"
#include "tests/support/CircuitReference.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
using amp_dsp::wdf::ToneStackParams;
using amp_dsp::wdf::WdfPassiveToneStack;
using vandrel::test::pi;

double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

/** Gain of the network at `hz` by phasor nodal analysis of the schematic, output gain
    included. Nodes: 1 input, 2 treble cap / top of the treble pot, 3 slope resistor /
    bass and mid caps, 4 bass cap / bottom of the treble pot / bass pot, 5 mid cap / bass
    pot / mid resistor, 6 wiper and load. */
double referenceGain(double bass, double treble, double hz, const ToneStackParams& p = {})
{
    constexpr double endOhms = 100.0; // every pot section's end resistance
    const double taper
        = (std::pow(10.0, p.bassTaperDecades * bass) - 1.0) / (std::pow(10.0, p.bassTaperDecades) - 1.0);

    vandrel::test::PhasorNodalAnalysis net(6);
    net.source(1, 1.0, p.sourceResistance);
    net.capacitor(1, 2, p.trebleCap, hz);
    net.resistor(1, 3, p.slopeResistance);
    net.capacitor(3, 4, p.bassCap, hz);
    net.capacitor(3, 5, p.midCap, hz);
    net.resistor(2, 6, (1.0 - treble) * p.treblePot + endOhms);
    net.resistor(6, 4, treble * p.treblePot + endOhms);
    net.resistor(4, 5, taper * p.bassPot + endOhms);
    net.resistor(5, 0, p.midResistance);
    net.resistor(6, 0, p.loadResistance);
    return p.outputGain * std::abs(net.solve()[5]);
}

std::vector<double> impulseResponse(WdfPassiveToneStack& stack, std::size_t length)
{
    std::vector<double> h(length);
    EXPECT_REALTIME_SAFE(for (std::size_t n = 0; n < length; ++n) h[n] = stack.process(n == 0 ? 1.0 : 0.0));
    return h;
}

WdfPassiveToneStack& preparedStack(WdfPassiveToneStack& stack, double bass, double treble, double rate)
{
    stack.setControls(bass, 0.5, treble);
    stack.prepare(rate);
    return stack;
}

const double frequenciesHz[] = { 30.0, 60.0, 120.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 7000.0, 10000.0 };

// The trapezoidal capacitors map analog frequency onto the digital axis by the bilinear
// transform, so at a high rate the digital response agrees with the analog one at the
// same frequency to a small fraction of a dB, and exactly at the warped frequency.
TEST(WdfPassiveToneStack, MatchesTheAnalogNetworkAcrossControls)
{
    constexpr double rate = 192000.0;
    constexpr std::size_t length = 1 << 18;
    const double settings[] = { 0.0, 0.5, 1.0 };

    for (const double bass : settings)
        for (const double treble : settings)
        {
            WdfPassiveToneStack stack;
            const auto h = impulseResponse(preparedStack(stack, bass, treble, rate), length);
            for (const double hz : frequenciesHz)
            {
                SCOPED_TRACE(testing::Message()
                             << "bass " << bass << " treble " << treble << " at " << hz << " Hz");
                const double measured = toDb(std::abs(vandrel::test::dtft(h, hz, rate)));
                const double warpedHz = rate / pi * std::tan(pi * hz / rate);
                const double plain = measured - toDb(referenceGain(bass, treble, hz));
                const double warped = measured - toDb(referenceGain(bass, treble, warpedHz));
                EXPECT_NEAR(plain, 0.0, 0.05);
                EXPECT_NEAR(warped, 0.0, 0.001);
            }
        }
}

double gainAt(const std::vector<double>& h, double hz, double rate)
{
    return toDb(std::abs(vandrel::test::dtft(h, hz, rate)));
}

TEST(WdfPassiveToneStack, CentredControlsScoopTheMids)
{
    constexpr double rate = 96000.0;
    WdfPassiveToneStack stack;
    const auto h = impulseResponse(preparedStack(stack, 0.5, 0.5, rate), 1 << 17);

    double deepestHz = 0.0;
    double deepestDb = 1.0e9;
    for (double hz = 100.0; hz < 3000.0; hz *= 1.05)
        if (const double db = gainAt(h, hz, rate); db < deepestDb)
        {
            deepestDb = db;
            deepestHz = hz;
        }

    EXPECT_GT(deepestHz, 250.0);
    EXPECT_LT(deepestHz, 800.0);
    EXPECT_GT(gainAt(h, 40.0, rate) - deepestDb, 6.0);
    EXPECT_GT(gainAt(h, 4000.0, rate) - deepestDb, 10.0);
}

// Every path from the input to the wiper runs through a capacitor.
// A component value that is not a number takes its floor, as a value below the floor does:
// the network sounds as with the floor value itself, not silent and not NaN.
TEST(WdfPassiveToneStack, ComponentsThatAreNotNumbersTakeTheirFloors)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double ToneStackParams::*field;
        double floor;
    };
    const Case cases[] = {
        { "source", &ToneStackParams::sourceResistance, 100.0 },
        { "slope", &ToneStackParams::slopeResistance, 100.0 },
        { "mid resistor", &ToneStackParams::midResistance, 100.0 },
        { "load", &ToneStackParams::loadResistance, 1000.0 },
        { "treble cap", &ToneStackParams::trebleCap, 1e-12 },
        { "bass cap", &ToneStackParams::bassCap, 1e-12 },
        { "mid cap", &ToneStackParams::midCap, 1e-12 },
        { "treble pot", &ToneStackParams::treblePot, 0.0 },
        { "bass pot", &ToneStackParams::bassPot, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto responseWith = [&](double value)
        {
            ToneStackParams params;
            params.*c.field = value;
            WdfPassiveToneStack stack;
            stack.setParams(params);
            return impulseResponse(preparedStack(stack, 0.3, 0.7, 48000.0), 256);
        };

        const auto atFloor = responseWith(c.floor);
        const auto notANumber = responseWith(nan);
        EXPECT_GT(std::abs(atFloor[1]) + std::abs(atFloor[10]), 0.0);
        for (std::size_t n = 0; n < atFloor.size(); ++n)
            ASSERT_EQ(notANumber[n], atFloor[n]) << "sample " << n;
    }
}

TEST(WdfPassiveToneStack, ConstantInputSettlesToZero)
{
    for (const double bass : { 0.0, 1.0 })
        for (const double treble : { 0.0, 1.0 })
        {
            WdfPassiveToneStack stack;
            preparedStack(stack, bass, treble, 96000.0);
            double y = 1.0;
            EXPECT_REALTIME_SAFE(for (int n = 0; n < 96000; ++n) y = stack.process(1.0));
            EXPECT_NEAR(y, 0.0, 1.0e-9) << "bass " << bass << " treble " << treble;
        }
}

TEST(WdfPassiveToneStack, OnlyAMoveBeyondTheToleranceMarksTheMatrix)
{
    struct Case
    {
        double bass, mid, treble;
        bool dirty;
    };
    const Case cases[] = {
        { 0.3, 0.5, 0.7, false },          { 0.3 + 0.9e-5, 0.5, 0.7 - 0.9e-5, false },
        { 0.3, 0.5 + 0.9e-5, 0.7, false }, { 0.3 + 2.0e-5, 0.5, 0.7, true },
        { 0.3, 0.5 - 2.0e-5, 0.7, true },  { 0.3, 0.5, 0.7 + 2.0e-5, true },
    };

    for (const auto& c : cases)
    {
        WdfPassiveToneStack stack;
        preparedStack(stack, 0.3, 0.7, 96000.0);
        ASSERT_FALSE(stack.isDirty());
        stack.setControls(c.bass, c.mid, c.treble);
        EXPECT_EQ(stack.isDirty(), c.dirty) << c.bass << " " << c.mid << " " << c.treble;
    }
}

// The capacitors' port resistances depend on the rate, so a matrix left over from another
// rate would give a different network.
TEST(WdfPassiveToneStack, PrepareAtANewRateRebuildsTheMatrix)
{
    constexpr double rate = 192000.0;
    WdfPassiveToneStack stack;
    preparedStack(stack, 0.2, 0.8, 48000.0);
    stack.process(0.5);
    stack.prepare(rate);
    EXPECT_FALSE(stack.isDirty());

    const auto h = impulseResponse(stack, 1 << 18);
    for (const double hz : frequenciesHz)
    {
        const double warpedHz = rate / pi * std::tan(pi * hz / rate);
        EXPECT_NEAR(gainAt(h, hz, rate), toDb(referenceGain(0.2, 0.8, warpedHz)), 0.001) << hz << " Hz";
    }
}

TEST(WdfPassiveToneStack, ResetClearsTheStateButKeepsTheControls)
{
    WdfPassiveToneStack fresh;
    preparedStack(fresh, 0.9, 0.1, 96000.0);
    WdfPassiveToneStack used;
    preparedStack(used, 0.9, 0.1, 96000.0);
    for (int n = 0; n < 1000; ++n)
        used.process(std::sin(0.01 * n));
    used.reset();
    EXPECT_FALSE(used.isDirty());

    for (int n = 0; n < 2000; ++n)
    {
        const double x = std::sin(0.003 * n);
        ASSERT_EQ(used.process(x), fresh.process(x)) << "sample " << n;
    }
}

// Two stacks updated together have the matrix each would solve alone: with the same
// controls (solved once) while the treble ramps, and with controls that differ.
TEST(WdfPassiveToneStack, TwoStacksUpdatedTogetherSolveAsEachAlone)
{
    for (const double rightOffset : { 0.0, 0.05 })
    {
        SCOPED_TRACE(rightOffset);
        WdfPassiveToneStack left, right, leftAlone, rightAlone;
        for (auto* stack : { &left, &right, &leftAlone, &rightAlone })
            preparedStack(*stack, 0.3, 0.2, 96000.0);
        for (int n = 0; n < 2000; ++n)
        {
            const double treble = 0.2 + 0.0003 * n, bass = 0.3 + 0.0001 * n;
            left.setControls(bass, 0.5, treble);
            leftAlone.setControls(bass, 0.5, treble);
            right.setControls(bass, 0.5, treble + rightOffset);
            rightAlone.setControls(bass, 0.5, treble + rightOffset);
            EXPECT_REALTIME_SAFE(WdfPassiveToneStack::updateScattering(left, right));
            leftAlone.updateScattering();
            rightAlone.updateScattering();
            ASSERT_FALSE(left.isDirty() || right.isDirty());

            const double x = std::sin(0.01 * n);
            ASSERT_EQ(left.process(x), leftAlone.process(x)) << "sample " << n;
            ASSERT_EQ(right.process(x), rightAlone.process(x)) << "sample " << n;
        }
    }
}
} // namespace
