#pragma once

#include "dsp/wdf/elements/WdfPort.h"

namespace amp_dsp::wdft
{
/** Series connection of two ports, adapted towards its parent (port resistance R1 + R2).

    Orientation: the parent sees v = v1 + v2 across this adaptor, and the current into its +
    terminal flows into the + terminal of port 1 and of port 2. So a series pair under a
    voltage source divides that voltage with the source's own sign. */
template <typename T, typename Port1, typename Port2>
class WDFSeriesT final : public WdfPort<T>, public ImpedanceListener
{
public:
    /** Connects both ports and computes the adaptor's port resistance. */
    WDFSeriesT(Port1& first, Port2& second) noexcept : port1(first), port2(second)
    {
        port1.connectToParent(this);
        port2.connectToParent(this);
        updatePortResistance();
    }

    /** Recomputes R = R1 + R2 and tells the parent. */
    void propagateImpedanceChange() noexcept
    {
        updatePortResistance();
        this->notifyParent();
    }

    void childImpedanceChanged() noexcept override { propagateImpedanceChange(); }

    /** Collects both ports' waves and returns b = b1 + b2, volts. */
    T reflected() noexcept
    {
        this->b = port1.reflected() + port2.reflected();
        return this->b;
    }

    /** Scatters the parent's wave, volts: port 1 gets b1 + (R1 / R)(a - b1 - b2) and port 2
        the rest, so that the two sent waves add up to a. */
    void incident(T wave) noexcept
    {
        const T toPort1 = port1.reflectedWave() + port1Share * (wave - this->b);
        port1.incident(toPort1);
        port2.incident(wave - toPort1);
        this->a = wave;
    }

private:
    void updatePortResistance() noexcept
    {
        this->setPortResistance(port1.portResistance() + port2.portResistance());
        port1Share = port1.portResistance() / this->R;
    }

    Port1& port1;
    Port2& port2;
    T port1Share = T(0); // R1 / (R1 + R2)
};
} // namespace amp_dsp::wdft
