/*
 * Turns blocks of input into output in two steps per sample: a grid step that sees only the input,
 * then a plate step that also needs terms derived from the supply. The process() overloads differ
 * in where those terms come from (one supply, one per sample, or points made beforehand by
 * supplyPointsFor()) and in whether one stage or two run as lanes, but they all lead to the same
 * run() loop. Signal state lives in the kernel `one`, with `hasPlateInput` and `supplyTerms`
 * beside it. prepare() sets the rate, derives the constants and clears the signal state, so it
 * comes before the first block.
 */
#include "dsp/wdf/WdfTriodeStage.h"

#include "dsp/core/StageRate.h"

#include <algorithm>
#include <limits>

namespace amp_dsp::wdf
{
namespace
{
// Shared by the output and boost high-passes; what sets them apart is the corner in hertz passed
// along with it.
constexpr double couplingHighPassOhms = 100.0e3;

// The order of the comparison matters for a value that is not a number: it fails `>=` and yields
// the floor, where std::max(value, floor) would hand it through.
constexpr double atLeast(double value, double floor) noexcept
{
    return value >= floor ? value : floor;
}
} // namespace

// `termsAt` is called once per sample, in rising order and just before that sample's plate step.
// Callers rely on this, since some of their `termsAt` functions move the stage's supply as they
// go. `load` runs up to four samples ahead of `store`, so output may overwrite input in place:
// sample m is stored only after sample m + 4 has been read, or the input has run out.
template <typename V, typename Load, typename Store, typename TermsAt>
void WdfTriodeStage::run(Kernel<V>& k, const PlateValues<V>& values, bool& hasPrevious,
                         std::size_t numSamples, Load&& load, Store&& store, TermsAt&& termsAt) noexcept
{
    // The grid runs `lead` samples ahead of the plate. Each half sees its samples in order,
    // so the result is that of one sample after the other.
    constexpr std::size_t lead = 4;
    // Leaving here keeps `hasPrevious` as it was, so an empty block after a reset does not use up
    // the special first step.
    if (numSamples == 0)
        return;
    V grids[lead];
    // A block shorter than the lead fills only the slots it has samples for; the main loop is then
    // skipped and the last loop does the work.
    const std::size_t ahead = std::min(lead, numSamples);
    for (std::size_t n = 0; n < ahead; ++n)
        grids[n] = k.gridStep(load(n));

    std::size_t m = 0;
    // After a reset there is no earlier plate input to step from, so sample 0 takes its own path.
    // Its slot must still be refilled with sample 4 here, because the main loop then starts at 1
    // and would never load it.
    if (!hasPrevious)
    {
        store(0, k.firstPlateStep(grids[0], termsAt(0), values));
        hasPrevious = true;
        if (lead < numSamples)
            grids[0] = k.gridStep(load(lead));
        m = 1;
    }
    // `grids` is a ring: slot m % 4 is read for sample m and at once refilled for sample m + 4.
    // With 6 samples, m = 0 and 1 load samples 4 and 5 into slots 0 and 1, and the last loop then
    // reads slots 2, 3, 0, 1 for samples 2 to 5.
    for (; m + lead < numSamples; ++m)
    {
        const V gridVolts = grids[m % lead];
        grids[m % lead] = k.gridStep(load(m + lead));
        store(m, k.plateStep(gridVolts, termsAt(m), values));
    }
    for (; m < numSamples; ++m)
        store(m, k.plateStep(grids[m % lead], termsAt(m), values));
}

// Brings every supply-dependent term in line with the clamped supply. An unchanged supply returns
// early, so whoever changes the bias, boost mix or plate constants must invalidate
// `supplyTerms.supply` first, as applyParams() does. The clamped supply must not be 0, as it is
// divided by.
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
    // The curve is read at the bias divided by the supply and the result scaled back up by it, so
    // the bias point moves with the supply even though the bias itself is fixed.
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
    // A supply that holds still over the block needs its terms only once. An array holding a value
    // that is not a number fails the comparison and takes the per-sample way, where the clamp
    // deals with it.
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
            // Returns a reference to the member itself, so after the block `supplyTerms` is left
            // at the last sample's supply without a further step.
            setSupply(supply[n]);
            return supplyTerms;
        });
    one = k;
}

// Packs both kernels and plate constants into lanes, runs them once and unpacks the state. Both
// stages must agree on `hasPlateInput`, since a single flag steers the loop for the two lanes; the
// callers check this first. Updating `supplyTerms` is left to the caller.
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
    // Each stage clamps to its own range and uses its own bias, so the two lanes may hold
    // different terms for the same supply.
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
    // Declared outside the function that fills it because run() receives a reference, which has to
    // outlive the call.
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

// Fills `points` for samples `from` to `from` + `count` - 1 of a run of `numSamples`. `supply` is
// indexed from the start of the run, `points` from the start of the part. Anchors depend on the
// whole run and not on the part, so a run worked in pieces gets the same points as in one go.
// Points carry the bias and plate constants of the moment, so they must be made again after
// setParams().
void WdfTriodeStage::supplyPointsFor(const double* supply, std::size_t numSamples, std::size_t from,
                                     std::size_t count, SupplyPoint* points, std::size_t every) noexcept
{
    // The inner minimum keeps the unsigned subtraction from wrapping when `from` lies past the
    // end; the count is then 0.
    count = std::min(count, numSamples - std::min(from, numSamples));
    if (count == 0)
        return;
    every = std::max<std::size_t>(every, 1);

    // The anchors of the whole run are every `every`-th sample and its last; those that bound
    // the part asked for are worked out, two at a time as two lanes: the same numbers as
    // setSupply() at each. (Those just outside the part are kept aside.)
    using lanes::Double2;
    const std::size_t last = from + count - 1;
    const auto anchor = [every, numSamples](std::size_t k) { return std::min(k * every, numSamples - 1); };
    // The division rounds up so that the last sample is an anchor too. For 10 samples and `every`
    // = 4 this gives (9 + 3) / 4 + 1 = 4 anchors, at 0, 4, 8 and 9.
    const std::size_t anchors = (numSamples - 1 + every - 1) / every + 1;
    const std::size_t firstAnchor = from / every;
    // Rounds up to the anchor at or after the part's last sample. In the same run, a part of
    // samples 5 to 7 takes anchors 1 and 2, at samples 4 and 8; both lie outside it and go to
    // `before` and `after`.
    const std::size_t lastAnchor = std::min((last + every - 1) / every, anchors - 1);
    SupplyPoint before {}, after {};
    const auto pointAt = [&](std::size_t n) -> SupplyPoint&
    { return n < from ? before : (n > last ? after : points[n - from]); };

    const auto values = pairOf<PlateValues>(plateValues, plateValues);
    const Double2 lowest = lanes::broadcast<Double2>(params.lowestSupply);
    const Double2 highest = lanes::broadcast<Double2>(params.highestSupply);
    for (std::size_t k = firstAnchor; k <= lastAnchor; k += 2)
    {
        // With an odd number of anchors the second lane repeats the last one, which merely writes
        // the same point twice.
        const std::size_t n0 = anchor(k), n1 = anchor(std::min(k + 1, lastAnchor));
        const Double2 raw { supply[n0], supply[n1] };
        // clampSupply(): above the highest, the highest; else at least the lowest (and the
        // lowest for not a number).
        const Double2 s = lanes::select(raw > highest, highest, lanes::select(raw >= lowest, raw, lowest));
        const Double2 perSupply = 1.0 / s;
        const Double2 biasPerSupply = bias * perSupply;
        const Double2 biasPoint = s * values.value(biasPerSupply);
        const Double2 boostPerSupply = boostMix * perSupply;
        for (int lane = 0; lane < 2; ++lane)
        {
            auto& p = pointAt(lane == 0 ? n0 : n1);
            p.supply = s[lane];
            p.perSupply = perSupply[lane];
            p.biasPerSupply = biasPerSupply[lane];
            p.boostPerSupply = boostPerSupply[lane];
            p.biasPoint = biasPoint[lane];
        }
    }

    // Between two anchors, the straight line between their points.
    for (std::size_t k = firstAnchor; every > 1 && k < lastAnchor; ++k)
    {
        const std::size_t start = anchor(k), end = anchor(k + 1);
        const SupplyPoint a = pointAt(start);
        const SupplyPoint b = pointAt(end);
        // Never a division by 0: neighbouring anchors are distinct samples, as the rounded-up
        // count leaves no two of them on the last sample.
        const double perSample = 1.0 / static_cast<double>(end - start);
        for (std::size_t n = std::max(start + 1, from); n < end && n <= last; ++n)
        {
            const double f = static_cast<double>(n - start) * perSample;
            auto& p = points[n - from];
            // Each term follows its own line instead of being derived from the interpolated
            // supply. Halfway from 1.0 to 0.5 the supply is 0.75 and `perSupply` 1.5, while 1 /
            // 0.75 is about 1.33; a smaller `every` narrows that gap.
            p.supply = a.supply + (b.supply - a.supply) * f;
            p.perSupply = a.perSupply + (b.perSupply - a.perSupply) * f;
            p.biasPerSupply = a.biasPerSupply + (b.biasPerSupply - a.biasPerSupply) * f;
            p.boostPerSupply = a.boostPerSupply + (b.boostPerSupply - a.boostPerSupply) * f;
            p.biasPoint = a.biasPoint + (b.biasPoint - a.biasPoint) * f;
        }
    }
    supplyTerms = points[count - 1];
}

// Uses the points as they are, with no clamping or recomputing, so they should come from
// supplyPointsFor() on a stage with the same record.
void WdfTriodeStage::process(const double* input, double* output, std::size_t numSamples,
                             const SupplyPoint* points) noexcept
{
    Kernel<double> k = one;
    run(
        k, plateValues, hasPlateInput, numSamples, [input](std::size_t n) { return input[n]; },
        [output](std::size_t n, double y) { output[n] = y; },
        [points](std::size_t n) -> const SupplyTerms<double>& { return points[n]; });
    one = k;
    if (numSamples > 0)
        supplyTerms = points[numSamples - 1];
}

void WdfTriodeStage::process(WdfTriodeStage& first, WdfTriodeStage& second, const double* firstInput,
                             const double* secondInput, double* firstOutput, double* secondOutput,
                             std::size_t numSamples, const SupplyPoint* firstPoints,
                             const SupplyPoint* secondPoints) noexcept
{
    if (firstPoints == nullptr && secondPoints == nullptr)
    {
        process(first, second, firstInput, secondInput, firstOutput, secondOutput, numSamples,
                first.supplyTerms.supply);
        return;
    }
    const auto alone
        = [numSamples](WdfTriodeStage& stage, const double* in, double* out, const SupplyPoint* points)
    {
        if (points != nullptr)
            stage.process(in, out, numSamples, points);
        else
            stage.process(in, out, numSamples, stage.supplyTerms.supply);
    };
    if (first.hasPlateInput != second.hasPlateInput)
    {
        alone(first, firstInput, firstOutput, firstPoints);
        alone(second, secondInput, secondOutput, secondPoints);
        return;
    }
    // A stage without points reads its own last supply point for every sample.
    const SupplyTerms<double>* a = firstPoints != nullptr ? firstPoints : &first.supplyTerms;
    const SupplyTerms<double>* b = secondPoints != nullptr ? secondPoints : &second.supplyTerms;
    // A step of 0 keeps the index at 0, so a lone supply point serves the whole block through the
    // same expression as an array.
    const std::size_t aStep = firstPoints != nullptr ? 1 : 0;
    const std::size_t bStep = secondPoints != nullptr ? 1 : 0;
    SupplyTerms<lanes::Double2> t;
    runPair(first, second, firstInput, secondInput, firstOutput, secondOutput, numSamples,
            [&](std::size_t n) -> const SupplyTerms<lanes::Double2>&
            {
                t = pairOf<SupplyTerms>(a[n * aStep], b[n * bStep]);
                return t;
            });
    // Done after the run because a stage without points is still being read through `a` or `b`
    // until then; for such a stage this assigns its terms to themselves.
    if (numSamples > 0)
    {
        first.supplyTerms = a[(numSamples - 1) * aStep];
        second.supplyTerms = b[(numSamples - 1) * bStep];
    }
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

    // The floors keep resistances and capacitances positive for the grid circuit; the two diode
    // values go in as given.
    one.grid.set({ atLeast(params.inputResistance, minInputOhms),
                   atLeast(params.couplingCap, minCouplingFarads), atLeast(params.gridLeak, minGridLeakOhms),
                   atLeast(params.gridCap, minGridFarads), params.gridDiodeSaturationCurrent,
                   params.gridDiodeThermalVoltage },
                 sampleRate);
    // New corners, the sections' states kept.
    const auto corner = [this](RcSection<double>& section, double hz)
    {
        // The new section replaces the old one whole, so the old wave is copied into it first;
        // without that, moving a corner during playback would restart the filter from a cleared
        // state.
        RcSection<double> updated = WdfHighPass::sectionFor(hz, couplingHighPassOhms, sampleRate);
        lanes::copyState(updated, section);
        section = updated;
    };
    corner(one.output, params.outputHpfHz);
    corner(one.boost, params.boostHpfHz);
    one.inputGain = params.inputGain;
    bias = params.bias;
    boostMix = params.boostMix;

    const double positiveSlope = params.drive / params.positiveScale;
    const double negativeSlope = TriodeCurve::cutOffSlope * params.drive / params.negativeScale;
    auto& plate = one.plate;
    // Area times `perPosition`, used below as the slope scale, cancels the drive: with scale 4 and
    // drive 2 the slope is 0.5, the area -8, and their product -4 times the nodes per unit. A
    // drive of 0 would make the area infinite, so it is set to 0 instead.
    plate.positiveArea = positiveSlope != 0.0 ? -params.positiveScale / positiveSlope : 0.0;
    plate.negativeArea = negativeSlope != 0.0 ? -params.negativeScale / negativeSlope : 0.0;
    plate.positivePerPosition = positiveSlope * AntiderivativeTable::kNodesPerUnit;
    // Negated so that a negative drive gives a positive table position when the slope is positive;
    // both halves of the curve then read the table from 0 upwards.
    plate.negativePerPosition = -(negativeSlope * AntiderivativeTable::kNodesPerUnit);
    auto& values = plateValues;
    values.positivePerPosition = plate.positivePerPosition;
    values.negativePerPosition = plate.negativePerPosition;
    values.positiveSlopeScale = plate.positiveArea * plate.positivePerPosition;
    values.negativeSlopeScale = plate.negativeArea * plate.negativePerPosition;
    // The bias, drive or scales may have changed: the bias point follows.
    const double supply = supplyTerms.supply;
    // Setting 0 defeats the early return in setSupply(), which would otherwise see the same supply
    // and keep terms from the old record. The supply is also clamped again, to the new record's
    // range.
    supplyTerms.supply = 0.0;
    setSupply(supply);
}

// The rate has to be stored before applyParams(), which derives the grid and filter constants from
// it.
void WdfTriodeStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    applyParams();
    reset();
}

// The supply terms contain the other stage's bias and boost mix, not only its supply, which is
// another reason the records must match.
void WdfTriodeStage::copyStateFrom(const WdfTriodeStage& other) noexcept
{
    // With the same record and rate, its constants are these ones.
    lanes::copyState(one, other.one);
    supplyTerms = other.supplyTerms;
    hasPlateInput = other.hasPlateInput;
}

// Snaps the stage to its exact resting state once the plate drive, grid, boost and output are all
// within `threshold` of it. The plate rests at the bias over the supply, not at 0, so its distance
// is measured from there. When any part is still moving the plate values are left alone.
bool WdfTriodeStage::settle(double threshold) noexcept
{
    // The drive silence gives: the bias point's, with the grid and its boost at 0.
    const double restDrive = supplyTerms.biasPerSupply;
    const bool plateRests = !hasPlateInput || std::abs(one.plateInput - restDrive) < threshold;
    // (Every part is settled, whether or not the others are.)
    const bool gridRests = one.grid.settle(threshold);
    const bool boostRests = lanes::settleStateToZero(one.boost, threshold);
    const bool outputRests = lanes::settleStateToZero(one.output, threshold);
    if (!(plateRests && gridRests && boostRests && outputRests))
        return false;
    // The stored drive, its antiderivative and its value describe one and the same point and must
    // be set together, or the next plate step would start from a mismatched pair.
    one.plateInput = restDrive;
    one.plateAntiderivative = one.plate.antiderivative(restDrive);
    one.plateValue = plateValues.value(restDrive);
    one.plateValueDrive = restDrive;
    // Holds even when the stage was fresh from a reset: the resting point now counts as the
    // previous sample, so the next block skips the first-sample path.
    hasPlateInput = true;
    return true;
}

// Leaves `supplyTerms` and the derived constants in place, so the next block starts at the last
// supply with its first sample taken by firstPlateStep().
void WdfTriodeStage::reset() noexcept
{
    // Every state value cleared, the grid's capacitors as the grid circuit clears them.
    lanes::clearState(one);
    one.grid.reset();
    hasPlateInput = false;
}
} // namespace amp_dsp::wdf
