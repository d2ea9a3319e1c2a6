#pragma once

#include "dsp/core/FastMath.h"
#include "dsp/core/LaneFields.h"
#include "dsp/wdf/TriodeCurve.h"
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
    double gridDiodeSaturationCurrent = 1.0e-9; ///< grid-conduction diode's Is, amperes
    double gridDiodeThermalVoltage = 0.11; ///< grid-conduction diode's Vt, volts
    double lowestSupply = 0.55; ///< supply factor below which the transfer's limits stop falling
    double highestSupply = 1.15; ///< supply factor above which they stop rising
};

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

    /** Takes a state within `threshold` of where silence leaves the stage at its present
        supply factor (the grid circuit as a reset leaves it, the high-passes clear, the
        plate's last drive the bias point's) as that; true when it is there, where silence
        keeps it to the bit. */
    bool settle(double threshold) noexcept;

    /** One sample. `x` is the input (not a number counts as 0); `supply` is the supply
        factor, 1 at nominal, limited to the record's supply range, scaling both limits of
        the transfer. */
    double process(double x, double supply) noexcept
    {
        double y = 0.0;
        process(&x, &y, 1, supply);
        return y;
    }

    /** `numSamples` samples from `input` to `output` (which may be the same), as process()
        one by one, at one supply factor. A block keeps the stage's state in registers
        (sample by sample it goes through memory, on the recursion's path), and works the
        grid a few samples ahead of the plate, so that the plate's work on one sample
        overlaps the grid's on the next ones rather than waiting for it. */
    void process(const double* input, double* output, std::size_t numSamples, double supply) noexcept;

    /** The same with a supply factor per sample. */
    void process(const double* input, double* output, std::size_t numSamples, const double* supply) noexcept;

    /** Two stages (two channels, or two stages of one), each from its own input to its own
        output (either may be the same), at one supply factor for both, worked side by side
        as the two lanes of one computation: the same numbers as one after the other, for
        much less than the time of two. */
    static void process(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                        const double* secondInput, double* firstOutput, double* secondOutput,
                        std::size_t numSamples, double supply) noexcept;

    /** The same with a supply factor per sample, the same for both. */
    static void process(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                        const double* secondInput, double* firstOutput, double* secondOutput,
                        std::size_t numSamples, const double* supply) noexcept;

    /** What one supply factor brings to the stage (the factor limited, its reciprocal, the
        bias and the boost's share over it, the transfer's output at the bias), worked out
        ahead of a block by supplyPointsFor(). */
    struct SupplyPoint;

    /** Each sample's supply point for the factors `supply` (numSamples of them), as the
        stage would work them out on its way through a block; with `every` above 1, worked out
        exactly every that many samples (and at the last) and straight between, for a supply
        that moves smoothly (the tremolo's, some microseconds apart). Those of the `count`
        samples from `from` go into `points`: the same numbers as for the whole run at once. */
    void supplyPointsFor(const double* supply, std::size_t numSamples, std::size_t from, std::size_t count,
                         SupplyPoint* points, std::size_t every = 1) noexcept;

    /** `numSamples` samples at the supply points given for each (supplyPointsFor()). */
    void process(const double* input, double* output, std::size_t numSamples,
                 const SupplyPoint* points) noexcept;

    /** Two stages side by side, each at its own supply points, or at its last supply factor
        where they are null (for two stages of one circuit, whose second alone the tremolo
        moves). The same numbers as each one on its own. */
    static void process(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                        const double* secondInput, double* firstOutput, double* secondOutput,
                        std::size_t numSamples, const SupplyPoint* firstPoints,
                        const SupplyPoint* secondPoints) noexcept;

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
        const double limit = s * p.negativeScale;
        const double r = TriodeCurve::cutOffSlope * p.drive * (-u) / limit;
        return limit * TriodeCurve::softLimiter(r);
    }

    /** `supply` limited to the record's [lowestSupply, highestSupply]; a value that is not a
        number gives the lowest. */
    double clampSupply(double supply) const noexcept
    {
        if (supply > params.highestSupply)
            return params.highestSupply;
        return supply >= params.lowestSupply ? supply : params.lowestSupply;
    }

private:
    void applyParams() noexcept;

    /** The plate transfer at supply 1, h(w), from the tables: -P tanh(a w) for w >= 0, with
        antiderivative -(P / a) ln cosh(a w), a = drive / P; N g(b (-w)) below, with
        antiderivative -(N / b) G(b (-w)), b = 0.85 drive / N, g the soft limiter. P and N
        are the positive and negative scales; a drive of 0 makes both 0. `V` is a double, or
        two for two stages side by side (see lanes). This part gives the antiderivative,
        which each sample looks up. */
    template <typename V> struct PlateCurve
    {
        V antiderivative(V w) const noexcept
        {
            // Below zero the position is the negative side's slope times -w: its factor is
            // kept negated, so that one multiply serves both sides.
            const auto negative = w < 0.0;
            const V position = w * lanes::select(negative, negativePerPosition, positivePerPosition);
            return lanes::select(negative, negativeArea, positiveArea)
                * antiderivatives->atPosition(negative, position);
        }

        const AntiderivativePair* antiderivatives = &TriodeCurve::antiderivatives();
        V positiveArea = lanes::broadcast<V>(-1.0);
        V negativeArea = lanes::broadcast<V>(-1.0);
        V positivePerPosition
            = lanes::broadcast<V>(AntiderivativeTable::kNodesPerUnit); // the slopes, in table steps
        V negativePerPosition = lanes::broadcast<V>(-AntiderivativeTable::kNodesPerUnit); // negated

        template <typename F, typename... S> static void forEachField(F&& f, S&... s)
        {
            f(lanes::constant, s.antiderivatives...);
            f(lanes::constant, s.positiveArea...);
            f(lanes::constant, s.negativeArea...);
            f(lanes::constant, s.positivePerPosition...);
            f(lanes::constant, s.negativePerPosition...);
        }
    };

    /** The same transfer's value h(w), which only the samples where the drive barely moves
        and the bias point need: the slope of the antiderivative's own table entry, for one
        lane or two side by side. */
    template <typename V> struct PlateValues
    {
        V value(V w) const noexcept
        {
            const auto negative = w < 0.0;
            const V perPosition = lanes::select(negative, negativePerPosition, positivePerPosition);
            return lanes::select(negative, negativeSlopeScale, positiveSlopeScale)
                * antiderivatives->slopeAtPosition(negative, w * perPosition);
        }

        const AntiderivativePair* antiderivatives = &TriodeCurve::antiderivatives();
        V positiveSlopeScale = lanes::broadcast<V>(-1.0); // the area times the position's slope
        V negativeSlopeScale = lanes::broadcast<V>(-1.0);
        V positivePerPosition = lanes::broadcast<V>(AntiderivativeTable::kNodesPerUnit);
        V negativePerPosition = lanes::broadcast<V>(-AntiderivativeTable::kNodesPerUnit);

        template <typename F, typename... S> static void forEachField(F&& f, S&... s)
        {
            f(lanes::constant, s.antiderivatives...);
            f(lanes::constant, s.positiveSlopeScale...);
            f(lanes::constant, s.negativeSlopeScale...);
            f(lanes::constant, s.positivePerPosition...);
            f(lanes::constant, s.negativePerPosition...);
        }
    };

    /** What follows the supply factor s (already limited): s itself, 1 / s, the bias and the
        boost's share over it, and the transfer's output at the bias. */
    template <typename V> struct SupplyTerms
    {
        V supply {}; // none yet: below every supply
        V perSupply = lanes::broadcast<V>(1.0);
        V biasPerSupply {};
        V boostPerSupply {};
        V biasPoint {};

        template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
        {
            f(lanes::constant, s.supply...);
            f(lanes::constant, s.perSupply...);
            f(lanes::constant, s.biasPerSupply...);
            f(lanes::constant, s.boostPerSupply...);
            f(lanes::constant, s.biasPoint...);
        }
    };

public:
    struct SupplyPoint : SupplyTerms<double>
    {
    };

private:
    // The grid diode's Wright omega function: tabulated, or on the standard library's maths
    // omega4 itself (the reference the table is held to).
    using GridOmega = std::conditional_t<maths::exact, wdft::DirectOmega4, wdft::TabulatedOmega4>;

    /** Everything one sample touches, constants and state, for one stage or two side by
        side: a block works on a copy of it in registers. Its field list is the one that
        packing two stages, unpacking them, the state copy and the reset go through. */
    template <typename V> struct Kernel
    {
        /** x, or 0 where it is not a finite number (three steps, no branch). */
        static V finiteOrZero(V x) noexcept
        {
            return lanes::select(lanes::abs(x) <= std::numeric_limits<double>::max(), x, V {});
        }

        /** The grid voltage for input x. */
        [[gnu::always_inline]] V gridStep(V x) noexcept
        {
            constexpr double maxSourceVolts = 24.0;
            return grid.step(lanes::clamp(inputGain * finiteOrZero(x), -maxSourceVolts, maxSourceVolts));
        }

        /** The transfer's normalised drive w = u / s for the grid voltage: the transfer scales
            with the supply s, f(u) = s h(u / s), so h is anti-aliased on w and the supply
            applied after it. */
        [[gnu::always_inline]] V drive(V gridVolts, const SupplyTerms<V>& t) noexcept
        {
            const V boosted = boost.toResistor(gridVolts);
            return (t.biasPerSupply + gridVolts * t.perSupply) + boosted * t.boostPerSupply;
        }

        /** The stage's output for the grid voltage of the next sample: the plate transfer
            anti-aliased to first order (the mean of the curve over the path from the previous
            drive, (F(w) - F(w0)) / (w - w0), the step's reciprocal taken beside the table's
            lookup; where the two drives nearly agree, the mean of the curve's values at the two,
            each from its antiderivative's table entry), the
            bias point removed and the output high-pass. */
        [[gnu::always_inline]] V plateStep(V gridVolts, const SupplyTerms<V>& t,
                                           const PlateValues<V>& values) noexcept
        {
            // (The antiderivative's table is smooth to its second derivative, so that the
            // difference quotient keeps its digits down to steps this small.)
            constexpr double closest = 1.0e-8;
            const V w = drive(gridVolts, t);
            const V step = w - plateInput;
            const V supplyPerStep = t.supply / step; // not used where the step is too small
            const V antiderivative = plate.antiderivative(w);
            const auto apart = lanes::abs(step) > closest;
            V y = (antiderivative - plateAntiderivative) * supplyPerStep;
            if (!lanes::all(apart))
            {
                // (The curve's value at the previous drive is kept from its own close step,
                // where there was one: a run of close steps looks one value up a sample.)
                const Close close
                    = closeMean(values, w, plateInput, t.supply, plateValue, plateValueDrive == plateInput);
                y = lanes::select(apart, y, close.mean);
                plateValue = close.value;
                plateValueDrive = w;
            }
            plateInput = w;
            plateAntiderivative = antiderivative;
            return finiteOrZero(output.toResistor(y - t.biasPoint));
        }

        /** The supply times the mean of the curve's values at w and at the previous drive, and
            the value at w. */
        struct Close
        {
            V mean, value;
        };

        /** Close for the previous drive, whose value is `previousValue` where `kept`. Off the
            loop's usual path. */
        template <typename Mask>
        [[gnu::noinline]] static Close closeMean(const PlateValues<V>& values, V w, V previous, V supply,
                                                 V previousValue, Mask kept) noexcept
        {
            const V now = values.value(w);
            const V before = lanes::all(kept) ? previousValue
                                              : lanes::select(kept, previousValue, values.value(previous));
            return { supply * (0.5 * (now + before)), now };
        }

        /** plateStep() for the first sample since a reset: the curve's own value. */
        V firstPlateStep(V gridVolts, const SupplyTerms<V>& t, const PlateValues<V>& values) noexcept
        {
            const V w = drive(gridVolts, t);
            plateValue = values.value(w);
            plateValueDrive = w;
            const V y = t.supply * plateValue;
            plateInput = w;
            plateAntiderivative = plate.antiderivative(w);
            return finiteOrZero(output.toResistor(y - t.biasPoint));
        }

        V inputGain {};
        TriodeGridCircuit<GridOmega, V> grid;
        RcSection<V> boost, output;
        PlateCurve<V> plate;
        // The plate's anti-aliasing: its last input and the transfer's antiderivative there.
        V plateInput {};
        V plateAntiderivative {};
        V plateValue {}; // the curve's value at plateValueDrive, from the last close step
        V plateValueDrive {};

        template <typename F, typename... S> static void forEachField(F&& f, S&... s)
        {
            f(lanes::constant, s.inputGain...);
            f(lanes::parts, s.grid...);
            f(lanes::parts, s.boost...);
            f(lanes::parts, s.output...);
            f(lanes::parts, s.plate...);
            f(lanes::state, s.plateInput...);
            f(lanes::state, s.plateAntiderivative...);
            f(lanes::state, s.plateValue...);
            f(lanes::state, s.plateValueDrive...);
        }
    };

    /** Two one-stage values (a kernel, the plate's values, the supply's terms) side by side. */
    template <template <typename> class T>
    static T<lanes::Double2> pairOf(const T<double>& first, const T<double>& second) noexcept
    {
        T<lanes::Double2> both;
        lanes::pack(both, first, second);
        return both;
    }

    /** The supply factor of the following samples. */
    void setSupply(double supply) noexcept;

    /** Sample-by-sample processing of a block, for one stage or two side by side. */
    template <typename W, typename Load, typename Store, typename TermsAt>
    static void run(Kernel<W>& k, const PlateValues<W>& values, bool& hasPrevious, std::size_t numSamples,
                    Load&& load, Store&& store, TermsAt&& termsAt) noexcept;

    /** run() for two stages side by side (both past their first sample, or neither). */
    template <typename TermsAt>
    static void runPair(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                        const double* secondInput, double* firstOutput, double* secondOutput,
                        std::size_t numSamples, TermsAt&& termsAt) noexcept;

    TriodeStageParams params;
    double sampleRate = 48000.0;

    double bias = 0.0;
    double boostMix = 0.0;
    PlateValues<double> plateValues;
    SupplyTerms<double> supplyTerms;
    Kernel<double> one;

    // None after a reset: the next sample takes the transfer's own value.
    bool hasPlateInput = false;
};
} // namespace amp_dsp::wdf
