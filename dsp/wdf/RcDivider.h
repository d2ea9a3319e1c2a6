#pragma once

#include "dsp/wdf/StageRate.h"

namespace amp_dsp::wdf
{
/** The circuit of both first-order sections: an ideal voltage source across a capacitor and
    a resistor in series. `capacitorFirst` says which is port 1 of the series adaptor.

    The wave-digital tree of these three elements (a trapezoidal capacitor, port resistance
    1 / (2 C fs), a resistor and a series adaptor under the source) reduces to a handful of
    operations on the capacitor's stored wave; they are written out here in the order the
    element templates compute them, so that the numbers are the same to the bit, without the
    elements' waves going through memory on every sample. */
template <bool capacitorFirst> class RcDivider
{
public:
    /** @param farads  initial capacitance
        @param ohms    initial resistance */
    RcDivider(double farads, double ohms) noexcept : capacitance(farads), resistance(ohms) { updateShare(); }

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. */
    void prepare(double rate) noexcept
    {
        sampleRate = stageSampleRate(rate);
        updateShare();
        reset();
    }

    /** Clears the capacitor's memory. */
    void reset() noexcept { stored = 0.0; }

    /** Takes over another divider's signal state (same values and rate assumed). */
    void copyStateFrom(const RcDivider& other) noexcept
    {
        stored = other.stored;
        capacitorIn = other.capacitorIn;
        capacitorOut = other.capacitorOut;
    }

    /** The rate the circuit runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sets the capacitance, farads; the state is kept. Equal values do nothing. */
    void setCapacitance(double farads) noexcept
    {
        if (farads == capacitance)
            return;
        capacitance = farads;
        updateShare();
    }

    /** Sets the resistance, ohms. Equal values do nothing. */
    void setResistance(double ohms) noexcept
    {
        if (ohms == resistance)
            return;
        resistance = ohms;
        updateShare();
    }

    /** One sample with the source at `volts`; read the element voltages afterwards. */
    void step(double volts) noexcept
    {
        // The tree reflects the capacitor's stored wave (the resistor reflects 0); the
        // source answers 2 Vs minus it, and the adaptor gives port 1 its reflected wave plus
        // its share of the difference, port 2 the rest.
        const double z = stored;
        const double wave = 2.0 * volts - z;
        if constexpr (capacitorFirst)
        {
            capacitorIn = z + portOneShare * (wave - z);
            resistorIn = wave - capacitorIn;
        }
        else
        {
            resistorIn = 0.0 + portOneShare * (wave - z);
            capacitorIn = wave - resistorIn;
        }
        capacitorOut = z;
        stored = capacitorIn;
    }

    /** Voltage across the capacitor, volts. */
    double capacitorVoltage() const noexcept { return (capacitorIn + capacitorOut) * 0.5; }

    /** Voltage across the resistor, volts. */
    double resistorVoltage() const noexcept { return (resistorIn + 0.0) * 0.5; }

private:
    void updateShare() noexcept
    {
        const double capacitorOhms = 1.0 / ((2.0 * capacitance) * sampleRate);
        const double portOne = capacitorFirst ? capacitorOhms : resistance;
        const double portTwo = capacitorFirst ? resistance : capacitorOhms;
        portOneShare = portOne / (portOne + portTwo);
    }

    double sampleRate = 48000.0;
    double capacitance;
    double resistance;
    double portOneShare = 0.0; // R1 / (R1 + R2)

    double stored = 0.0; // the capacitor's wave, sent back on the next sample
    double capacitorIn = 0.0, capacitorOut = 0.0, resistorIn = 0.0; // waves of the last sample
};
} // namespace amp_dsp::wdf
