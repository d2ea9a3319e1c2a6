#pragma once

#include "dsp/wdf/elements/WdfPort.h"

namespace amp_dsp::wdft
{
/** Parallel connection of two ports, adapted towards its parent (port conductance G1 + G2).
    All three ports share one voltage; their currents add up. */
template <typename T, typename Port1, typename Port2>
class WDFParallelT final : public WdfPort<T>, public ImpedanceListener
{
public:
    /** Connects both ports and computes the adaptor's port conductance. */
    WDFParallelT(Port1& first, Port2& second) noexcept : port1(first), port2(second)
    {
        port1.connectToParent(this);
        port2.connectToParent(this);
        updatePortConductance();
    }

    /** Recomputes G = G1 + G2 and tells the parent. */
    void propagateImpedanceChange() noexcept
    {
        updatePortConductance();
        this->notifyParent();
    }

    void childImpedanceChanged() noexcept override { propagateImpedanceChange(); }

    /** Collects both ports' waves and returns their conductance-weighted mean, volts. */
    T reflected() noexcept
    {
        const T b1 = port1.reflected();
        const T b2 = port2.reflected();
        difference = b2 - b1;
        this->b = b2 - port1Share * difference;
        return this->b;
    }

    /** Scatters the parent's wave, volts: each port gets 2 v - b_k, v being the common voltage. */
    void incident(T wave) noexcept
    {
        const T toPort2 = (this->b - port2.reflectedWave()) + wave;
        port1.incident(toPort2 + difference);
        port2.incident(toPort2);
        this->a = wave;
    }

private:
    void updatePortConductance() noexcept
    {
        this->setPortConductance(port1.portConductance() + port2.portConductance());
        port1Share = port1.portConductance() / this->G;
    }

    Port1& port1;
    Port2& port2;
    T port1Share = T(0); // G1 / (G1 + G2)
    T difference = T(0); // b2 - b1 of this sample
};
} // namespace amp_dsp::wdft
