#pragma once

#include "dsp/wdf/elements/DiodeConstants.h"
#include "dsp/wdf/elements/DiodeQuality.h"
#include "dsp/wdf/elements/Omega.h"
#include "dsp/wdf/elements/WdfRootT.h"

#include <cmath>

namespace amp_dsp::wdft
{
/** A diode (or n equal diodes in series) as the root of a tree, Shockley model
    i = Is (e^(v / (n Vt)) - 1); it conducts when the port voltage v is positive.

    With the tree's port resistance R and the received wave a = v + R i, the solution is
    b = a + 2 R Is - 2 Vt omega(ln(R Is / Vt) + a / Vt + R Is / Vt), with Vt = n Vt_in. `Omega`
    provides the Wright omega function (`static T omega(T)`). `Quality` is accepted for
    symmetry with DiodePairT and has no effect. */
template <typename T, typename Next, DiodeQuality Quality = DiodeQuality::Best, typename Omega = Omega4>
class DiodeT final : public WdfRootT<T, Next, DiodeT<T, Next, Quality, Omega>>
{
public:
    /** @param saturationCurrent  Is, amperes
        @param thermalVoltage     Vt of one diode, volts
        @param numDiodes          n, diodes in series */
    DiodeT(Next& tree, T saturationCurrent, T thermalVoltage = T(25.85e-3), T numDiodes = T(1)) noexcept
        : WdfRootT<T, Next, DiodeT>(tree)
    {
        setDiodeParameters(saturationCurrent, thermalVoltage, numDiodes);
    }

    /** Sets Is (amperes), Vt (volts) and the number of diodes in series. */
    void setDiodeParameters(T saturationCurrent, T thermalVoltage, T numDiodes) noexcept
    {
        diode.set(saturationCurrent, thermalVoltage, numDiodes);
        childImpedanceChanged();
    }

    /** Recomputes the constants that depend on the tree's port resistance. */
    void childImpedanceChanged() noexcept override
    {
        const T r = this->next.portResistance();
        twoRIs = (T(2) * r) * diode.is;
        rIsOverVt = (r * diode.is) * diode.invVt;
        logRIsOverVt = std::log(rIsOverVt);
    }

    /** Wave towards the tree, volts. */
    T reflected() noexcept
    {
        const T wave = this->a;
        this->b
            = (wave + twoRIs) - diode.twoVt * Omega::omega((logRIsOverVt + wave * diode.invVt) + rIsOverVt);
        return this->b;
    }

private:
    DiodeConstants<T> diode;
    T twoRIs = T(0);
    T rIsOverVt = T(0);
    T logRIsOverVt = T(0);
};
} // namespace amp_dsp::wdft
