#include "dsp/wdf/WdfTriodeStage.h"

#include "dsp/core/StageRate.h"

#include <algorithm>
#include <limits>

namespace amp_dsp::wdf
{
namespace
{
constexpr double couplingHighPassOhms = 100.0e3;

constexpr double atLeast(double value, double floor) noexcept
{
    return value >= floor ? value : floor;
}
} // namespace

/** Everything one sample touches: the stage's constants and its signal state. */
template <typename V> struct WdfTriodeStage::Kernel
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
        lookup; where the two drives nearly agree, the mean of the curve's two values), the
        bias point removed and the output high-pass. */
    [[gnu::always_inline]] V plateStep(V gridVolts, const SupplyTerms<V>& t,
                                       const PlateValues<V>& values) noexcept
    {
        constexpr double closest = 1.0e-5;
        const V w = drive(gridVolts, t);
        const V step = w - plateInput;
        const V supplyPerStep = t.supply / step; // not used where the step is too small
        const V antiderivative = plate.antiderivative(w);
        const auto apart = lanes::abs(step) > closest;
        V y = (antiderivative - plateAntiderivative) * supplyPerStep;
        if (!lanes::all(apart))
            y = lanes::select(apart, y, closeMean(values, w, plateInput, t.supply));
        plateInput = w;
        plateAntiderivative = antiderivative;
        return finiteOrZero(output.toResistor(y - t.biasPoint));
    }

    /** The supply times the mean of the curve's values at w and at the previous drive. Off
        the loop's usual path. */
    [[gnu::noinline]] static V closeMean(const PlateValues<V>& values, V w, V previous, V supply) noexcept
    {
        return supply * (0.5 * (values.value(w) + values.value(previous)));
    }

    /** plateStep() for the first sample since a reset: the curve's own value. */
    V firstPlateStep(V gridVolts, const SupplyTerms<V>& t, const PlateValues<V>& values) noexcept
    {
        const V w = drive(gridVolts, t);
        const V y = t.supply * values.value(w);
        plateInput = w;
        plateAntiderivative = plate.antiderivative(w);
        return finiteOrZero(output.toResistor(y - t.biasPoint));
    }

    V inputGain {};
    TriodeGridCircuit<GridOmega, V> grid;
    RcSection<V> boost, output;
    PlateCurve<V> plate;
    V plateInput {};
    V plateAntiderivative {};
};

template <typename V, typename Load, typename Store, typename TermsAt>
void WdfTriodeStage::run(Kernel<V>& k, const PlateValues<V>& values, bool& hasPrevious,
                         std::size_t numSamples, Load&& load, Store&& store, TermsAt&& termsAt) noexcept
{
    // The grid runs `lead` samples ahead of the plate. Each half sees its samples in order,
    // so the result is that of one sample after the other.
    constexpr std::size_t lead = 4;
    if (numSamples == 0)
        return;
    V grids[lead];
    const std::size_t ahead = std::min(lead, numSamples);
    for (std::size_t n = 0; n < ahead; ++n)
        grids[n] = k.gridStep(load(n));

    std::size_t m = 0;
    if (!hasPrevious)
    {
        store(0, k.firstPlateStep(grids[0], termsAt(0), values));
        hasPrevious = true;
        if (lead < numSamples)
            grids[0] = k.gridStep(load(lead));
        m = 1;
    }
    for (; m + lead < numSamples; ++m)
    {
        const V gridVolts = grids[m % lead];
        grids[m % lead] = k.gridStep(load(m + lead));
        store(m, k.plateStep(gridVolts, termsAt(m), values));
    }
    for (; m < numSamples; ++m)
        store(m, k.plateStep(grids[m % lead], termsAt(m), values));
}

WdfTriodeStage::Kernel<double> WdfTriodeStage::kernel() const noexcept
{
    Kernel<double> k;
    k.inputGain = inputGain;
    k.grid = gridCircuit;
    k.boost = boostHighPass.section();
    k.output = outputHighPass.section();
    k.plate = plateCurve;
    k.plateInput = plateInput;
    k.plateAntiderivative = plateAntiderivative;
    return k;
}

void WdfTriodeStage::storeState(const Kernel<double>& k) noexcept
{
    gridCircuit.copyStateFrom(k.grid);
    boostHighPass.section().stored = k.boost.stored;
    outputHighPass.section().stored = k.output.stored;
    plateInput = k.plateInput;
    plateAntiderivative = k.plateAntiderivative;
}

WdfTriodeStage::Kernel<lanes::Double2> WdfTriodeStage::pairOf(const WdfTriodeStage& first,
                                                              const WdfTriodeStage& second) noexcept
{
    using lanes::pair;
    Kernel<lanes::Double2> k;
    k.inputGain = pair(first.inputGain, second.inputGain);
    k.grid = TriodeGridCircuit<GridOmega>::pairOf(first.gridCircuit, second.gridCircuit);
    k.boost = wdf::pairOf(first.boostHighPass.section(), second.boostHighPass.section());
    k.output = wdf::pairOf(first.outputHighPass.section(), second.outputHighPass.section());
    const auto& a = first.plateCurve;
    const auto& b = second.plateCurve;
    auto& p = k.plate;
    p.positiveArea = pair(a.positiveArea, b.positiveArea);
    p.negativeArea = pair(a.negativeArea, b.negativeArea);
    p.positivePerPosition = pair(a.positivePerPosition, b.positivePerPosition);
    p.negativePerPosition = pair(a.negativePerPosition, b.negativePerPosition);
    k.plateInput = pair(first.plateInput, second.plateInput);
    k.plateAntiderivative = pair(first.plateAntiderivative, second.plateAntiderivative);
    return k;
}

WdfTriodeStage::PlateValues<lanes::Double2> WdfTriodeStage::pairOf(const PlateValues<double>& first,
                                                                   const PlateValues<double>& second) noexcept
{
    using lanes::pair;
    PlateValues<lanes::Double2> v;
    v.positiveScale = pair(first.positiveScale, second.positiveScale);
    v.positiveSlope = pair(first.positiveSlope, second.positiveSlope);
    v.negativeScale = pair(first.negativeScale, second.negativeScale);
    v.negativeSlope = pair(first.negativeSlope, second.negativeSlope);
    return v;
}

WdfTriodeStage::SupplyTerms<lanes::Double2> WdfTriodeStage::pairOf(const SupplyTerms<double>& first,
                                                                   const SupplyTerms<double>& second) noexcept
{
    using lanes::pair;
    return { pair(first.supply, second.supply), pair(first.perSupply, second.perSupply),
             pair(first.biasPerSupply, second.biasPerSupply),
             pair(first.boostPerSupply, second.boostPerSupply), pair(first.biasPoint, second.biasPoint) };
}

void WdfTriodeStage::storeLanes(const Kernel<lanes::Double2>& k, WdfTriodeStage& first,
                                WdfTriodeStage& second) noexcept
{
    k.grid.storeLanes(first.gridCircuit, second.gridCircuit);
    wdf::storeLanes(k.boost, first.boostHighPass.section(), second.boostHighPass.section());
    wdf::storeLanes(k.output, first.outputHighPass.section(), second.outputHighPass.section());
    first.plateInput = k.plateInput[0];
    second.plateInput = k.plateInput[1];
    first.plateAntiderivative = k.plateAntiderivative[0];
    second.plateAntiderivative = k.plateAntiderivative[1];
}

void WdfTriodeStage::setSupply(double supply) noexcept
{
    const double s = clampSupply(supply);
    if (s == supplyTerms.supply)
        return;
    auto& t = supplyTerms;
    t.supply = s;
    t.perSupply = 1.0 / s;
    t.biasPerSupply = bias * t.perSupply;
    t.boostPerSupply = boostMix * t.perSupply;
    t.biasPoint = s * plateValues.value(t.biasPerSupply);
}

void WdfTriodeStage::process(const double* input, double* output, std::size_t numSamples,
                             double supply) noexcept
{
    setSupply(supply);
    Kernel<double> k = kernel();
    const SupplyTerms<double> t = supplyTerms;
    run(
        k, plateValues, hasPlateInput, numSamples, [input](std::size_t n) { return input[n]; },
        [output](std::size_t n, double y) { output[n] = y; },
        [&t](std::size_t) -> const SupplyTerms<double>& { return t; });
    storeState(k);
}

void WdfTriodeStage::process(const double* input, double* output, std::size_t numSamples,
                             const double* supply) noexcept
{
    if (numSamples > 0 && std::all_of(supply, supply + numSamples, [&](double s) { return s == supply[0]; }))
    {
        process(input, output, numSamples, supply[0]);
        return;
    }
    Kernel<double> k = kernel();
    run(
        k, plateValues, hasPlateInput, numSamples, [input](std::size_t n) { return input[n]; },
        [output](std::size_t n, double y) { output[n] = y; },
        [this, supply](std::size_t n) -> const SupplyTerms<double>&
        {
            setSupply(supply[n]);
            return supplyTerms;
        });
    storeState(k);
}

template <typename TermsAt>
void WdfTriodeStage::runPair(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                             const double* secondInput, double* firstOutput, double* secondOutput,
                             std::size_t numSamples, TermsAt&& termsAt) noexcept
{
    auto k = pairOf(first, second);
    const auto values = pairOf(first.plateValues, second.plateValues);
    bool hasPrevious = first.hasPlateInput;
    run(
        k, values, hasPrevious, numSamples,
        [firstInput, secondInput](std::size_t n) { return lanes::pair(firstInput[n], secondInput[n]); },
        [firstOutput, secondOutput](std::size_t n, lanes::Double2 y)
        {
            firstOutput[n] = y[0];
            secondOutput[n] = y[1];
        },
        termsAt);
    storeLanes(k, first, second);
    first.hasPlateInput = second.hasPlateInput = hasPrevious;
}

void WdfTriodeStage::process(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                             const double* secondInput, double* firstOutput, double* secondOutput,
                             std::size_t numSamples, double supply) noexcept
{
    // The first sample after a reset is taken apart from the others; two stages that are
    // not both past it run one after the other.
    if (first.hasPlateInput != second.hasPlateInput)
    {
        first.process(firstInput, firstOutput, numSamples, supply);
        second.process(secondInput, secondOutput, numSamples, supply);
        return;
    }
    first.setSupply(supply);
    second.setSupply(supply);
    const SupplyTerms<lanes::Double2> t = pairOf(first.supplyTerms, second.supplyTerms);
    runPair(first, second, firstInput, secondInput, firstOutput, secondOutput, numSamples,
            [&t](std::size_t) -> const SupplyTerms<lanes::Double2>& { return t; });
}

void WdfTriodeStage::process(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                             const double* secondInput, double* firstOutput, double* secondOutput,
                             std::size_t numSamples, const double* supply) noexcept
{
    if (numSamples > 0 && std::all_of(supply, supply + numSamples, [&](double s) { return s == supply[0]; }))
    {
        process(first, second, firstInput, secondInput, firstOutput, secondOutput, numSamples, supply[0]);
        return;
    }
    if (first.hasPlateInput != second.hasPlateInput)
    {
        first.process(firstInput, firstOutput, numSamples, supply);
        second.process(secondInput, secondOutput, numSamples, supply);
        return;
    }
    SupplyTerms<lanes::Double2> t;
    runPair(first, second, firstInput, secondInput, firstOutput, secondOutput, numSamples,
            [&](std::size_t n) -> const SupplyTerms<lanes::Double2>&
            {
                first.setSupply(supply[n]);
                second.setSupply(supply[n]);
                t = pairOf(first.supplyTerms, second.supplyTerms);
                return t;
            });
}

WdfTriodeStage::WdfTriodeStage() noexcept
{
    applyParams();
}

void WdfTriodeStage::setParams(const TriodeStageParams& newParams) noexcept
{
    params = newParams;
    applyParams();
}

void WdfTriodeStage::applyParams() noexcept
{
    constexpr double minInputOhms = 1000.0;
    constexpr double minCouplingFarads = 1.0e-10;
    constexpr double minGridLeakOhms = 47000.0;
    constexpr double minGridFarads = 1.0e-11;

    gridCircuit.set({ atLeast(params.inputResistance, minInputOhms),
                      atLeast(params.couplingCap, minCouplingFarads),
                      atLeast(params.gridLeak, minGridLeakOhms), atLeast(params.gridCap, minGridFarads),
                      params.gridDiodeSaturationCurrent, params.gridDiodeThermalVoltage },
                    sampleRate);
    outputHighPass.setCutoff(params.outputHpfHz, couplingHighPassOhms);
    boostHighPass.setCutoff(params.boostHpfHz, couplingHighPassOhms);
    inputGain = params.inputGain;
    bias = params.bias;
    boostMix = params.boostMix;

    auto& values = plateValues;
    values.positiveScale = params.positiveScale;
    values.positiveSlope = params.drive / params.positiveScale;
    values.negativeScale = params.negativeScale;
    values.negativeSlope = TriodeCurve::cutOffSlope * params.drive / params.negativeScale;
    auto& plate = plateCurve;
    plate.positiveArea = values.positiveSlope != 0.0 ? -params.positiveScale / values.positiveSlope : 0.0;
    plate.negativeArea = values.negativeSlope != 0.0 ? -params.negativeScale / values.negativeSlope : 0.0;
    plate.positivePerPosition = values.positiveSlope * AntiderivativeTable::kNodesPerUnit;
    plate.negativePerPosition = -(values.negativeSlope * AntiderivativeTable::kNodesPerUnit);
    // The bias, drive or scales may have changed: the bias point follows.
    const double supply = supplyTerms.supply;
    supplyTerms.supply = 0.0;
    setSupply(supply);
}

void WdfTriodeStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    boostHighPass.prepare(sampleRate);
    outputHighPass.prepare(sampleRate);
    applyParams();
    reset();
}

void WdfTriodeStage::copyStateFrom(const WdfTriodeStage& other) noexcept
{
    // With the same record and rate, its values are these ones.
    gridCircuit.copyStateFrom(other.gridCircuit);
    boostHighPass.copyStateFrom(other.boostHighPass);
    outputHighPass.copyStateFrom(other.outputHighPass);
    supplyTerms = other.supplyTerms;
    plateInput = other.plateInput;
    plateAntiderivative = other.plateAntiderivative;
    hasPlateInput = other.hasPlateInput;
}

void WdfTriodeStage::reset() noexcept
{
    gridCircuit.reset();
    boostHighPass.reset();
    outputHighPass.reset();
    hasPlateInput = false;
}
} // namespace amp_dsp::wdf
