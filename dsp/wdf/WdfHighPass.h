#pragma once

#include "dsp/StageRate.h"
#include "dsp/wdf/RcCorner.h"
#include "dsp/wdft/CapacitorT.h"
#include "dsp/wdft/IdealVoltageSourceT.h"
#include "dsp/wdft/ResistorT.h"
#include "dsp/wdft/WDFSeriesT.h"

namespace amp_dsp::wdf
{
/** First-order RC high-pass: an ideal voltage source (the input) across a series capacitor
    and resistor; the output is the voltage across the resistor. The capacitor is trapezoidal,
    so the corner is that of the bilinear transform without pre-warping. */
class WdfHighPass
{
public:
    WdfHighPass() = default;

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. Call
        setCutoff afterwards: the highest corner depends on the rate. */
    void prepare(double rate) noexcept
    {
        sampleRate = stageSampleRate(rate);
        capacitor.prepare(sampleRate);
    }

    /** Sets the corner in hertz (limited to [1, 0.45 * rate]) through the capacitance, for a
        resistance in ohms (at least 10). The state is kept. */
    void setCutoff(double hz, double resistance) noexcept
    {
        constexpr double lowestHz = 1.0;
        const double corner = rc::clampCorner(hz, lowestHz, sampleRate);
        capacitor.setCapacitanceValue(rc::capacitanceForCorner(corner, resistance));
        resistor.setResistanceValue(rc::floorResistance(resistance));
    }

    /** One sample, volts in, volts out. */
    double process(double x) noexcept
    {
        source.setVoltage(x);
        source.process();
        return resistor.voltage();
    }

    /** Clears the capacitor's memory. */
    void reset() noexcept { capacitor.reset(); }

    /** The rate the filter runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

private:
    static constexpr double initialCapacitance = 22.0e-9;
    static constexpr double initialResistance = 1.0e6;

    using Capacitor = wdft::CapacitorT<double>;
    using Resistor = wdft::ResistorT<double>;
    using Series = wdft::WDFSeriesT<double, Capacitor, Resistor>;

    double sampleRate = 48000.0;
    Capacitor capacitor { initialCapacitance };
    Resistor resistor { initialResistance };
    Series series { capacitor, resistor };
    wdft::IdealVoltageSourceT<double, Series> source { series };
};
} // namespace amp_dsp::wdf
