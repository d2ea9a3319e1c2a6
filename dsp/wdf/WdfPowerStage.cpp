#include "dsp/wdf/WdfPowerStage.h"

#include "dsp/wdf/StageRate.h"

namespace amp_dsp::wdf
{
namespace
{
constexpr double highPassOhms = 100.0e3;
constexpr double lowPassOhms = 10.0e3;
constexpr double outputHighPassHz = 12.0;

/** One-pole coefficient for a time constant of `ms` milliseconds (at least one sample). */
double smoothingCoefficient(double ms, double sampleRate) noexcept
{
    return std::exp(-1.0 / std::max(ms * 0.001 * sampleRate, 1.0));
}
} // namespace

PowerStageParams cleanPowerStageParams() noexcept
{
    PowerStageParams p;
    p.inputDrive = 1.15;
    p.headroom = 1.25;
    p.shapeAmount = 0.035;
    p.feedbackAmount = 0.6;
    p.sagDepth = 0.32;
    p.sagAttackMs = 12.0;
    p.sagReleaseMs = 125.0;
    p.lowPassHz = 9800.0;
    p.highPassHz = 45.0;
    p.presenceHpfHz = 2600.0;
    p.outputGain = 0.95;
    p.presence = 0.25;
    return p;
}

WdfPowerStage::WdfPowerStage() noexcept
{
    applyParams();
}

void WdfPowerStage::setParams(const PowerStageParams& newParams) noexcept
{
    params = newParams;
    applyParams();
}

void WdfPowerStage::applyParams() noexcept
{
    transformerLowPass.setCutoff(params.lowPassHz, lowPassOhms);
    transformerHighPass.setCutoff(params.highPassHz, highPassOhms);
    presenceHighPass.setCutoff(params.presenceHpfHz, highPassOhms);
    outputHighPass.setCutoff(outputHighPassHz, highPassOhms);
    sagAttackCoef = smoothingCoefficient(params.sagAttackMs, sampleRate);
    sagReleaseCoef = smoothingCoefficient(params.sagReleaseMs, sampleRate);
}

void WdfPowerStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    couplingCap.prepare(sampleRate);
    transformerLowPass.prepare(sampleRate);
    transformerHighPass.prepare(sampleRate);
    presenceHighPass.prepare(sampleRate);
    outputHighPass.prepare(sampleRate);
    applyParams();
    reset();
}

void WdfPowerStage::copyStateFrom(const WdfPowerStage& other) noexcept
{
    couplingCap.copyStateFrom(other.couplingCap);
    transformerLowPass.copyStateFrom(other.transformerLowPass);
    transformerHighPass.copyStateFrom(other.transformerHighPass);
    presenceHighPass.copyStateFrom(other.presenceHighPass);
    outputHighPass.copyStateFrom(other.outputHighPass);
    sagEnvelope = other.sagEnvelope;
    feedbackSample = other.feedbackSample;
    readingSupply = other.readingSupply;
    previousInput = other.previousInput;
    limiterAntialiasing = other.limiterAntialiasing;
}

void WdfPowerStage::reset() noexcept
{
    couplingCap.reset();
    transformerLowPass.reset();
    transformerHighPass.reset();
    presenceHighPass.reset();
    outputHighPass.reset();
    sagEnvelope = 0.0;
    feedbackSample = 0.0;
    readingSupply = 1.0;
    previousInput = 0.0;
    limiterAntialiasing.reset();
}
} // namespace amp_dsp::wdf
