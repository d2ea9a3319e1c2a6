#pragma once

#include "dsp/wdf/RcCorner.h"
#include "dsp/wdf/RcDivider.h"

namespace amp_dsp::wdf
{
/** First-order RC high-pass: an ideal voltage source (the input) across a series capacitor
    and resistor; the output is the voltage across the resistor. The capacitor is trapezoidal,
    so the corner is that of the bilinear transform without pre-warping. */
class WdfHighPass
{
public:
    WdfHighPass() = default;

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. Call
        setCutoff afterwards: the highest corner depends on the rate. */
    void prepare(double rate) noexcept { circuit.prepare(rate); }

    /** Sets the corner in hertz (limited to [1, 0.45 * rate]) through the capacitance, for a
        resistance in ohms (at least 10). The state is kept. */
    void setCutoff(double hz, double resistance) noexcept
    {
        const double corner = rc::clampCorner(hz, lowestHz, circuit.getSampleRate());
        circuit.setCapacitance(rc::capacitanceForCorner(corner, resistance));
        circuit.setResistance(rc::floorResistance(resistance));
    }

    /** The shares setCutoff() gives at `rate` hertz (already a stage's rate), for a block loop
        that keeps its own section: its state clear. */
    static RcSection<double> sectionFor(double hz, double resistance, double rate) noexcept
    {
        const double corner = rc::clampCorner(hz, lowestHz, rate);
        return RcDivider::sharesFor(rc::capacitanceForCorner(corner, resistance),
                                    rc::floorResistance(resistance), rate);
    }

    /** One sample, volts in, volts out. */
    double process(double x) noexcept { return circuit.stepToResistor(x); }

    /** The section's shares and state, for a block loop of another stage that keeps them in
        registers. */
    RcSection<double>& section() noexcept { return circuit.section(); }
    const RcSection<double>& section() const noexcept { return circuit.section(); }

    /** Clears the capacitor's memory. */
    void reset() noexcept { circuit.reset(); }

    /** Takes over another filter's signal state (same corner and rate assumed). */
    void copyStateFrom(const WdfHighPass& other) noexcept { circuit.copyStateFrom(other.circuit); }

    /** Takes a state within `threshold` of 0 as 0; true when it is 0. */
    bool settle(double threshold) noexcept { return lanes::settleStateToZero(section(), threshold); }

    /** The rate the filter runs at, hertz. */
    double getSampleRate() const noexcept { return circuit.getSampleRate(); }

private:
    static constexpr double lowestHz = 1.0;
    static constexpr double initialFarads = 22.0e-9;
    static constexpr double initialOhms = 1.0e6;

    RcDivider circuit { initialFarads, initialOhms };
};
} // namespace amp_dsp::wdf
