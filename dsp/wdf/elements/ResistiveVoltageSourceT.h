#pragma once

#include "dsp/wdf/elements/WdfPort.h"

namespace amp_dsp::wdft
{
/** An ideal voltage source in series with a resistance: port voltage = Vs + R i, with i the
    current into the + terminal. Adapted, so it reflects its EMF whatever it receives. */
template <typename T> class ResistiveVoltageSourceT final : public WdfPort<T>
{
public:
    /** @param resistance  series resistance, ohms */
    explicit ResistiveVoltageSourceT(T resistance = T(1.0e-9)) noexcept : value(resistance)
    {
        this->setPortResistance(value);
    }

    /** Sets the series resistance in ohms; a change reaches the root at once. */
    void setResistanceValue(T resistance) noexcept
    {
        if (resistance == value)
            return;
        value = resistance;
        propagateImpedanceChange();
    }

    /** Series resistance, ohms. */
    T getResistanceValue() const noexcept { return value; }

    /** Sets the EMF, volts. */
    void setVoltage(T volts) noexcept { emf = volts; }

    /** Recomputes the port resistance and tells the parent. */
    void propagateImpedanceChange() noexcept
    {
        this->setPortResistance(value);
        this->notifyParent();
    }

    /** Wave towards the parent: the EMF, volts. */
    T reflected() noexcept
    {
        this->b = emf;
        return this->b;
    }

    /** Wave from the parent, volts. */
    void incident(T wave) noexcept { this->a = wave; }

private:
    T value;
    T emf = T(0);
};
} // namespace amp_dsp::wdft
