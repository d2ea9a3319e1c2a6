#pragma once

#include "dsp/core/LaneFields.h"
#include "dsp/core/Lanes.h"
#include "dsp/wdf/elements/DiodeConstants.h"

#include <cmath>

namespace amp_dsp::wdf
{
/** Element values of a triode's grid circuit. */
struct TriodeGridValues
{
    double sourceOhms; ///< resistance of the driving source
    double couplingFarads; ///< coupling capacitor in series with the source
    double leakOhms; ///< grid-leak resistor, grid to ground
    double gridFarads; ///< grid capacitance, grid to ground
    double saturationCurrent; ///< grid diode's Is, amperes
    double thermalVoltage; ///< grid diode's Vt, volts
};

/** A triode's grid circuit, written out: a voltage source with its resistance drives the
    grid through a coupling capacitor; the grid is loaded by the grid leak, the grid
    capacitance and a grid-conduction diode (Shockley, conducting when the grid is positive).

    As a wave-digital tree that is a series adaptor (source, coupling capacitor) and a
    parallel one (leak, grid capacitance) joined in parallel under the diode as root, both
    capacitors trapezoidal. Per sample the diode receives a wave a that is linear in the two
    capacitor waves and the source, and answers b = a + 2 R Is - 2 Vt omega(u), with
    u = a / Vt + ln(R Is / Vt) + R Is / Vt, R the tree's port resistance; the capacitors
    then store waves linear in a + b, the source and their own. Written out in these terms,
    the state is u's share from the capacitors and the coupling capacitor's wave, and the
    recursion from one sample's u to the next is omega, one multiply and two adds: the tree
    took a dozen dependent steps around the diode.

    `Omega` is a function object for the Wright omega function (omega4, or its table). `V` is
    a double, or two of them for two circuits worked side by side as the two lanes of one
    (see pairOf). */
template <typename Omega, typename V = double> class TriodeGridCircuit
{
public:
    /** Two circuits side by side, each in its own lane (constants and state). */
    static TriodeGridCircuit<Omega, lanes::Double2> pairOf(const TriodeGridCircuit& first,
                                                           const TriodeGridCircuit& second) noexcept
    {
        TriodeGridCircuit<Omega, lanes::Double2> both;
        both.omega = first.omega;
        lanes::pack(both, first, second);
        return both;
    }

    /** The state of each lane back into its own circuit. */
    void storeLanes(TriodeGridCircuit<Omega>& first, TriodeGridCircuit<Omega>& second) const noexcept
    {
        lanes::unpack(*this, first, second);
    }

    /** Takes the element values at `sampleRate` hertz. The capacitors keep their waves, as
        in the tree, so the grid voltage may jump. */
    void set(const TriodeGridValues& values, double sampleRate) noexcept
    {
        const Waves kept = waves();
        configure(values, sampleRate);
        setWaves(kept);
    }

    /** Clears both capacitors. */
    void reset() noexcept { setWaves({ 0.0, 0.0 }); }

    /** Takes waves within `threshold` of a reset's (in the diode's argument, and in volts)
        as those; true when the circuit is there, where silence keeps it (see configure()). */
    bool settle(double threshold) noexcept
    {
        if (!restsExactly
            || !(std::abs(fromCapacitors - argumentOffset) < threshold && std::abs(couplingWave) < threshold))
            return false;
        fromCapacitors = argumentOffset;
        couplingWave = 0.0;
        return true;
    }

    /** Takes over another circuit's state (same values and rate assumed). */
    void copyStateFrom(const TriodeGridCircuit& other) noexcept { lanes::copyState(*this, other); }

    /** One sample with the source at `volts`; returns the grid voltage. */
    V step(V volts) noexcept
    {
        const V u = fromCapacitors + sourceToArgument * volts;
        const V w = omega(u);
        const V grid = thermalVoltage * ((u - argumentOffset) - w) + halfDiodeOffset;
        fromCapacitors = (keptArgument * fromCapacitors + couplingToArgument * couplingWave
                          + sourceToNextArgument * volts + argumentConstant)
            - omegaToArgument * w;
        couplingWave = couplingFromSum * (grid - volts) + couplingKept * couplingWave;
        return grid;
    }

    /** The lane values one sample works with, each once: what a pair is packed from and
        unpacked to, and the state a copy takes over. (The omega function object is the same
        for both lanes; the conversions' constants, one lane's alone, are not listed.) */
    template <typename F, typename... S> static void forEachField(F&& f, S&... s)
    {
        f(lanes::constant, s.thermalVoltage...);
        f(lanes::constant, s.argumentOffset...);
        f(lanes::constant, s.halfDiodeOffset...);
        f(lanes::constant, s.sourceToArgument...);
        f(lanes::constant, s.keptArgument...);
        f(lanes::constant, s.couplingToArgument...);
        f(lanes::constant, s.sourceToNextArgument...);
        f(lanes::constant, s.argumentConstant...);
        f(lanes::constant, s.omegaToArgument...);
        f(lanes::constant, s.couplingFromSum...);
        f(lanes::constant, s.couplingKept...);
        f(lanes::state, s.fromCapacitors...);
        f(lanes::state, s.couplingWave...);
    }

private:
    template <typename, typename> friend class TriodeGridCircuit;

    /** The two capacitors' waves, as the tree would hold them. */
    struct Waves
    {
        double coupling;
        double grid;
    };

    void configure(const TriodeGridValues& v, double sampleRate) noexcept
    {
        // Port resistances and adaptor shares as the element templates compute them.
        const double couplingOhms = 1.0 / ((2.0 * v.couplingFarads) * sampleRate);
        const double seriesOhms = v.sourceOhms + couplingOhms;
        const double sourceShare = v.sourceOhms / seriesOhms;
        const double leakSiemens = 1.0 / v.leakOhms;
        const double gridSiemens = 1.0 / (1.0 / ((2.0 * v.gridFarads) * sampleRate));
        const double loadSiemens = leakSiemens + gridSiemens;
        const double leakShare = leakSiemens / loadSiemens;
        const double seriesSiemens = 1.0 / seriesOhms;
        const double rootSiemens = seriesSiemens + loadSiemens;
        seriesShare = seriesSiemens / rootSiemens;
        gridWaveShare = (1.0 - seriesShare) * (1.0 - leakShare);

        wdft::DiodeConstants<double> diode;
        diode.set(v.saturationCurrent, v.thermalVoltage, 1.0);
        const double rootOhms = 1.0 / rootSiemens;
        const double rIsOverVt = (rootOhms * diode.is) * diode.invVt;
        thermalVoltage = diode.vt;
        perThermalVoltage = diode.invVt;
        argumentOffset = std::log(rIsOverVt) + rIsOverVt;

        // a = w + Q Vs with w = P z_grid + Q z_coupling, P and Q the shares of the two
        // subtrees' waves in a; the sum s = a + b then sends z_grid' = s - z_grid and
        // z_coupling' = (1 - h)(s - 2 Vs) + (2 h - 1) z_coupling, h the source's share of
        // the series resistance. In terms of u = w / Vt + offset + Q Vs / Vt:
        const double p = gridWaveShare;
        const double q = seriesShare;
        const double k = p + q * (1.0 - sourceShare);
        sourceToArgument = q * perThermalVoltage;
        keptArgument = 2.0 * k - 1.0;
        couplingToArgument = 2.0 * q * sourceShare * perThermalVoltage;
        sourceToNextArgument = 2.0 * q * (k - 1.0 + sourceShare) * perThermalVoltage;
        omegaToArgument = 2.0 * k;
        couplingFromSum = 2.0 * (1.0 - sourceShare);
        couplingKept = 2.0 * sourceShare - 1.0;

        // Silence keeps a reset circuit exactly where it is: the grid at 0 V and both waves as
        // they were, to the bit, so that a circuit at rest stays at rest. The diode's current
        // at 0 V, R Is / Vt in the argument, is taken as omega gives it there (a table's value
        // differs in the last digits), and the recursion's constant is a double that lands
        // the argument exactly where it started; where none does, the rest point moves by a
        // few units in the last place until one does.
        const double nominalOffset = argumentOffset;
        const double nominalConstant = 2.0 * nominalOffset * (1.0 - k);
        restsExactly = false;
        for (int nudge = 0; nudge < 64 && !restsExactly; ++nudge)
        {
            double offset = nominalOffset;
            for (int i = 0; i < (nudge + 1) / 2; ++i)
                offset = std::nextafter(offset, nudge % 2 == 1 ? 1.0e300 : -1.0e300);
            const double w0 = omega(offset);
            const auto next
                = [this, offset, w0](double c) { return (keptArgument * offset + c) - omegaToArgument * w0; };
            double constant = nominalConstant + omegaToArgument * w0;
            for (int step = 0; step < 64 && next(constant) != offset; ++step)
                constant = std::nextafter(constant, next(constant) < offset ? 1.0e300 : -1.0e300);
            if (next(constant) == offset)
            {
                argumentOffset = offset;
                halfDiodeOffset = thermalVoltage * w0;
                argumentConstant = constant;
                restsExactly = true;
            }
        }
        if (!restsExactly)
        {
            argumentOffset = nominalOffset;
            const double w0 = omega(nominalOffset);
            halfDiodeOffset = thermalVoltage * w0;
            argumentConstant = nominalConstant + omegaToArgument * w0;
        }
    }

    Waves waves() const noexcept
    {
        const double fromBoth = (fromCapacitors - argumentOffset) * thermalVoltage;
        return { couplingWave, (fromBoth - seriesShare * couplingWave) / gridWaveShare };
    }

    void setWaves(const Waves& z) noexcept
    {
        couplingWave = z.coupling;
        fromCapacitors
            = (gridWaveShare * z.grid + seriesShare * z.coupling) * perThermalVoltage + argumentOffset;
    }

    Omega omega;

    // Circuit constants (see configure); the first two and 1 / Vt only for the state's
    // conversions, which a pair of circuits does not need.
    double seriesShare = 0.0, gridWaveShare = 1.0, perThermalVoltage = 1.0;
    bool restsExactly = false; // silence keeps a reset circuit where it is (see configure())
    V thermalVoltage = lanes::broadcast<V>(1.0), argumentOffset {}, halfDiodeOffset {};
    V sourceToArgument {}, keptArgument {}, couplingToArgument {}, sourceToNextArgument {},
        argumentConstant {}, omegaToArgument {}, couplingFromSum {}, couplingKept {};

    // State: the capacitors' share of the diode's argument, and the coupling capacitor's wave.
    V fromCapacitors {};
    V couplingWave {};
};
} // namespace amp_dsp::wdf
