#pragma once

#include "dsp/wdf/elements/WdfPort.h"

namespace amp_dsp::wdft
{
/** Shared part of the unadapted roots (sources and diodes) that sit on top of one adapted
    tree. `Derived` supplies `T reflected()` (the root's answer to the wave it received) and
    reacts to impedance changes of the tree below. */
template <typename T, typename Next, typename Derived> class WdfRootT : public ImpedanceListener
{
public:
    WdfRootT(const WdfRootT&) = delete;
    WdfRootT& operator=(const WdfRootT&) = delete;

    /** Wave arriving from the tree, volts. */
    void incident(T wave) noexcept { a = wave; }

    /** One sample: collect the tree's waves up to the root, let the root reflect, and send
        the answer back down. Read probes afterwards. */
    void process() noexcept
    {
        incident(next.reflected());
        next.incident(static_cast<Derived&>(*this).reflected());
    }

    /** Voltage across the root's port (the same as across the tree below it), volts. */
    T voltage() const noexcept { return (a + b) * T(0.5); }

protected:
    explicit WdfRootT(Next& tree) noexcept : next(tree) { next.connectToParent(this); }
    ~WdfRootT() = default;

    Next& next;
    T a = T(0); // from the tree
    T b = T(0); // to the tree
};
} // namespace amp_dsp::wdft
