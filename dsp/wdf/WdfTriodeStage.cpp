#include "dsp/wdf/WdfTriodeStage.h"

#include "dsp/wdf/StageRate.h"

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

TriodeStageParams cleanV1TriodeParams() noexcept
{
    TriodeStageParams p;
    p.inputResistance = 68000.0;
    p.couplingCap = 47.0e-9;
    p.gridLeak = 1.0e6;
    p.gridCap = 110.0e-12;
    p.outputHpfHz = 16.0;
    p.inputGain = 2.6;
    p.positiveScale = 1.35;
    p.negativeScale = 1.6;
    p.bias = 0.1;
    p.drive = 0.95;
    p.boostHpfHz = 110.0;
    p.boostMix = 0.22;
    return p;
}

TriodeStageParams cleanV2TriodeParams() noexcept
{
    TriodeStageParams p;
    p.inputResistance = 100000.0;
    p.couplingCap = 22.0e-9;
    p.gridLeak = 470000.0;
    p.gridCap = 130.0e-12;
    p.outputHpfHz = 18.0;
    p.inputGain = 1.65;
    p.positiveScale = 1.25;
    p.negativeScale = 1.5;
    p.bias = 0.12;
    p.drive = 1.0;
    p.boostHpfHz = 120.0;
    p.boostMix = 0.18;
    return p;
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

    // Each setter passes a change up to the diode, which recomputes its constants.
    source.setResistanceValue(atLeast(params.inputResistance, minInputOhms));
    couplingCap.setCapacitanceValue(atLeast(params.couplingCap, minCouplingFarads));
    gridLeak.setResistanceValue(atLeast(params.gridLeak, minGridLeakOhms));
    gridCap.setCapacitanceValue(atLeast(params.gridCap, minGridFarads));
    outputHighPass.setCutoff(params.outputHpfHz, couplingHighPassOhms);
    boostHighPass.setCutoff(params.boostHpfHz, couplingHighPassOhms);

    constexpr double cutOffSlope = 0.85;
    positiveSlope = params.drive / params.positiveScale;
    positiveArea = positiveSlope != 0.0 ? -params.positiveScale / positiveSlope : 0.0;
    negativeSlope = cutOffSlope * params.drive / params.negativeScale;
    negativeArea = negativeSlope != 0.0 ? -params.negativeScale / negativeSlope : 0.0;
    biasPointSupply = -1.0; // the bias, drive or scales may have changed
}

void WdfTriodeStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    couplingCap.prepare(sampleRate);
    gridCap.prepare(sampleRate);
    boostHighPass.prepare(sampleRate);
    outputHighPass.prepare(sampleRate);
    applyParams();
    reset();
}

void WdfTriodeStage::copyStateFrom(const WdfTriodeStage& other) noexcept
{
    couplingCap.copyStateFrom(other.couplingCap);
    gridCap.copyStateFrom(other.gridCap);
    boostHighPass.copyStateFrom(other.boostHighPass);
    outputHighPass.copyStateFrom(other.outputHighPass);
    biasPointSupply = other.biasPointSupply;
    biasPoint = other.biasPoint;
    plateAntialiasing = other.plateAntialiasing;
}

void WdfTriodeStage::reset() noexcept
{
    couplingCap.reset();
    gridCap.reset();
    boostHighPass.reset();
    outputHighPass.reset();
    plateAntialiasing.reset();
}
} // namespace amp_dsp::wdf
