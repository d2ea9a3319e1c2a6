#pragma once

#include "dsp/wdf/elements/WdfPort.h"

namespace amp_dsp::wdft
{
/** A resistor, ohms. Adapted: its port resistance is its resistance, so it reflects nothing. */
template <typename T> class ResistorT final : public WdfPort<T>
{
public:
    /** @param resistance  ohms */
    explicit ResistorT(T resistance) noexcept : value(resistance) { this->setPortResistance(value); }

    /** Sets the resistance in ohms; a change reaches the root at once. Equal values do nothing. */
    void setResistanceValue(T resistance) noexcept
    {
        if (resistance == value)
            return;
        value = resistance;
        propagateImpedanceChange();
    }

    /** Resistance, ohms. */
    T getResistanceValue() const noexcept { return value; }

    /** Recomputes the port resistance and tells the parent. */
    void propagateImpedanceChange() noexcept
    {
        this->setPortResistance(value);
        this->notifyParent();
    }

    /** Wave towards the parent: always 0 for a matched resistor. */
    T reflected() noexcept
    {
        this->b = T(0);
        return this->b;
    }

    /** Wave from the parent, volts. */
    void incident(T wave) noexcept { this->a = wave; }

private:
    T value;
};
} // namespace amp_dsp::wdft
