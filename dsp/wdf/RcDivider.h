#pragma once

#include "dsp/wdf/StageRate.h"

namespace amp_dsp::wdf
{
/** The circuit of both first-order sections: an ideal voltage source across a capacitor and
    a resistor in series, the capacitor trapezoidal (port resistance Rc = 1 / (2 C fs), the
    bilinear transform without pre-warping).

    As a wave-digital tree the capacitor reflects its stored wave z, the source answers
    2 x - z, and the series adaptor shares the difference between the two ports. Written
    out that is one recursion z' = (1 - 2 k) z + 2 k x, k = Rc / (R + Rc), and the two
    element voltages R (x - z) / (R + Rc) across the resistor and k x + R z / (R + Rc)
    across the capacitor: two dependent steps from the input to either output and from the
    state to the next state, where the tree took four or five. The state is
    the tree's own capacitor wave, so a reset or a change of value behaves as in the tree. */
class RcDivider
{
public:
    /** @param farads  initial capacitance
        @param ohms    initial resistance */
    RcDivider(double farads, double ohms) noexcept : capacitance(farads), resistance(ohms) { updateShares(); }

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. */
    void prepare(double rate) noexcept
    {
        sampleRate = stageSampleRate(rate);
        updateShares();
        reset();
    }

    /** Clears the capacitor's memory. */
    void reset() noexcept { stored = 0.0; }

    /** Takes over another divider's signal state (same values and rate assumed). */
    void copyStateFrom(const RcDivider& other) noexcept { stored = other.stored; }

    /** The rate the circuit runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sets the capacitance, farads; the state is kept. Equal values do nothing. */
    void setCapacitance(double farads) noexcept
    {
        if (farads == capacitance)
            return;
        capacitance = farads;
        updateShares();
    }

    /** Sets the resistance, ohms. Equal values do nothing. */
    void setResistance(double ohms) noexcept
    {
        if (ohms == resistance)
            return;
        resistance = ohms;
        updateShares();
    }

    /** One sample with the source at `volts`; returns the voltage across the resistor. */
    double stepToResistor(double volts) noexcept
    {
        const double z = stored;
        stored = keptShare * z + twiceCapacitorShare * volts;
        return resistorShare * (volts - z);
    }

    /** One sample with the source at `volts`; returns the voltage across the capacitor. */
    double stepToCapacitor(double volts) noexcept
    {
        const double z = stored;
        stored = keptShare * z + twiceCapacitorShare * volts;
        return capacitorShare * volts + resistorShare * z;
    }

private:
    void updateShares() noexcept
    {
        const double capacitorOhms = 1.0 / ((2.0 * capacitance) * sampleRate);
        const double total = capacitorOhms + resistance;
        capacitorShare = capacitorOhms / total;
        resistorShare = resistance / total;
        twiceCapacitorShare = 2.0 * capacitorShare;
        keptShare = 1.0 - twiceCapacitorShare;
    }

    double sampleRate = 48000.0;
    double capacitance;
    double resistance;
    double capacitorShare = 0.0; // Rc / (R + Rc)
    double resistorShare = 1.0; // R / (R + Rc)
    double twiceCapacitorShare = 0.0;
    double keptShare = 1.0; // 1 - 2 Rc / (R + Rc)

    double stored = 0.0; // the capacitor's wave, sent back on the next sample
};
} // namespace amp_dsp::wdf
