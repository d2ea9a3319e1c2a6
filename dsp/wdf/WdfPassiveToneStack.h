#pragma once

#include "dsp/core/LaneFields.h"
#include "dsp/core/Lanes.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace amp_dsp::wdf
{
/** Component values of the passive tone stack. */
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
    double bassTaperDecades = 1.45; ///< the bass pot's audio taper: decades its law spans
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
    matrix S, which updateScattering() derives from the nodal equations of the circuit. Per
    sample the ports send their waves a (the source its voltage, each trapezoidal capacitor
    its stored wave), the root sends b = S a back and each capacitor stores its b; the
    output is a fixed row times a. Written out, that is a three-state recursion with the
    input: twelve multiplies and the output's four. */
class WdfPassiveToneStack
{
public:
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

    /** Solves the nodal equations for the current port resistances and controls and forms
        the scattering matrix and the output row. Clears the dirty flag. */
    void updateScattering() noexcept;

    /** updateScattering() for each of two stacks whose matrix is due, solving once when the
        two have the same values, rate and controls (and so the same matrix, to the bit), as
        two channels of one amp do. */
    static void updateScattering(WdfPassiveToneStack& first, WdfPassiveToneStack& second) noexcept;

    /** Takes the sample rate in hertz (48000 when 1000 or less), recomputes the matrix for
        the capacitors' new port resistances and clears the state. */
    void prepare(double rate) noexcept;

    /** Clears the capacitors; matrix and controls are kept. */
    void reset() noexcept;

    /** Takes over another stack's signal state, controls and matrix (same values and rate
        assumed). */
    void copyStateFrom(const WdfPassiveToneStack& other) noexcept;

    /** Takes capacitor waves within `threshold` of 0 as 0; true when all three are 0, where
        silence leaves them. */
    bool settle(double threshold) noexcept { return lanes::settleStateToZero(state, threshold); }

    /** One sample, volts in, volts out (0 when the result is not finite). A sample that is
        not a finite number counts as silence: the capacitors would keep it. */
    double process(double input) noexcept { return state.step(finiteOrZero(input), matrix); }

    /** `numSamples` samples from `input` to `output` (which may be the same), as process()
        one by one; the state stays in registers meanwhile. */
    void process(const double* input, double* output, std::size_t numSamples) noexcept
    {
        State<double> local = state;
        const Matrix m = matrix;
        for (std::size_t n = 0; n < numSamples; ++n)
            output[n] = local.step(finiteOrZero(input[n]), m);
        state = local;
    }

    /** Two stacks (two channels) with the same matrix, each from its input to its output
        (which may be the same), worked side by side as the two lanes of one computation: the
        same numbers as one after the other. Stacks whose matrices differ run one after the
        other. */
    static void process(WdfPassiveToneStack& first, WdfPassiveToneStack& second, const double* firstInput,
                        const double* secondInput, double* firstOutput, double* secondOutput,
                        std::size_t numSamples) noexcept
    {
        if (std::memcmp(&first.matrix, &second.matrix, sizeof(Matrix)) != 0)
        {
            first.process(firstInput, firstOutput, numSamples);
            second.process(secondInput, secondOutput, numSamples);
            return;
        }
        using lanes::pair;
        State<lanes::Double2> local;
        lanes::pack(local, first.state, second.state);
        const Matrix m = first.matrix;
        for (std::size_t n = 0; n < numSamples; ++n)
        {
            const auto y = local.step(finiteOrZero(pair(firstInput[n], secondInput[n])), m);
            firstOutput[n] = y[0];
            secondOutput[n] = y[1];
        }
        lanes::unpack(local, first.state, second.state);
    }

    /** Bass control after its audio taper, 0 to 1: (10^(d b) - 1) / (10^d - 1), d the
        record's taper decades. */
    double bassTaper(double bass) const noexcept;

private:
    /** The written-out root: the capacitors' rows of S and the output row, both by port. */
    struct Matrix
    {
        double toTreble[numPorts] {};
        double toBass[numPorts] {};
        double toMid[numPorts] {};
        double output[numPorts] {}; // outputGain folded in
    };

    /** The three capacitors' stored waves, of one stack or of two side by side (see lanes). */
    template <typename V> struct State
    {
        V step(V source, const Matrix& m) noexcept
        {
            const V a[numPorts] = { source, treble, bass, mid };
            const auto row = [&a](const double(&r)[numPorts])
            { return (r[0] * a[0] + r[1] * a[1]) + (r[2] * a[2] + r[3] * a[3]); };
            const V out = row(m.output);
            treble = row(m.toTreble);
            bass = row(m.toBass);
            mid = row(m.toMid);
            return finiteOrZero(out);
        }

        V treble {}, bass {}, mid {};

        template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
        {
            f(lanes::state, s.treble...);
            f(lanes::state, s.bass...);
            f(lanes::state, s.mid...);
        }
    };

    template <typename V> static V finiteOrZero(V x) noexcept
    {
        return lanes::select(lanes::abs(x) <= std::numeric_limits<double>::max(), x, V {});
    }

    /** The ports' resistances, ohms: the source's, then each capacitor's 1 / (2 C fs). */
    std::array<double, numPorts> portResistances() const noexcept;

    ToneStackParams params;
    double sampleRate = 48000.0;
    double bassControl = 0.5;
    double midControl = 0.5;
    double trebleControl = 0.5;
    bool dirty = true;
    double taperedBass = -1.0; // the bass control bassTapered was worked out for
    double bassTapered = 0.0;

    Matrix matrix;
    State<double> state;
};
} // namespace amp_dsp::wdf
