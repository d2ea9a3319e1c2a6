#pragma once

#include "dsp/wdf/elements/WdfPort.h"

namespace amp_dsp::wdft
{
/** A capacitor, farads, discretised with the trapezoidal rule (the bilinear transform without
    pre-warping): port resistance 1 / (2 C fs), and the reflected wave is the incident wave of
    the previous sample. */
template <typename T> class CapacitorT final : public WdfPort<T>
{
public:
    /** @param capacitance  farads
        @param sampleRate   hertz */
    explicit CapacitorT(T capacitance, T sampleRate = T(48000)) noexcept : value(capacitance), fs(sampleRate)
    {
        updatePortResistance();
    }

    /** Takes a new sample rate in hertz, always passes the impedance change up, and clears
        the stored wave. */
    void prepare(T sampleRate) noexcept
    {
        fs = sampleRate;
        propagateImpedanceChange();
        reset();
    }

    /** Clears the stored wave (the capacitor's memory). */
    void reset() noexcept { state = T(0); }

    /** Takes over another capacitor's memory and last waves (same value and rate assumed). */
    void copyStateFrom(const CapacitorT& other) noexcept
    {
        state = other.state;
        this->a = other.a;
        this->b = other.b;
    }

    /** Sets the capacitance in farads; a change reaches the root at once. The stored wave is
        kept, so the voltage may jump. Equal values do nothing. */
    void setCapacitanceValue(T capacitance) noexcept
    {
        if (capacitance == value)
            return;
        value = capacitance;
        propagateImpedanceChange();
    }

    /** Capacitance, farads. */
    T getCapacitanceValue() const noexcept { return value; }

    /** Recomputes the port resistance and tells the parent. */
    void propagateImpedanceChange() noexcept
    {
        updatePortResistance();
        this->notifyParent();
    }

    /** Wave towards the parent: the wave received one sample earlier, volts. */
    T reflected() noexcept
    {
        this->b = state;
        return this->b;
    }

    /** Wave from the parent, volts; stored for the next sample. */
    void incident(T wave) noexcept
    {
        this->a = wave;
        state = wave;
    }

private:
    void updatePortResistance() noexcept { this->setPortResistance(T(1) / ((T(2) * value) * fs)); }

    T value;
    T fs;
    T state = T(0);
};
} // namespace amp_dsp::wdft
