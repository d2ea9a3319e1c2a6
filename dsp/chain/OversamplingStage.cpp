#include "dsp/chain/OversamplingStage.h"

#include <algorithm>
#include <cstring>

namespace amp_dsp
{
namespace
{
constexpr double kSwitchFadeSeconds = 0.008;
constexpr int kMinimumSwitchFadeSamples = 32;

HalfBandOversampler::Filter filterForMode(int modeIndex) noexcept
{
    return modeIndex == 0 ? HalfBandOversampler::Filter::polyphaseIIR
                          : HalfBandOversampler::Filter::equirippleFIR;
}
} // namespace

int OversamplingStage::factorForIndex(int factorIndex) noexcept
{
    switch (factorIndex)
    {
    case 0:
        return 2;
    case 2:
        return 8;
    default:
        return 4;
    }
}

void OversamplingStage::prepare(const juce::dsp::ProcessSpec& spec, amp_dsp::AmpEngine& engine)
{
    baseSpec = spec;
    const auto numChannels = static_cast<size_t>(std::max<juce::uint32>(baseSpec.numChannels, 1));

    for (int mode = 0; mode < kNumModes; ++mode)
    {
        for (int factorIndex = 0; factorIndex < kNumFactors; ++factorIndex)
        {
            const auto config = static_cast<size_t>(mode * kNumFactors + factorIndex);
            auto& slot = oversamplers[config];
            slot = std::make_unique<Oversampler>(numChannels, static_cast<size_t>(factorIndex + 1),
                                                 filterForMode(mode));
            slot->initProcessing(baseSpec.maximumBlockSize);
            slot->reset();
            latencies[config].store(juce::roundToInt(slot->getLatencyInSamples()));
        }
    }

    // The audio thread re-prepares the engine at a factor switch, where it must not
    // allocate: let it make room for the highest factor now.
    engine.reserveForSampleRate(baseSpec.sampleRate * factorForIndex(kNumFactors - 1));

    activeFactorIndex.store(pendingFactorIndex);
    activeModeIndex.store(pendingModeIndex);
    latencyChangePending.store(false);
    prepareEngine(engine);
    fadeRemaining = 0;
    lockstep.restart();
}

void OversamplingStage::reset() noexcept
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    fadeRemaining = 0;
    lockstep.restart();
}

int OversamplingStage::getActiveFactor() const noexcept
{
    return factorForIndex(activeFactorIndex.load(std::memory_order_relaxed));
}

int OversamplingStage::activeConfigIndex() const noexcept
{
    const int factorIndex = activeFactorIndex.load(std::memory_order_relaxed);
    const int modeIndex = activeModeIndex.load(std::memory_order_relaxed);
    if (factorIndex < 0 || factorIndex >= kNumFactors || modeIndex < 0 || modeIndex >= kNumModes)
        return -1;

    return modeIndex * kNumFactors + factorIndex;
}

OversamplingStage::Oversampler* OversamplingStage::getActiveOversampler() const noexcept
{
    const int config = activeConfigIndex();
    return config < 0 ? nullptr : oversamplers[static_cast<size_t>(config)].get();
}

int OversamplingStage::getLatency() const noexcept
{
    const int config = activeConfigIndex();
    return config < 0 ? 0 : latencies[static_cast<size_t>(config)].load(std::memory_order_relaxed);
}

int OversamplingStage::getMaximumLatency() const noexcept
{
    int largest = 0;
    for (const auto& latency : latencies)
        largest = std::max(largest, latency.load(std::memory_order_relaxed));
    return largest;
}

void OversamplingStage::prepareEngine(amp_dsp::AmpEngine& engine)
{
    const auto factor = static_cast<juce::uint32>(getActiveFactor());
    engine.prepare(
        { baseSpec.sampleRate * factor, baseSpec.maximumBlockSize * factor, baseSpec.numChannels });
}

void OversamplingStage::process(juce::dsp::AudioBlock<float>& block, amp_dsp::AmpEngine& engine) noexcept
{
    applyPendingChange(engine);

    auto* oversampler = getActiveOversampler();
    if (oversampler == nullptr)
        return;

    if (canShareChannels(block, *oversampler))
    {
        auto first = block.getSingleChannelBlock(0);
        const auto upsampled = oversampler->processSamplesUp(first);
        auto both = oversampler->getUpsampledBuffer(2, upsampled.getNumSamples());
        both.getSingleChannelBlock(1).copyFrom(upsampled);
        engine.process(both);
        oversampler->processSamplesDown(first);
        block.getSingleChannelBlock(1).copyFrom(first);
    }
    else
    {
        auto upsampled = oversampler->processSamplesUp(block);
        engine.process(upsampled);
        oversampler->processSamplesDown(block);
    }

    applySwitchFade(block);
}

void OversamplingStage::applyPendingChange(amp_dsp::AmpEngine& engine) noexcept
{
    if (pendingFactorIndex == activeFactorIndex.load(std::memory_order_relaxed)
        && pendingModeIndex == activeModeIndex.load(std::memory_order_relaxed))
        return;

    activeFactorIndex.store(pendingFactorIndex, std::memory_order_relaxed);
    activeModeIndex.store(pendingModeIndex, std::memory_order_relaxed);
    latencyChangePending.store(true, std::memory_order_release);

    // The filters of the newly chosen oversampler still hold whatever they had when it was
    // last used; the one left keeps its state untouched.
    if (auto* oversampler = getActiveOversampler())
        oversampler->reset();
    lockstep.restart();

    prepareEngine(engine);

    fadeLength
        = std::max(kMinimumSwitchFadeSamples, static_cast<int>(baseSpec.sampleRate * kSwitchFadeSeconds));
    fadeRemaining = fadeLength;
}

bool OversamplingStage::canShareChannels(const juce::dsp::AudioBlock<float>& block,
                                         Oversampler& oversampler) noexcept
{
    const float* second = block.getNumChannels() == 2 ? block.getChannelPointer(1) : nullptr;
    return lockstep.canShare(block.getChannelPointer(0), second, block.getNumSamples(),
                             [&oversampler] { oversampler.copyChannelState(1, 0); });
}

void OversamplingStage::applySwitchFade(juce::dsp::AudioBlock<float>& block) noexcept
{
    // A linear fade-in hides the step between the old and the new filter delay and the
    // engine's cleared state: the first sample after a switch is silent.
    const size_t numChannels = block.getNumChannels();
    const size_t numSamples = block.getNumSamples();

    for (size_t i = 0; i < numSamples && fadeRemaining > 0; ++i, --fadeRemaining)
    {
        const float gain = 1.0f - static_cast<float>(fadeRemaining) / static_cast<float>(fadeLength);
        for (size_t channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer(channel)[i] *= gain;
    }
}
} // namespace amp_dsp
