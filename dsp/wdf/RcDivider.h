#pragma once

#include "dsp/wdf/StageRate.h"
#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/IdealVoltageSourceT.h"
#include "dsp/wdf/elements/ResistorT.h"
#include "dsp/wdf/elements/WDFSeriesT.h"

#include <type_traits>

namespace amp_dsp::wdf
{
/** The circuit of both first-order sections: an ideal voltage source across a capacitor and
    a resistor in series. `capacitorFirst` says which is port 1 of the series adaptor. */
template <bool capacitorFirst> class RcDivider
{
public:
    /** @param farads  initial capacitance
        @param ohms    initial resistance */
    RcDivider(double farads, double ohms) noexcept : capacitor(farads), resistor(ohms) { }

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. */
    void prepare(double rate) noexcept
    {
        sampleRate = stageSampleRate(rate);
        capacitor.prepare(sampleRate);
    }

    /** Clears the capacitor's memory. */
    void reset() noexcept { capacitor.reset(); }

    /** Takes over another divider's signal state (same values and rate assumed). */
    void copyStateFrom(const RcDivider& other) noexcept { capacitor.copyStateFrom(other.capacitor); }

    /** The rate the circuit runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sets the capacitance, farads; the state is kept. */
    void setCapacitance(double farads) noexcept { capacitor.setCapacitanceValue(farads); }

    /** Sets the resistance, ohms. */
    void setResistance(double ohms) noexcept { resistor.setResistanceValue(ohms); }

    /** One sample with the source at `volts`; read the element voltages afterwards. */
    void step(double volts) noexcept
    {
        source.setVoltage(volts);
        source.process();
    }

    /** Voltage across the capacitor, volts. */
    double capacitorVoltage() const noexcept { return capacitor.voltage(); }

    /** Voltage across the resistor, volts. */
    double resistorVoltage() const noexcept { return resistor.voltage(); }

private:
    using Capacitor = wdft::CapacitorT<double>;
    using Resistor = wdft::ResistorT<double>;
    using Series = std::conditional_t<capacitorFirst, wdft::WDFSeriesT<double, Capacitor, Resistor>,
                                      wdft::WDFSeriesT<double, Resistor, Capacitor>>;

    static Series connect(Capacitor& c, Resistor& r) noexcept
    {
        if constexpr (capacitorFirst)
            return Series { c, r };
        else
            return Series { r, c };
    }

    double sampleRate = 48000.0;
    Capacitor capacitor;
    Resistor resistor;
    Series series = connect(capacitor, resistor);
    wdft::IdealVoltageSourceT<double, Series> source { series };
};
} // namespace amp_dsp::wdf
