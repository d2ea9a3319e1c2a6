#pragma once

#include "dsp/wdf/Antiderivative.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/DiodeT.h"
#include "dsp/wdf/elements/ResistiveVoltageSourceT.h"
#include "dsp/wdf/elements/ResistorT.h"
#include "dsp/wdf/elements/WDFParallelT.h"
#include "dsp/wdf/elements/WDFSeriesT.h"

#include <cmath>

namespace amp_dsp::wdf
{
/** Configuration of one preamp triode stage. */
struct TriodeStageParams
{
    double inputResistance = 68000.0; ///< source resistance of the input, ohms (at least 1000)
    double couplingCap = 22.0e-9; ///< coupling capacitor, farads (at least 1e-10)
    double gridLeak = 1.0e6; ///< grid-leak resistor, ohms (at least 47000)
    double gridCap = 150.0e-12; ///< grid capacitance, farads (at least 1e-11)
    double outputHpfHz = 18.0; ///< corner of the output coupling high-pass, hertz
    double inputGain = 4.5; ///< input sample to source volts
    double positiveScale = 1.15; ///< limit of the saturating side (output goes negative)
    double negativeScale = 1.45; ///< limit of the cut-off side (output goes positive)
    double bias = 0.14; ///< grid bias offset, volts
    double drive = 1.0; ///< slope of the plate transfer
    double boostHpfHz = 140.0; ///< corner of the grid boost high-pass, hertz
    double boostMix = 0.25; ///< share of the high-passed grid voltage added back
};

/** The clean channel's first stage: guitar in, tone stack out. */
TriodeStageParams cleanV1TriodeParams() noexcept;

/** The clean channel's second stage: after volume and bright mix, before reverb and power stage. */
TriodeStageParams cleanV2TriodeParams() noexcept;

/** One common-cathode preamp valve stage.

    A wave-digital grid circuit (source with its resistance, coupling capacitor, grid leak in
    parallel with the grid capacitance, and a grid-conduction diode as the root) clamps large
    positive swings at the grid, so that the coupling capacitor charges (blocking). The grid
    voltage then goes through a static, asymmetric, inverting plate transfer whose limits
    follow the supply, the bias point is removed so that silence gives 0, and an output
    coupling high-pass follows. The plate transfer is anti-aliased to first order (see
    FirstOrderAntialiasing): driven hard it clips, and its harmonics would otherwise fold
    back below the oversampled rate. */
class WdfTriodeStage
{
public:
    /** Builds the circuit with the class defaults at 48000 Hz. */
    WdfTriodeStage() noexcept;

    WdfTriodeStage(const WdfTriodeStage&) = delete;
    WdfTriodeStage& operator=(const WdfTriodeStage&) = delete;

    /** Copies the record and applies it, raising out-of-range values to their floors. The
        signal state is kept. */
    void setParams(const TriodeStageParams& newParams) noexcept;

    /** The record as last given. */
    const TriodeStageParams& getParams() const noexcept { return params; }

    /** Takes the sample rate in hertz (48000 when 1000 or less) and clears the state. */
    void prepare(double rate) noexcept;

    /** Clears the capacitors and both high-passes. */
    void reset() noexcept;

    /** Takes over another stage's signal state (same record and rate assumed). */
    void copyStateFrom(const WdfTriodeStage& other) noexcept;

    /** One sample. `x` is the input (not a number counts as 0); `supply` is the supply
        factor, 1 at nominal, limited to [0.55, 1.15], scaling both limits of the transfer. */
    double process(double x, double supply) noexcept
    {
        constexpr double maxSourceVolts = 24.0;
        if (!std::isfinite(x))
            x = 0.0;
        const double volts = params.inputGain * x;
        source.setVoltage(volts > maxSourceVolts ? maxSourceVolts
                                                 : (volts < -maxSourceVolts ? -maxSourceVolts : volts));
        diode.process();

        const double grid = gridAdaptor.voltage();
        const double u = params.bias + grid + params.boostMix * boostHighPass.process(grid);
        const double s = clampSupply(supply);
        if (s != biasPointSupply)
        {
            biasPointSupply = s;
            biasPoint = s * normalisedPlate(params.bias / s).value;
        }

        // The transfer scales with the supply, f(u) = s h(u / s): h is anti-aliased on the
        // normalised drive and the supply applied after it.
        const double w = u / s;
        const double plate = s * plateAntialiasing.next(w, normalisedPlate(w));
        const double out = outputHighPass.process(plate - biasPoint);
        return std::isfinite(out) ? out : 0.0;
    }

    /** The static plate transfer for grid drive `u` (volts, bias included) at supply factor
        `s` (already limited): -(s P) tanh(drive u / (s P)) for u >= 0, and a softer algebraic
        limiter towards +s N for u < 0, where P and N are the positive and negative scales.
        process() applies it anti-aliased, from tables that hold it to about 1e-7. */
    static double plateTransfer(double u, double s, const TriodeStageParams& p) noexcept
    {
        if (u >= 0.0)
        {
            const double limit = s * p.positiveScale;
            return -limit * std::tanh(p.drive * u / limit);
        }
        constexpr double cutOffSlope = 0.85;
        constexpr double knee = 2.2;
        const double limit = s * p.negativeScale;
        const double r = cutOffSlope * p.drive * (-u) / limit;
        return limit * r / std::pow(1.0 + std::pow(r, knee), 1.0 / knee);
    }

    /** `supply` limited to [0.55, 1.15]; a value that is not a number gives 0.55. */
    static constexpr double clampSupply(double supply) noexcept
    {
        constexpr double lowest = 0.55;
        constexpr double highest = 1.15;
        if (supply > highest)
            return highest;
        return supply >= lowest ? supply : lowest;
    }

private:
    void applyParams() noexcept;

    /** The plate transfer at supply 1, h(w), with its antiderivative, both from the tables:
        -P tanh(drive w / P) for w >= 0, N g(0.85 drive (-w) / N) below, g the soft limiter. */
    AntiderivativeTable::Point normalisedPlate(double w) const noexcept
    {
        if (w >= 0.0)
        {
            const auto p = saturating.at(positiveSlope * w);
            return { positiveArea * p.antiderivative, -params.positiveScale * p.value };
        }
        const auto p = cutOff.at(negativeSlope * -w);
        return { negativeArea * p.antiderivative, params.negativeScale * p.value };
    }

    using Source = wdft::ResistiveVoltageSourceT<double>;
    using Capacitor = wdft::CapacitorT<double>;
    using Resistor = wdft::ResistorT<double>;
    using InputSeries = wdft::WDFSeriesT<double, Source, Capacitor>;
    using GridAdaptor = wdft::WDFParallelT<double, Resistor, Capacitor>;
    using InputAdaptor = wdft::WDFParallelT<double, InputSeries, GridAdaptor>;

    static constexpr double diodeSaturationCurrent = 1.0e-9; // amperes
    static constexpr double diodeThermalVoltage = 0.11; // volts

    TriodeStageParams params;
    double sampleRate = 48000.0;
    Source source { params.inputResistance };
    Capacitor couplingCap { params.couplingCap };
    InputSeries inputSeries { source, couplingCap };
    Resistor gridLeak { params.gridLeak };
    Capacitor gridCap { params.gridCap };
    GridAdaptor gridAdaptor { gridLeak, gridCap };
    InputAdaptor inputAdaptor { inputSeries, gridAdaptor };
    wdft::DiodeT<double, InputAdaptor, wdft::DiodeQuality::Best> diode { inputAdaptor, diodeSaturationCurrent,
                                                                         diodeThermalVoltage };
    WdfHighPass boostHighPass;
    WdfHighPass outputHighPass;

    // Output of the transfer at the bias point, cached for the supply it was computed at.
    double biasPointSupply = -1.0;
    double biasPoint = 0.0;

    // The plate transfer's tables and their scales: h(w) = -P tanh(a w) with antiderivative
    // -(P / a) ln cosh(a w), a = drive / P, and N g(b (-w)) with antiderivative
    // -(N / b) G(b (-w)), b = 0.85 drive / N. A drive of 0 makes both 0.
    const AntiderivativeTable& saturating = AntiderivativeTable::hyperbolicTangent();
    const AntiderivativeTable& cutOff = AntiderivativeTable::softLimiter();
    double positiveSlope = 1.0;
    double positiveArea = -1.0;
    double negativeSlope = 1.0;
    double negativeArea = -1.0;
    FirstOrderAntialiasing plateAntialiasing;
};
} // namespace amp_dsp::wdf
