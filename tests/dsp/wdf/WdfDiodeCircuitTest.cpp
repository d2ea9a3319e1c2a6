#include "dsp/wdf/TriodeGridCircuit.h"
#include "dsp/wdf/elements/OmegaTable.h"
#include "dsp/wdf/elements/Wdft.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/CircuitReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace amp_dsp::wdft;
using vandrel::test::AccurateOmega;
using vandrel::test::DiodeLaw;
using vandrel::test::DrivenNodeReference;

constexpr double sampleRate = 48000.0;

/** Source with resistance and a series capacitor into a node loaded by a resistor and a
    capacitor, clamped by one diode to ground (the preamp grid). */
template <typename Omega> struct GridCircuit
{
    using Source = ResistiveVoltageSourceT<double>;
    using Series = WDFSeriesT<double, Source, CapacitorT<double>>;
    using Grid = WDFParallelT<double, ResistorT<double>, CapacitorT<double>>;
    using Input = WDFParallelT<double, Series, Grid>;

    static constexpr DrivenNodeReference::Circuit values {
        68e3, 47e-9, 1e6, 110e-12, 1e-9, 0.11, DiodeLaw::single, sampleRate
    };

    Source source { values.sourceOhms };
    CapacitorT<double> coupling { values.seriesFarads, sampleRate };
    Series series { source, coupling };
    ResistorT<double> leak { values.loadOhms };
    CapacitorT<double> gridCap { values.loadFarads, sampleRate };
    Grid grid { leak, gridCap };
    Input input { series, grid };
    DiodeT<double, Input, DiodeQuality::Best, Omega> diode { input, values.saturationAmps,
                                                             values.thermalVolts };

    void setLoadOhms(double ohms) { leak.setResistanceValue(ohms); }

    double step(double vs)
    {
        source.setVoltage(vs);
        diode.process();
        return grid.voltage();
    }
};

/** The same grid circuit written out (amp_dsp::wdf::TriodeGridCircuit), with `Omega` as
    a function object. */
template <typename Omega> struct WrittenOutGrid
{
    static constexpr DrivenNodeReference::Circuit values = GridCircuit<Omega4>::values;

    amp_dsp::wdf::TriodeGridCircuit<Omega> circuit = make(values.loadOhms);

    static amp_dsp::wdf::TriodeGridCircuit<Omega> make(double leakOhms)
    {
        amp_dsp::wdf::TriodeGridCircuit<Omega> c;
        c.set(valuesWithLeak(leakOhms), sampleRate);
        return c;
    }

    static amp_dsp::wdf::TriodeGridValues valuesWithLeak(double leakOhms)
    {
        return { values.sourceOhms, values.seriesFarads,   leakOhms,
                 values.loadFarads, values.saturationAmps, values.thermalVolts };
    }

    void setLoadOhms(double ohms) { circuit.set(valuesWithLeak(ohms), sampleRate); }

    double step(double vs) { return circuit.step(vs); }
};

struct AccurateOmegaFunction
{
    double operator()(double x) const { return vandrel::test::accurateWrightOmega(x); }
};

/** Source with resistance and a series capacitor into a resistive load clamped by an
    antiparallel diode pair (the power-stage coupling network). */
template <DiodeQuality Quality, typename Omega> struct PairCircuit
{
    using Source = ResistiveVoltageSourceT<double>;
    using Series = WDFSeriesT<double, Source, CapacitorT<double>>;
    using Load = WDFParallelT<double, Series, ResistorT<double>>;

    static constexpr DrivenNodeReference::Circuit values { 12e3,   47e-9, 100e3,          0.0,
                                                           2.5e-8, 0.27,  DiodeLaw::pair, sampleRate };

    Source source { values.sourceOhms };
    CapacitorT<double> coupling { values.seriesFarads, sampleRate };
    Series series { source, coupling };
    ResistorT<double> load { values.loadOhms };
    Load node { series, load };
    DiodePairT<double, Load, Quality, Omega> diode { node, values.saturationAmps, values.thermalVolts };

    void setLoadOhms(double ohms) { load.setResistanceValue(ohms); }

    double step(double vs)
    {
        source.setVoltage(vs);
        diode.process();
        return load.voltage();
    }
};

/** A loud 220 Hz burst with a rest after it (so the charged coupling capacitor recovers), the
    load resistor halved part-way through. Returns the largest node-voltage difference. */
template <typename Circuit> double largestDeviation(DiodeLaw law, double amplitude)
{
    constexpr int length = 9600;
    constexpr int burstEnd = 4800;
    constexpr int loadChange = 2000;
    std::vector<double> source(length, 0.0);
    for (int n = 0; n < burstEnd; ++n)
        source[std::size_t(n)] = amplitude * std::sin(2.0 * vandrel::test::pi * 220.0 * n / sampleRate);

    Circuit circuit;
    auto values = Circuit::values;
    values.law = law;
    DrivenNodeReference reference(values);

    std::vector<double> wdf(length);
    {
        vandrel::test::AllocationGuard guard;
        for (int n = 0; n < length; ++n)
        {
            if (n == loadChange)
                circuit.setLoadOhms(values.loadOhms * 0.5);
            wdf[std::size_t(n)] = circuit.step(source[std::size_t(n)]);
        }
        EXPECT_EQ(guard.heapCalls(), 0u);
    }

    double worst = 0.0;
    for (int n = 0; n < length; ++n)
    {
        if (n == loadChange)
            reference.setLoadOhms(values.loadOhms * 0.5);
        worst = std::max(worst, std::abs(wdf[std::size_t(n)] - reference.step(source[std::size_t(n)])));
    }
    return worst;
}

/** One circuit's largest deviation from a reference, and what it may be. */
struct DeviationCase
{
    const char* what;
    double (*deviation)();
    double tolerance; // volts
};

/** The largest grid-voltage difference between `Circuit` and the element tree with omega4. */
template <typename Circuit> double deviationFromTheTree()
{
    GridCircuit<Omega4> tree;
    Circuit written;
    double worst = 0.0;
    for (int n = 0; n < 9600; ++n)
    {
        if (n == 2000)
        {
            tree.setLoadOhms(470.0e3);
            written.setLoadOhms(470.0e3);
        }
        if (n == 6000)
        {
            tree.coupling.reset();
            tree.gridCap.reset();
            written.circuit.reset();
        }
        const double vs = 12.0 * std::sin(2.0 * vandrel::test::pi * 330.0 * n / sampleRate)
            + (n % 700 < 20 ? -18.0 : 0.0);
        worst = std::max(worst, std::abs(written.step(vs) - tree.step(vs)));
    }
    return worst;
}

// Each root against a Newton solve of the same trapezoidal circuit equations. With an
// accurate omega the roots are exact solutions of their diode laws; with omega4 the error
// is that of the approximation (about Vt times its error, worst around 6 V of drive).
TEST(WdfDiodeCircuit, NodeVoltageMatchesNewtonSolve)
{
    // Measured: 1.7e-13, 5.4e-3, 1.5e-13, 5.4e-3, 5.4e-3, 1.6e-14, 8.5e-4 (the reverse diode
    // neglected), 4.3e-8, 1.3e-2.
    const DeviationCase cases[] = {
        { "diode, accurate omega, single law",
          [] { return largestDeviation<GridCircuit<AccurateOmega>>(DiodeLaw::single, 20.0); }, 1e-11 },
        { "diode, omega4, single law",
          [] { return largestDeviation<GridCircuit<Omega4>>(DiodeLaw::single, 20.0); }, 7e-3 },
        { "grid written out, accurate omega, single law",
          [] { return largestDeviation<WrittenOutGrid<AccurateOmegaFunction>>(DiodeLaw::single, 20.0); },
          1e-11 },
        { "grid written out, omega4, single law",
          [] { return largestDeviation<WrittenOutGrid<DirectOmega4>>(DiodeLaw::single, 20.0); }, 7e-3 },
        { "grid written out, omega4 tabulated, single law",
          [] { return largestDeviation<WrittenOutGrid<TabulatedOmega4>>(DiodeLaw::single, 20.0); }, 7e-3 },
        { "good pair, accurate omega, forward-only law",
          [] {
              return largestDeviation<PairCircuit<DiodeQuality::Good, AccurateOmega>>(DiodeLaw::forwardOnly,
                                                                                      16.0);
          },
          1e-11 },
        { "good pair, accurate omega, pair law",
          []
          { return largestDeviation<PairCircuit<DiodeQuality::Good, AccurateOmega>>(DiodeLaw::pair, 16.0); },
          1.2e-3 },
        { "best pair, accurate omega, pair law",
          []
          { return largestDeviation<PairCircuit<DiodeQuality::Best, AccurateOmega>>(DiodeLaw::pair, 16.0); },
          1e-7 },
        { "best pair, omega4, pair law",
          [] { return largestDeviation<PairCircuit<DiodeQuality::Best, Omega4>>(DiodeLaw::pair, 16.0); },
          1.6e-2 },
    };
    for (const auto& c : cases)
        EXPECT_LE(c.deviation(), c.tolerance) << c.what;
}

// The grid circuit written out computes what the element tree computes, with the same
// omega4, and within the table's error with omega4 tabulated: through a loud burst that
// drives the grid into conduction at both polarities, a change of the grid leak with the
// capacitors' waves kept, and a reset. The written-out diode carries no current at 0 V,
// where omega4's error leaves the tree a leakage of 6.5e-8 V: that is the difference.
TEST(WdfDiodeCircuit, WrittenOutGridIsTheElementTree)
{
    // Measured: 6.5e-8, 6.5e-8.
    const DeviationCase cases[] = {
        { "omega4", [] { return deviationFromTheTree<WrittenOutGrid<DirectOmega4>>(); }, 1e-7 },
        { "omega4 tabulated", [] { return deviationFromTheTree<WrittenOutGrid<TabulatedOmega4>>(); },
          1.5e-7 },
    };
    for (const auto& c : cases)
        EXPECT_LE(c.deviation(), c.tolerance) << c.what;
}

// Silence keeps a reset grid circuit exactly where it is, with every omega: the grid at 0 V
// and its waves as a reset leaves them, sample after sample, so that a circuit at rest stays
// at rest to the bit.
template <typename Omega> void expectSilenceKeepsTheGridAtRest(const char* what)
{
    SCOPED_TRACE(what);
    for (const double leak : { 1.0e6, 470.0e3 })
    {
        auto grid = WrittenOutGrid<Omega>::make(leak);
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ(grid.step(0.0), 0.0) << "sample " << n;
        EXPECT_TRUE(grid.settle(std::numeric_limits<double>::min())) << "still where a reset puts it";
    }
}

TEST(WdfDiodeCircuit, SilenceKeepsTheWrittenOutGridAtRest)
{
    expectSilenceKeepsTheGridAtRest<AccurateOmegaFunction>("accurate omega");
    expectSilenceKeepsTheGridAtRest<DirectOmega4>("omega4");
    expectSilenceKeepsTheGridAtRest<TabulatedOmega4>("omega4 tabulated");
}
} // namespace
