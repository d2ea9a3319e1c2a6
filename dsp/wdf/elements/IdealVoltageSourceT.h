#pragma once

#include "dsp/wdf/elements/WdfRootT.h"

namespace amp_dsp::wdft
{
/** An ideal voltage source as the root of a tree: the port voltage is exactly the set
    voltage, whatever the tree's resistance. */
template <typename T, typename Next>
class IdealVoltageSourceT final : public WdfRootT<T, Next, IdealVoltageSourceT<T, Next>>
{
public:
    /** Sits on top of `tree`. */
    explicit IdealVoltageSourceT(Next& tree) noexcept : WdfRootT<T, Next, IdealVoltageSourceT>(tree) { }

    /** Sets the source voltage, volts. */
    void setVoltage(T volts) noexcept { vs = volts; }

    /** Wave towards the tree: 2 Vs - a, volts. */
    T reflected() noexcept
    {
        this->b = T(2) * vs - this->a;
        return this->b;
    }

    /** The source ignores the tree's resistance. */
    void childImpedanceChanged() noexcept override { }

private:
    T vs = T(0);
};
} // namespace amp_dsp::wdft
