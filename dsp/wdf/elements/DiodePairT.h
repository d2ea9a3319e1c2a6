#pragma once

#include "dsp/wdf/elements/DiodeConstants.h"
#include "dsp/wdf/elements/DiodeQuality.h"
#include "dsp/wdf/elements/Omega.h"
#include "dsp/wdf/elements/WdfRootT.h"

#include <cmath>

namespace amp_dsp::wdft
{
/** The wave an antiparallel diode pair (both diodes modelled, continuous at 0) reflects for
    a received `wave`, given its constants and L = ln(R Is / Vt) for the port resistance R
    of the tree below it. A wave of exactly 0 is returned unchanged. */
template <typename T, typename Omega = Omega4>
T diodePairReflection(T wave, T logRIsOverVt, const DiodeConstants<T>& diode) noexcept
{
    const T s = T((wave > T(0)) - (wave < T(0)));
    const T l = (s * wave) * diode.invVt;
    return wave - (diode.twoVt * s) * (Omega::omega(logRIsOverVt + l) - Omega::omega(logRIsOverVt - l));
}

/** Two equal diodes (or strings of n diodes) in antiparallel as the root of a tree, Shockley
    model per diode; the pair clamps both polarities alike.

    With s = sign(a), l = |a| / Vt, L = ln(R Is / Vt) and Vt = n Vt_in:
    - Good: b = a + 2 s (R Is - Vt omega(L + l + R Is / Vt)), the forward diode only;
    - Best: b = a - 2 Vt s (omega(L + l) - omega(L - l)), both diodes, continuous at a = 0.
    `Omega` provides the Wright omega function (`static T omega(T)`). */
template <typename T, typename Next, DiodeQuality Quality = DiodeQuality::Best, typename Omega = Omega4>
class DiodePairT final : public WdfRootT<T, Next, DiodePairT<T, Next, Quality, Omega>>
{
public:
    /** @param saturationCurrent  Is, amperes
        @param thermalVoltage     Vt of one diode, volts
        @param numDiodes          n, diodes in series in each direction */
    DiodePairT(Next& tree, T saturationCurrent, T thermalVoltage = T(25.85e-3), T numDiodes = T(1)) noexcept
        : WdfRootT<T, Next, DiodePairT>(tree)
    {
        setDiodeParameters(saturationCurrent, thermalVoltage, numDiodes);
    }

    /** Sets Is (amperes), Vt (volts) and the number of diodes in series per direction. */
    void setDiodeParameters(T saturationCurrent, T thermalVoltage, T numDiodes) noexcept
    {
        diode.set(saturationCurrent, thermalVoltage, numDiodes);
        childImpedanceChanged();
    }

    /** Recomputes the constants that depend on the tree's port resistance. */
    void childImpedanceChanged() noexcept override
    {
        rIs = this->next.portResistance() * diode.is;
        rIsOverVt = rIs * diode.invVt;
        logRIsOverVt = std::log(rIsOverVt);
    }

    /** Wave towards the tree, volts. A received wave of exactly 0 is returned unchanged. */
    T reflected() noexcept
    {
        const T wave = this->a;
        if constexpr (Quality == DiodeQuality::Good)
        {
            const T s = T((wave > T(0)) - (wave < T(0)));
            this->b = wave
                + (T(2) * s)
                    * (rIs - diode.vt * Omega::omega((logRIsOverVt + (s * wave) * diode.invVt) + rIsOverVt));
        }
        else
        {
            this->b = diodePairReflection<T, Omega>(wave, logRIsOverVt, diode);
        }
        return this->b;
    }

private:
    DiodeConstants<T> diode;
    T rIs = T(0);
    T rIsOverVt = T(0);
    T logRIsOverVt = T(0);
};
} // namespace amp_dsp::wdft
