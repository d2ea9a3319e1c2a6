#pragma once

namespace amp_dsp::wdft
{
/** A diode string's Shockley parameters and the constants the diode roots derive from them:
    Is in amperes, Vt = n Vt_in in volts, 2 Vt and 1 / Vt. */
template <typename T> struct DiodeConstants
{
    /** Sets Is (amperes), the thermal voltage of one diode (volts) and the diodes in series. */
    void set(T saturationCurrent, T thermalVoltage, T numDiodes) noexcept
    {
        is = saturationCurrent;
        vt = numDiodes * thermalVoltage;
        twoVt = T(2) * vt;
        invVt = T(1) / vt;
    }

    T is = T(0);
    T vt = T(1);
    T twoVt = T(2);
    T invVt = T(1);
};
} // namespace amp_dsp::wdft
