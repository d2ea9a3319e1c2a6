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
    // The block runs on a local copy of the kernel, kept in registers, and puts it back.
    Kernel<double> k = one;
    const SupplyTerms<double> t = supplyTerms;
    run(
        k, plateValues, hasPlateInput, numSamples, [input](std::size_t n) { return input[n]; },
        [output](std::size_t n, double y) { output[n] = y; },
        [&t](std::size_t) -> const SupplyTerms<double>& { return t; });
    one = k;
}

void WdfTriodeStage::process(const double* input, double* output, std::size_t numSamples,
                             const double* supply) noexcept
{
    if (numSamples > 0 && std::all_of(supply, supply + numSamples, [&](double s) { return s == supply[0]; }))
    {
        process(input, output, numSamples, supply[0]);
        return;
    }
    Kernel<double> k = one;
    run(
        k, plateValues, hasPlateInput, numSamples, [input](std::size_t n) { return input[n]; },
        [output](std::size_t n, double y) { output[n] = y; },
        [this, supply](std::size_t n) -> const SupplyTerms<double>&
        {
            setSupply(supply[n]);
            return supplyTerms;
        });
    one = k;
}

template <typename TermsAt>
void WdfTriodeStage::runPair(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                             const double* secondInput, double* firstOutput, double* secondOutput,
                             std::size_t numSamples, TermsAt&& termsAt) noexcept
{
    auto k = pairOf<Kernel>(first.one, second.one);
    const auto values = pairOf<PlateValues>(first.plateValues, second.plateValues);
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
    lanes::unpack(k, first.one, second.one);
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
    const SupplyTerms<lanes::Double2> t = pairOf<SupplyTerms>(first.supplyTerms, second.supplyTerms);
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
                t = pairOf<SupplyTerms>(first.supplyTerms, second.supplyTerms);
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

    one.grid.set({ atLeast(params.inputResistance, minInputOhms),
                   atLeast(params.couplingCap, minCouplingFarads), atLeast(params.gridLeak, minGridLeakOhms),
                   atLeast(params.gridCap, minGridFarads), params.gridDiodeSaturationCurrent,
                   params.gridDiodeThermalVoltage },
                 sampleRate);
    // New corners, the sections' states kept.
    const auto corner = [this](RcSection<double>& section, double hz)
    {
        RcSection<double> updated = WdfHighPass::sectionFor(hz, couplingHighPassOhms, sampleRate);
        lanes::copyState(updated, section);
        section = updated;
    };
    corner(one.output, params.outputHpfHz);
    corner(one.boost, params.boostHpfHz);
    one.inputGain = params.inputGain;
    bias = params.bias;
    boostMix = params.boostMix;

    auto& values = plateValues;
    values.positiveScale = params.positiveScale;
    values.positiveSlope = params.drive / params.positiveScale;
    values.negativeScale = params.negativeScale;
    values.negativeSlope = TriodeCurve::cutOffSlope * params.drive / params.negativeScale;
    auto& plate = one.plate;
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
    applyParams();
    reset();
}

void WdfTriodeStage::copyStateFrom(const WdfTriodeStage& other) noexcept
{
    // With the same record and rate, its constants are these ones.
    lanes::copyState(one, other.one);
    supplyTerms = other.supplyTerms;
    hasPlateInput = other.hasPlateInput;
}

void WdfTriodeStage::reset() noexcept
{
    // Every state value cleared, the grid's capacitors as the grid circuit clears them.
    lanes::clearState(one);
    one.grid.reset();
    hasPlateInput = false;
}
} // namespace amp_dsp::wdf
