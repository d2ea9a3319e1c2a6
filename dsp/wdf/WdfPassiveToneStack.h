#pragma once

#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/ResistiveVoltageSourceT.h"
#include "dsp/wdf/elements/RootRtypeAdaptor.h"

#include <array>
#include <cmath>

namespace amp_dsp::wdf
{
/** Component values of the passive tone stack (the clean channel uses the defaults). */
struct ToneStackParams
{
    double sourceResistance = 38000.0; ///< output resistance of the driving stage, ohms (at least 100)
    double slopeResistance = 100000.0; ///< slope resistor, ohms (at least 100)
    double treblePot = 250000.0; ///< treble potentiometer track, ohms
    double bassPot = 250000.0; ///< bass potentiometer track (variable resistor), ohms
    double midResistance = 6800.0; ///< fixed mid resistor, ohms (at least 100)
    double loadResistance = 1.0e6; ///< load on the output, ohms (at least 1000)
    double trebleCap = 250.0e-12; ///< treble capacitor, farads (at least 1e-12)
    double bassCap = 100.0e-9; ///< bass capacitor, farads (at least 1e-12)
    double midCap = 47.0e-9; ///< mid capacitor, farads (at least 1e-12)
    double outputGain = 2.8; ///< factor on the output voltage
};

/** Passive treble/bass network with a fixed mid resistor, between the first preamp stage
    and the volume control.

    Nodes: N0 input (source to ground, treble capacitor, slope resistor); N1 treble
    capacitor to the top of the treble pot; N2 slope resistor to the bass and mid capacitors;
    N3 bass capacitor, bottom of the treble pot, one end of the bass pot; N4 mid capacitor,
    other end of the bass pot, mid resistor to ground; N5 treble wiper, output, load to
    ground.

    The network is no series/parallel tree, so the source and the three capacitors are the
    four ports of an R-type root. Every resistor is folded into the root's scattering
    matrix, which updateScattering() derives from the nodal equations of the circuit and
    installs in the root. */
class WdfPassiveToneStack
{
public:
    /** The root never computes its own matrix: this class does. */
    using NoOpImpedanceCalc = wdft::NoOpImpedanceCalc;

    static constexpr std::size_t numPorts = 4;

    /** Builds the circuit with the default values; controls at 0.5, matrix pending. */
    WdfPassiveToneStack() noexcept;

    WdfPassiveToneStack(const WdfPassiveToneStack&) = delete;
    WdfPassiveToneStack& operator=(const WdfPassiveToneStack&) = delete;

    /** Copies the record, raising the source resistance and the capacitances to their
        floors, and marks the matrix for recomputation. The signal state is kept. */
    void setParams(const ToneStackParams& newParams) noexcept;

    /** The record as last given. */
    const ToneStackParams& getParams() const noexcept { return params; }

    /** Control positions, 0 to 1 (bass has an audio taper; mid is stored but the mid
        resistor is fixed). Marks the matrix for recomputation only when one of them moved
        by more than 1e-5. */
    void setControls(double bass, double mid, double treble) noexcept
    {
        constexpr double tolerance = 1.0e-5;
        if (std::abs(bass - bassControl) > tolerance || std::abs(mid - midControl) > tolerance
            || std::abs(treble - trebleControl) > tolerance)
        {
            bassControl = bass;
            midControl = mid;
            trebleControl = treble;
            dirty = true;
        }
    }

    /** True when the matrix must be recomputed before the next sample. */
    bool isDirty() const noexcept { return dirty; }

    /** Solves the nodal equations for the current port resistances and controls, installs
        the scattering matrix in the root and forms the output row. Clears the dirty flag. */
    void updateScattering() noexcept;

    /** Takes the sample rate in hertz (48000 when 1000 or less), recomputes the matrix for
        the capacitors' new port resistances and clears the state. */
    void prepare(double rate) noexcept;

    /** Clears the capacitors and the source; matrix and controls are kept. */
    void reset() noexcept;

    /** Takes over another stack's signal state and controls (same values and rate assumed);
        its matrix is recomputed from them before the next sample. */
    void copyStateFrom(const WdfPassiveToneStack& other) noexcept;

    /** One sample, volts in, volts out (0 when the result is not finite). */
    double process(double input) noexcept
    {
        // A sample that is not a finite number counts as silence: the capacitors would keep it.
        source.setVoltage(std::isfinite(input) ? input : 0.0);
        root.compute();

        const auto& arriving = root.getArrivingWaves();
        double out = 0.0;
        for (std::size_t k = 0; k < numPorts; ++k)
            out += outputRow[k] * arriving[k];
        out *= params.outputGain;
        return std::isfinite(out) ? out : 0.0;
    }

    /** Bass control after its audio taper, 0 to 1: (10^(1.45 b) - 1) / (10^1.45 - 1). */
    static double bassTaper(double bass) noexcept;

private:
    using Source = wdft::ResistiveVoltageSourceT<double>;
    using Capacitor = wdft::CapacitorT<double>;
    using Root = wdft::RootRtypeAdaptor<double, NoOpImpedanceCalc, Source, Capacitor, Capacitor, Capacitor>;

    ToneStackParams params;
    double sampleRate = 48000.0;
    double bassControl = 0.5;
    double midControl = 0.5;
    double trebleControl = 0.5;
    bool dirty = true;

    Source source { params.sourceResistance };
    Capacitor trebleCap { params.trebleCap };
    Capacitor bassCap { params.bassCap };
    Capacitor midCap { params.midCap };
    Root root { source, trebleCap, bassCap, midCap };

    std::array<double, numPorts> outputRow {};
};
} // namespace amp_dsp::wdf
