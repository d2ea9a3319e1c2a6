#pragma once

#include "dsp/core/LaneFields.h"
#include "dsp/core/Lanes.h"
#include "dsp/core/StageRate.h"

#include <cstddef>

namespace amp_dsp::wdf
{
/** What one sample of an RC section needs, its shares and its capacitor's wave, for one
    section (V a double) or two side by side (V two doubles, see lanes). */
template <typename V> struct RcSection
{
    /** One sample with the source at `volts`; returns the voltage across the resistor. */
    V toResistor(V volts) noexcept
    {
        const V z = stored;
        stored = keptShare * z + twiceCapacitorShare * volts;
        return resistorShare * (volts - z);
    }

    /** One sample with the source at `volts`; returns the voltage across the capacitor. */
    V toCapacitor(V volts) noexcept
    {
        const V z = stored;
        stored = keptShare * z + twiceCapacitorShare * volts;
        return capacitorShare * volts + resistorShare * z;
    }

    V capacitorShare {}; // Rc / (R + Rc)
    V resistorShare {}; // R / (R + Rc)
    V twiceCapacitorShare {};
    V keptShare {}; // 1 - 2 Rc / (R + Rc)
    V stored {}; // the capacitor's wave, sent back on the next sample

    template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
    {
        f(lanes::constant, s.capacitorShare...);
        f(lanes::constant, s.resistorShare...);
        f(lanes::constant, s.twiceCapacitorShare...);
        f(lanes::constant, s.keptShare...);
        f(lanes::state, s.stored...);
    }
};
static_assert(lanes::listedBytes<RcSection<double>>() == sizeof(RcSection<double>), "every field listed");

/** Two sections side by side, as the two lanes of one. */
inline RcSection<lanes::Double2> pairOf(const RcSection<double>& first,
                                        const RcSection<double>& second) noexcept
{
    RcSection<lanes::Double2> both;
    lanes::pack(both, first, second);
    return both;
}

/** The state of each lane back into its own section. */
inline void storeLanes(const RcSection<lanes::Double2>& both, RcSection<double>& first,
                       RcSection<double>& second) noexcept
{
    lanes::unpack(both, first, second);
}

/** The circuit of both first-order sections: an ideal voltage source across a capacitor and
    a resistor in series, the capacitor trapezoidal (port resistance Rc = 1 / (2 C fs), the
    bilinear transform without pre-warping).

    As a wave-digital tree the capacitor reflects its stored wave z, the source answers
    2 x - z, and the series adaptor shares the difference between the two ports. Written
    out that is one recursion z' = (1 - 2 k) z + 2 k x, k = Rc / (R + Rc), and the two
    element voltages R (x - z) / (R + Rc) across the resistor and k x + R z / (R + Rc)
    across the capacitor: two dependent steps from the input to either output and from the
    state to the next state, where the tree took four or five. The state is
    the tree's own capacitor wave, so a reset or a change of value behaves as in the tree. */
class RcDivider
{
public:
    /** @param farads  initial capacitance
        @param ohms    initial resistance */
    RcDivider(double farads, double ohms) noexcept : capacitance(farads), resistance(ohms) { updateShares(); }

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. */
    void prepare(double rate) noexcept
    {
        sampleRate = stageSampleRate(rate);
        updateShares();
        reset();
    }

    /** Clears the capacitor's memory. */
    void reset() noexcept { lanes::clearState(shares); }

    /** Takes over another divider's signal state (same values and rate assumed). */
    void copyStateFrom(const RcDivider& other) noexcept { lanes::copyState(shares, other.shares); }

    /** The rate the circuit runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sets the capacitance, farads; the state is kept. Equal values do nothing. */
    void setCapacitance(double farads) noexcept
    {
        if (farads == capacitance)
            return;
        capacitance = farads;
        updateShares();
    }

    /** Sets the resistance, ohms. Equal values do nothing. */
    void setResistance(double ohms) noexcept
    {
        if (ohms == resistance)
            return;
        resistance = ohms;
        updateShares();
    }

    /** One sample with the source at `volts`; returns the voltage across the resistor. */
    double stepToResistor(double volts) noexcept { return shares.toResistor(volts); }

    /** One sample with the source at `volts`; returns the voltage across the capacitor. */
    double stepToCapacitor(double volts) noexcept { return shares.toCapacitor(volts); }

    /** The shares and the state, for a block loop that keeps them in registers (and puts the
        state back). */
    const RcSection<double>& section() const noexcept { return shares; }
    RcSection<double>& section() noexcept { return shares; }

    /** The shares of a section of `farads` and `ohms` at `rate` hertz, its state clear. */
    static RcSection<double> sharesFor(double farads, double ohms, double rate) noexcept
    {
        RcSection<double> s;
        const double capacitorOhms = 1.0 / ((2.0 * farads) * rate);
        const double total = capacitorOhms + ohms;
        s.capacitorShare = capacitorOhms / total;
        s.resistorShare = ohms / total;
        s.twiceCapacitorShare = 2.0 * s.capacitorShare;
        s.keptShare = 1.0 - s.twiceCapacitorShare;
        return s;
    }

private:
    void updateShares() noexcept
    {
        RcSection<double> updated = sharesFor(capacitance, resistance, sampleRate);
        lanes::copyState(updated, shares);
        shares = updated;
    }

    double sampleRate = 48000.0;
    double capacitance;
    double resistance;
    RcSection<double> shares;
};
} // namespace amp_dsp::wdf
