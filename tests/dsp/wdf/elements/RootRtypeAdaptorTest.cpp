#include "dsp/wdf/elements/RootRtypeAdaptor.h"
#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/ResistiveVoltageSourceT.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using namespace amp_dsp::wdft;

using Source = ResistiveVoltageSourceT<double>;
using Capacitor = CapacitorT<double>;

/** Scattering of N ports joined in parallel: S[i][k] = 2 G_k / sum(G) - (i == k). */
template <typename Root> void fillParallelJunction(Root& root)
{
    constexpr auto n = Root::numPorts;
    const auto r = root.getPortImpedances();
    double total = 0.0;
    for (double ohms : r)
        total += 1.0 / ohms;
    double s[n][n];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k)
            s[i][k] = 2.0 / r[k] / total - (i == k ? 1.0 : 0.0);
    root.setSMatrixData(s);
}

struct ParallelJunctionPolicy
{
    static inline int calls = 0;

    template <typename Root> static void calcImpedance(Root& root)
    {
        ++calls;
        fillParallelJunction(root);
    }
};

/** A source with its resistance in parallel with three capacitors, one R-type root over the
    four ports (the shape of the tone stack's root). */
template <typename Policy> struct Junction
{
    static constexpr double sourceOhms = 10e3;
    static constexpr std::array<double, 3> farads { 10e-9, 22e-9, 47e-9 };

    Source source { sourceOhms };
    Capacitor c1 { farads[0] };
    Capacitor c2 { farads[1] };
    Capacitor c3 { farads[2] };
    RootRtypeAdaptor<double, Policy, Source, Capacitor, Capacitor, Capacitor> root { source, c1, c2, c3 };

    void prepare(double rate)
    {
        for (auto* c : { &c1, &c2, &c3 })
            c->prepare(rate);
    }

    double step(double vs)
    {
        source.setVoltage(vs);
        root.compute();
        return c1.voltage();
    }
};

/** The same circuit from its node equation, capacitors by the trapezoidal rule. */
class JunctionReference
{
public:
    explicit JunctionReference(double rate) : t(1.0 / rate) { }

    double step(double vs, double sourceOhms)
    {
        const double totalFarads = Junction<ParallelJunctionPolicy>::farads[0]
            + Junction<ParallelJunctionPolicy>::farads[1] + Junction<ParallelJunctionPolicy>::farads[2];
        const double g = 2.0 * totalFarads / t;
        const double v = (vs / sourceOhms + g * volts + capAmps) / (1.0 / sourceOhms + g);
        capAmps = g * (v - volts) - capAmps;
        volts = v;
        return v;
    }

private:
    double t;
    double volts = 0.0;
    double capAmps = 0.0;
};

double drive(int n)
{
    return std::sin(0.05 * n) + 0.5 * std::sin(0.31 * n + 1.0);
}

// A port resistance change reaches the policy, and the new matrix applies to the very
// sample after the change; a rate change recomputes it for the new capacitor resistances.
TEST(RootRtypeAdaptor, ParallelJunctionMatchesTrapezoidalCircuit)
{
    Junction<ParallelJunctionPolicy> circuit;
    ParallelJunctionPolicy::calls = 0;
    circuit.prepare(48000);
    EXPECT_EQ(ParallelJunctionPolicy::calls, 3);

    JunctionReference reference(48000);
    double ohms = Junction<ParallelJunctionPolicy>::sourceOhms;
    vandrel::test::AllocationGuard guard;
    for (int n = 0; n < 2000; ++n)
    {
        if (n == 700)
        {
            ohms = 2.2e3;
            circuit.source.setResistanceValue(ohms);
        }
        const double expected = reference.step(drive(n), ohms);
        ASSERT_NEAR(circuit.step(drive(n)), expected, 1e-12) << "sample " << n;

        // Every port sees the node voltage, and the conductance-weighted mean of the
        // arriving waves is that voltage too.
        const auto r = circuit.root.getPortImpedances();
        const auto& arriving = circuit.root.getArrivingWaves();
        double weighted = 0.0, total = 0.0;
        for (std::size_t k = 0; k < r.size(); ++k)
        {
            weighted += arriving[k] / r[k];
            total += 1.0 / r[k];
        }
        ASSERT_NEAR(weighted / total, expected, 1e-12);
        ASSERT_NEAR(circuit.source.voltage(), expected, 1e-12);
        ASSERT_NEAR(circuit.c3.voltage(), expected, 1e-12);
    }

    circuit.prepare(96000);
    JunctionReference at96k(96000);
    for (int n = 0; n < 500; ++n)
        ASSERT_NEAR(circuit.step(drive(n)), at96k.step(drive(n), ohms), 1e-12)
            << "sample " << n << " at 96 kHz";
    EXPECT_EQ(guard.heapCalls(), 0u);
}

// With the no-op policy the owner installs the matrix: it starts at zero and port changes
// leave it alone.
TEST(RootRtypeAdaptor, NoOpPolicyLeavesTheMatrixToTheOwner)
{
    Junction<NoOpImpedanceCalc> circuit;
    circuit.prepare(48000);
    circuit.step(1.0);
    EXPECT_EQ(circuit.c1.incidentWave(), 0.0);
    EXPECT_EQ(circuit.source.incidentWave(), 0.0);

    auto worstDeviation = [&circuit](double rate)
    {
        JunctionReference reference(rate);
        double worst = 0.0;
        for (int n = 0; n < 200; ++n)
            worst = std::max(worst,
                             std::abs(circuit.step(drive(n))
                                      - reference.step(drive(n), Junction<NoOpImpedanceCalc>::sourceOhms)));
        return worst;
    };

    circuit.prepare(48000);
    fillParallelJunction(circuit.root);
    EXPECT_LT(worstDeviation(48000), 1e-12);

    // A new rate without a new matrix gives a different circuit; installing it mends that.
    circuit.prepare(96000);
    EXPECT_GT(worstDeviation(96000), 1e-3);

    circuit.prepare(96000);
    fillParallelJunction(circuit.root);
    EXPECT_LT(worstDeviation(96000), 1e-12);
}

// The capacitors hold the whole state, so resetting them silences the circuit at once.
TEST(RootRtypeAdaptor, CapacitorResetClearsTheState)
{
    Junction<ParallelJunctionPolicy> circuit;
    circuit.prepare(48000);
    for (int n = 0; n < 300; ++n)
        circuit.step(drive(n));
    ASSERT_GT(std::abs(circuit.step(0.0)), 1e-3);

    for (auto* c : { &circuit.c1, &circuit.c2, &circuit.c3 })
        c->reset();
    EXPECT_EQ(circuit.step(0.0), 0.0);
    EXPECT_EQ(circuit.c3.voltage(), 0.0);
}
} // namespace
