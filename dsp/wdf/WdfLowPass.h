#pragma once

#include "dsp/StageRate.h"
#include "dsp/wdf/RcCorner.h"
#include "dsp/wdft/CapacitorT.h"
#include "dsp/wdft/IdealVoltageSourceT.h"
#include "dsp/wdft/ResistorT.h"
#include "dsp/wdft/WDFSeriesT.h"

namespace amp_dsp::wdf
{
/** First-order RC low-pass: an ideal voltage source (the input) across a series resistor and
    capacitor; the output is the voltage across the capacitor. The capacitor is trapezoidal,
    so the corner is that of the bilinear transform without pre-warping. */
class WdfLowPass
{
public:
    WdfLowPass() = default;

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. Call
        setCutoff afterwards: the highest corner depends on the rate. */
    void prepare(double rate) noexcept
    {
        sampleRate = stageSampleRate(rate);
        capacitor.prepare(sampleRate);
    }

    /** Sets the corner in hertz (limited to [20, 0.45 * rate]) through the capacitance, for a
        resistance in ohms (at least 10). The state is kept. */
    void setCutoff(double hz, double resistance) noexcept
    {
        constexpr double lowestHz = 20.0;
        const double corner = rc::clampCorner(hz, lowestHz, sampleRate);
        resistor.setResistanceValue(rc::floorResistance(resistance));
        capacitor.setCapacitanceValue(rc::capacitanceForCorner(corner, resistance));
    }

    /** One sample, volts in, volts out. */
    double process(double x) noexcept
    {
        source.setVoltage(x);
        source.process();
        return capacitor.voltage();
    }

    /** Clears the capacitor's memory. */
    void reset() noexcept { capacitor.reset(); }

    /** The rate the filter runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

private:
    static constexpr double initialResistance = 100.0e3;
    static constexpr double initialCapacitance = 4.7e-9;

    using Resistor = wdft::ResistorT<double>;
    using Capacitor = wdft::CapacitorT<double>;
    using Series = wdft::WDFSeriesT<double, Resistor, Capacitor>;

    double sampleRate = 48000.0;
    Resistor resistor { initialResistance };
    Capacitor capacitor { initialCapacitance };
    Series series { resistor, capacitor };
    wdft::IdealVoltageSourceT<double, Series> source { series };
};
} // namespace amp_dsp::wdf
