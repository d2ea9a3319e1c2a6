#pragma once

#include "dsp/wdf/Antiderivative.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/DiodePairT.h"
#include "dsp/wdf/elements/ResistiveVoltageSourceT.h"
#include "dsp/wdf/elements/ResistorT.h"
#include "dsp/wdf/elements/WDFParallelT.h"
#include "dsp/wdf/elements/WDFSeriesT.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp::wdf
{
/** Configuration of the push-pull power stage and its supply. */
struct PowerStageParams
{
    double inputDrive = 1.2; ///< factor on the stage input
    double headroom = 1.1; ///< ceiling of the output limiter at full supply
    double shapeAmount = 0.04; ///< amount of the odd pre-shaping term
    double feedbackAmount = 0.45; ///< global negative feedback
    double sagDepth = 0.3; ///< supply drop per unit of the sag envelope
    double sagAttackMs = 10.0; ///< rise time constant of the sag envelope, milliseconds
    double sagReleaseMs = 110.0; ///< fall time constant of the sag envelope, milliseconds
    double lowPassHz = 9500.0; ///< transformer low-pass corner, hertz
    double highPassHz = 42.0; ///< transformer high-pass corner, hertz
    double presenceHpfHz = 2400.0; ///< corner of the presence high-pass in the feedback, hertz
    double outputGain = 1.0; ///< factor on the stage output
    double presence = 0.0; ///< share of the feedback's highs taken out of the feedback
};

/** The clean channel's power stage (presence 0.25). */
PowerStageParams cleanPowerStageParams() noexcept;

/** The push-pull output section with its valve-rectified supply.

    Per sample: the input (averaged over two samples), less the global feedback taken from
    the previous output (whose highs the presence control partly removes from the feedback,
    which lifts them), is divided by the supply factor and drives a wave-digital coupling
    network (source with its resistance, series coupling capacitor, load resistor) clamped
    by a diode pair. A tanh limiter whose ceiling follows the supply, anti-aliased to first
    order, and the transformer's high- and low-pass follow. An envelope of the limiter
    output pulls the supply down, which lowers the ceiling and raises the relative drive;
    its level in dB is the sag reading. */
class WdfPowerStage
{
public:
    /** Builds the circuit with the class defaults at 48000 Hz. */
    WdfPowerStage() noexcept;

    WdfPowerStage(const WdfPowerStage&) = delete;
    WdfPowerStage& operator=(const WdfPowerStage&) = delete;

    /** Copies the record and applies it (filter corners, sag coefficients); the signal
        state is kept. */
    void setParams(const PowerStageParams& newParams) noexcept;

    /** The record as last given. */
    const PowerStageParams& getParams() const noexcept { return params; }

    /** Takes the sample rate in hertz (48000 when 1000 or less), applies the record and
        clears the state. */
    void prepare(double rate) noexcept;

    /** Clears the capacitor, the filters, the sag envelope and the feedback. */
    void reset() noexcept;

    /** Takes over another stage's signal state (same record and rate assumed). */
    void copyStateFrom(const WdfPowerStage& other) noexcept;

    /** One sample, volts in, volts out (0 when the result is not finite). */
    double process(double x) noexcept
    {
        constexpr double presenceScale = 0.65;
        constexpr double lowestSupply = 0.55;
        constexpr double lowestDivisor = 0.45;
        constexpr double makeUpPerFeedback = 0.65;
        constexpr double feedbackScale = 0.55;
        constexpr double presenceInFeedback = 0.55;
        constexpr double maxDriveVolts = 16.0;
        constexpr double shapeScale = 0.15;
        constexpr double limiterSlope = 2.2;
        constexpr double lowestCeiling = 0.2;
        constexpr double envelopePerVolt = 1.15;
        constexpr double highestEnvelope = 1.5;
        constexpr double maxFeedbackVolts = 3.0;

        // The input is averaged over two samples, a zero at the oversampled Nyquist frequency:
        // the top octave of the preamp's clipped output would only fold back in the clippers
        // below. It sits outside the feedback loop, so that the loop keeps its timing.
        // A sample that is not a finite number counts as silence, so that it cannot poison
        // the feedback loop and the sag envelope for good.
        if (!std::isfinite(x))
            x = 0.0;

        const double averagedInput = 0.5 * (x + previousInput);
        previousInput = x;

        const double w = presenceScale * params.presence;
        const double supply = std::clamp(1.0 - sagEnvelope * params.sagDepth, lowestSupply, 1.0);
        readingSupply = supply;

        // The divisors follow the supply, which the last sample set: their reciprocals are
        // ready before the feedback loop's own path through this sample needs them.
        const double perDivisor = 1.0 / std::max(supply, lowestDivisor);
        const double ceiling = supply * params.headroom;
        const double perCeiling = limiterSlope / std::max(ceiling, lowestCeiling);

        const double h = presenceHighPass.process(feedbackSample);
        const double drive
            = (1.0 + makeUpPerFeedback * params.feedbackAmount) * params.inputDrive * averagedInput
            - feedbackScale * params.feedbackAmount * (feedbackSample - presenceInFeedback * w * h);
        const double v = std::clamp(drive * perDivisor, -maxDriveVolts, maxDriveVolts);
        source.setVoltage(v + shapeScale * params.shapeAmount * v * std::abs(v) / (std::abs(v) + 1.0));
        diodePair.process();

        const double vo = load.voltage();
        const double limited = vo * perCeiling;
        const double n = limiterAntialiasing.next(limited, hyperbolicTangent.at(limited)) * ceiling;
        const double o = transformerLowPass.process(transformerHighPass.process(n));

        const double e = std::min(envelopePerVolt * std::abs(n), highestEnvelope);
        const double k = e > sagEnvelope ? sagAttackCoef : sagReleaseCoef;
        sagEnvelope = (1.0 - k) * e + k * sagEnvelope;

        feedbackSample = std::clamp(o, -maxFeedbackVolts, maxFeedbackVolts);

        const double y = outputHighPass.process(o) * params.outputGain;
        return std::isfinite(y) ? y : 0.0;
    }

    /** Supply sag of the last sample (the envelope before that sample's update), dB: 0 at
        full supply, at least 20 log10(0.55). Computed on demand: only the last one is read. */
    float getSagDb() const noexcept { return static_cast<float>(20.0 * std::log10(readingSupply)); }

private:
    void applyParams() noexcept;

    using Source = wdft::ResistiveVoltageSourceT<double>;
    using Capacitor = wdft::CapacitorT<double>;
    using Resistor = wdft::ResistorT<double>;
    using Series = wdft::WDFSeriesT<double, Source, Capacitor>;
    using Parallel = wdft::WDFParallelT<double, Series, Resistor>;

    static constexpr double sourceOhms = 12000.0;
    static constexpr double couplingFarads = 47.0e-9;
    static constexpr double loadOhms = 100000.0;
    static constexpr double diodeSaturationCurrent = 2.5e-8; // amperes
    static constexpr double diodeThermalVoltage = 0.27; // volts

    PowerStageParams params;
    double sampleRate = 48000.0;
    Source source { sourceOhms };
    Capacitor couplingCap { couplingFarads };
    Series series { source, couplingCap };
    Resistor load { loadOhms };
    Parallel parallel { series, load };
    wdft::DiodePairT<double, Parallel, wdft::DiodeQuality::Best> diodePair { parallel, diodeSaturationCurrent,
                                                                             diodeThermalVoltage };
    WdfLowPass transformerLowPass;
    WdfHighPass transformerHighPass;
    WdfHighPass presenceHighPass;
    WdfHighPass outputHighPass;

    double sagAttackCoef = 0.0;
    double sagReleaseCoef = 0.0;
    double sagEnvelope = 0.0;
    double feedbackSample = 0.0;
    double readingSupply = 1.0; // supply factor the last sample ran at
    double previousInput = 0.0;

    // The output limiter, tanh, anti-aliased to first order: driven hard it clips.
    const AntiderivativeTable& hyperbolicTangent = AntiderivativeTable::hyperbolicTangent();
    FirstOrderAntialiasing limiterAntialiasing;
};
} // namespace amp_dsp::wdf
