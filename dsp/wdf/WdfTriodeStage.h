#pragma once

#include "dsp/FastMath.h"
#include "dsp/wdf/Antiderivative.h"
#include "dsp/wdf/TriodeGridCircuit.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/elements/OmegaTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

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
    back below the oversampled rate.

    The grid circuit is written out (TriodeGridCircuit) with its diode's omega4 from a table
    (OmegaTable; omega4 itself on the standard library's maths), and the stage works a block
    at a time, so that its state stays in registers: its speed is the length of the grid's
    recursion through the diode. */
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
        circuit.setSupply(supply);
        return circuit.step(x);
    }

    /** `numSamples` samples from `input` to `output` (which may be the same), as process()
        one by one, at one supply factor. A block keeps the stage's state in registers
        (sample by sample it goes through memory, on the recursion's path), and works the
        grid a few samples ahead of the plate, so that the plate's work on one sample
        overlaps the grid's on the next ones rather than waiting for it. */
    void process(const double* input, double* output, std::size_t numSamples, double supply) noexcept
    {
        Circuit local = circuit;
        local.setSupply(supply);
        local.run(input, output, numSamples, [](std::size_t) {});
        circuit = local;
    }

    /** The same with a supply factor per sample. */
    void process(const double* input, double* output, std::size_t numSamples, const double* supply) noexcept
    {
        if (numSamples > 0
            && std::all_of(supply, supply + numSamples, [&](double s) { return s == supply[0]; }))
        {
            process(input, output, numSamples, supply[0]);
            return;
        }
        Circuit local = circuit;
        local.run(input, output, numSamples, [&local, supply](std::size_t n) { local.setSupply(supply[n]); });
        circuit = local;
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

    /** The plate transfer at supply 1, h(w), from the tables: -P tanh(a w) for w >= 0, with
        antiderivative -(P / a) ln cosh(a w), a = drive / P; N g(b (-w)) below, with
        antiderivative -(N / b) G(b (-w)), b = 0.85 drive / N, g the soft limiter. P and N
        are the positive and negative scales; a drive of 0 makes both 0. */
    struct PlateCurve
    {
        double antiderivative(double w) const noexcept
        {
            return w >= 0.0 ? positiveArea * saturating->antiderivativeAtPosition(positivePerPosition * w)
                            : negativeArea * cutOff->antiderivativeAtPosition(negativePerPosition * -w);
        }

        double value(double w) const noexcept
        {
            return w >= 0.0 ? -positiveScale * saturating->valueOfMagnitude(positiveSlope * w)
                            : negativeScale * cutOff->valueOfMagnitude(negativeSlope * -w);
        }

        const AntiderivativeTable* saturating = &AntiderivativeTable::hyperbolicTangent();
        const AntiderivativeTable* cutOff = &AntiderivativeTable::softLimiter();
        double positiveScale = 1.0;
        double positiveSlope = 1.0;
        double positiveArea = -1.0;
        double negativeScale = 1.0;
        double negativeSlope = 1.0;
        double negativeArea = -1.0;
        double positivePerPosition = AntiderivativeTable::kNodesPerUnit; // the slopes, in table steps
        double negativePerPosition = AntiderivativeTable::kNodesPerUnit;
    };

    /** x, or 0 when it is not a finite number (three steps, no branch). */
    static double finiteOrZero(double x) noexcept
    {
        return std::abs(x) <= std::numeric_limits<double>::max() ? x : 0.0;
    }

    // The grid diode's Wright omega function: tabulated, or on the standard library's maths
    // omega4 itself (the reference the table is held to).
    using GridOmega = std::conditional_t<maths::exact, wdft::DirectOmega4, wdft::TabulatedOmega4>;

    /** Everything one sample touches: the values it needs and the signal state. */
    struct Circuit
    {
        /** The supply factor of the following samples. */
        void setSupply(double supply) noexcept
        {
            const double s = clampSupply(supply);
            if (s != biasPointSupply)
            {
                biasPointSupply = s;
                perSupply = 1.0 / s;
                biasPerSupply = bias * perSupply;
                boostPerSupply = boostMix * perSupply;
                biasPoint = s * plateCurve.value(biasPerSupply);
            }
        }

        double step(double x) noexcept { return plateStep(gridStep(x)); }

        /** The grid voltage for input x. */
        double gridStep(double x) noexcept
        {
            constexpr double maxSourceVolts = 24.0;
            const double volts
                = std::min(std::max(inputGain * finiteOrZero(x), -maxSourceVolts), maxSourceVolts);
            return gridCircuit.step(volts);
        }

        /** The stage's output for the grid voltage of the next sample. */
        double plateStep(double grid) noexcept
        {
            // The transfer scales with the supply s, f(u) = s h(u / s): h is anti-aliased on
            // the normalised drive w = u / s and the supply applied after it.
            const double boost = boostHighPass.process(grid);
            const double w = (biasPerSupply + grid * perSupply) + boost * boostPerSupply;
            const double plate = plateAntialiasing.next(w, plateCurve, biasPointSupply);
            return finiteOrZero(outputHighPass.process(plate - biasPoint));
        }

        /** The block: the grid runs `lead` samples ahead of the plate, through `output`;
            `beforePlate(n)` runs before the plate's sample n. Each half sees its samples in
            order, so the result is that of step() sample by sample. */
        template <typename BeforePlate>
        void run(const double* input, double* output, std::size_t numSamples,
                 BeforePlate&& beforePlate) noexcept
        {
            constexpr std::size_t lead = 4;
            const std::size_t ahead = std::min(lead, numSamples);
            for (std::size_t n = 0; n < ahead; ++n)
                output[n] = gridStep(input[n]);
            for (std::size_t n = ahead; n < numSamples; ++n)
            {
                output[n] = gridStep(input[n]);
                beforePlate(n - ahead);
                output[n - ahead] = plateStep(output[n - ahead]);
            }
            for (std::size_t n = numSamples - ahead; n < numSamples; ++n)
            {
                beforePlate(n);
                output[n] = plateStep(output[n]);
            }
        }

        double inputGain = 0.0;
        double bias = 0.0;
        double boostMix = 0.0;
        TriodeGridCircuit<GridOmega> gridCircuit;
        WdfHighPass boostHighPass;
        WdfHighPass outputHighPass;
        PlateCurve plateCurve;

        // For the supply they were computed at (none yet: below every supply): 1 / supply,
        // the bias and the boost's share over it, and the transfer's output at the bias.
        double biasPointSupply = 0.0;
        double perSupply = 1.0;
        double biasPerSupply = 0.0;
        double boostPerSupply = 0.0;
        double biasPoint = 0.0;
        FirstOrderAntialiasing plateAntialiasing;
    };

    static constexpr double diodeSaturationCurrent = 1.0e-9; // amperes
    static constexpr double diodeThermalVoltage = 0.11; // volts

    TriodeStageParams params;
    double sampleRate = 48000.0;
    Circuit circuit;
};
} // namespace amp_dsp::wdf
