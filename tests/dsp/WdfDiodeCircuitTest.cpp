#include "dsp/wdf/elements/Wdft.h"
#include "tests/dsp/CircuitReference.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Each root against a Newton solve of the same trapezoidal circuit equations. With an
// accurate omega the roots are exact solutions of their diode laws; with omega4 the error
// is that of the approximation (about Vt times its error, worst around 6 V of drive).
TEST(WdfDiodeCircuit, NodeVoltageMatchesNewtonSolve)
{
    struct Case
    {
        const char* what;
        double (*deviation)();
        double tolerance; // volts
    };
    // Measured: 1.7e-13, 5.4e-3, 1.6e-14, 8.5e-4 (the reverse diode neglected), 4.3e-8, 1.3e-2.
    const Case cases[] = {
        { "diode, accurate omega, single law",
          [] { return largestDeviation<GridCircuit<AccurateOmega>>(DiodeLaw::single, 20.0); }, 1e-11 },
        { "diode, omega4, single law",
          [] { return largestDeviation<GridCircuit<Omega4>>(DiodeLaw::single, 20.0); }, 7e-3 },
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
} // namespace
