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

    auto& c = circuit;
    c.gridCircuit.set({ atLeast(params.inputResistance, minInputOhms),
                        atLeast(params.couplingCap, minCouplingFarads),
                        atLeast(params.gridLeak, minGridLeakOhms), atLeast(params.gridCap, minGridFarads),
                        diodeSaturationCurrent, diodeThermalVoltage },
                      sampleRate);
    c.outputHighPass.setCutoff(params.outputHpfHz, couplingHighPassOhms);
    c.boostHighPass.setCutoff(params.boostHpfHz, couplingHighPassOhms);
    c.inputGain = params.inputGain;
    c.bias = params.bias;
    c.boostMix = params.boostMix;

    constexpr double cutOffSlope = 0.85;
    auto& plate = c.plateCurve;
    plate.positiveScale = params.positiveScale;
    plate.positiveSlope = params.drive / params.positiveScale;
    plate.positiveArea = plate.positiveSlope != 0.0 ? -params.positiveScale / plate.positiveSlope : 0.0;
    plate.negativeScale = params.negativeScale;
    plate.negativeSlope = cutOffSlope * params.drive / params.negativeScale;
    plate.negativeArea = plate.negativeSlope != 0.0 ? -params.negativeScale / plate.negativeSlope : 0.0;
    plate.positivePerPosition = plate.positiveSlope * AntiderivativeTable::kNodesPerUnit;
    plate.negativePerPosition = plate.negativeSlope * AntiderivativeTable::kNodesPerUnit;
    // The bias, drive or scales may have changed: the bias point follows.
    const double supply = c.biasPointSupply;
    c.biasPointSupply = 0.0;
    c.setSupply(supply);
}

void WdfTriodeStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    circuit.boostHighPass.prepare(sampleRate);
    circuit.outputHighPass.prepare(sampleRate);
    applyParams();
    reset();
}

void WdfTriodeStage::copyStateFrom(const WdfTriodeStage& other) noexcept
{
    circuit = other.circuit; // with the same record and rate, its values are these ones
}

void WdfTriodeStage::reset() noexcept
{
    circuit.gridCircuit.reset();
    circuit.boostHighPass.reset();
    circuit.outputHighPass.reset();
    circuit.plateAntialiasing.reset();
}
} // namespace amp_dsp::wdf
