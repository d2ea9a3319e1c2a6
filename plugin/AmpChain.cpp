#include "plugin/AmpChain.h"

#include <algorithm>

namespace amp_ui
{
namespace
{
using Oversampler = juce::dsp::Oversampling<float>;

constexpr double kSwitchFadeSeconds = 0.008;
constexpr int kMinimumSwitchFadeSamples = 32;

/** 2, 4 or 8 for factor index 0, 1, 2; anything else counts as 4. */
int factorForIndex(int factorIndex) noexcept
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

Oversampler::FilterType filterTypeForMode(int modeIndex) noexcept
{
    return modeIndex == 0 ? Oversampler::filterHalfBandPolyphaseIIR
                          : Oversampler::filterHalfBandFIREquiripple;
}
} // namespace

AmpChain::AmpChain(std::unique_ptr<amp_dsp::AmpEngine> engineToUse)
    : engine(std::move(engineToUse)), engineRaw(engine.get())
{
    irLoader.selectStock(amp_dsp::DualIRLoader::Slot::A, initialStockA);
    irLoader.selectStock(amp_dsp::DualIRLoader::Slot::B, initialStockB);
}

void AmpChain::prepare(const juce::dsp::ProcessSpec& baseSpec)
{
    spec = baseSpec;
    inputStage.prepare(spec);

    engineSpec = baseSpec;
    const auto numChannels = static_cast<size_t>(std::max<juce::uint32>(engineSpec.numChannels, 1));

    // Every factor and filter family is built now, so that a switch while playing only
    // selects another one. Maximum quality; the fractional delay line is not used.
    for (int mode = 0; mode < kNumModes; ++mode)
    {
        for (int factorIndex = 0; factorIndex < kNumFactors; ++factorIndex)
        {
            auto& slot = oversamplers[static_cast<size_t>(mode * kNumFactors + factorIndex)];
            slot = std::make_unique<Oversampler>(numChannels, static_cast<size_t>(factorIndex + 1),
                                                 filterTypeForMode(mode), true, false);
            slot->initProcessing(engineSpec.maximumBlockSize);
            slot->reset();
            oversamplerLatencies[static_cast<size_t>(mode * kNumFactors + factorIndex)].store(
                juce::roundToInt(slot->getLatencyInSamples()));
        }
    }

    // The audio thread re-prepares the engine at a factor switch, where it must not
    // allocate: let it make room for the highest factor now.
    if (engineRaw != nullptr)
        engineRaw->reserveForSampleRate(engineSpec.sampleRate * factorForIndex(kNumFactors - 1));

    activeFactorIndex.store(pendingFactorIndex);
    activeModeIndex.store(pendingModeIndex);
    latencyChangePending.store(false);
    prepareEngine();
    fadeRemaining = 0;

    irLoader.prepare(spec);
    postStage.prepare(spec);
}

void AmpChain::release()
{
    inputStage.reset();

    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    if (engineRaw != nullptr)
        engineRaw->reset();

    fadeRemaining = 0;
    irLoader.reset();
    postStage.reset();
}

int AmpChain::getActiveFactor() const noexcept
{
    return factorForIndex(activeFactorIndex.load(std::memory_order_relaxed));
}

int AmpChain::activeConfigIndex() const noexcept
{
    const int factorIndex = activeFactorIndex.load(std::memory_order_relaxed);
    const int modeIndex = activeModeIndex.load(std::memory_order_relaxed);
    if (factorIndex < 0 || factorIndex >= kNumFactors || modeIndex < 0 || modeIndex >= kNumModes)
        return -1;

    return modeIndex * kNumFactors + factorIndex;
}

juce::dsp::Oversampling<float>* AmpChain::getActiveOversampler() const noexcept
{
    const int config = activeConfigIndex();
    return config < 0 ? nullptr : oversamplers[static_cast<size_t>(config)].get();
}

int AmpChain::getOversamplingLatency() const noexcept
{
    // Without an engine the block is not oversampled, so it is not delayed either.
    if (engineRaw == nullptr)
        return 0;

    const int config = activeConfigIndex();
    return config < 0 ? 0 : oversamplerLatencies[static_cast<size_t>(config)].load(std::memory_order_relaxed);
}

int AmpChain::getMaximumOversamplingLatency() const noexcept
{
    if (engineRaw == nullptr)
        return 0;

    int largest = 0;
    for (const auto& latency : oversamplerLatencies)
        largest = std::max(largest, latency.load(std::memory_order_relaxed));
    return largest;
}

void AmpChain::prepareEngine()
{
    if (engineRaw == nullptr)
        return;

    const auto factor = static_cast<juce::uint32>(getActiveFactor());
    engineRaw->prepare(
        { engineSpec.sampleRate * factor, engineSpec.maximumBlockSize * factor, engineSpec.numChannels });
}

void AmpChain::process(juce::dsp::AudioBlock<float>& block) noexcept
{
    const size_t numChannels = std::min<size_t>(block.getNumChannels(), spec.numChannels);
    const size_t numSamples = block.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    // Hosts may send more than the prepared maximum when rendering offline; the
    // oversamplers and the engine are sized for the maximum only.
    const size_t maxPiece = spec.maximumBlockSize;
    auto channels = block.getSubsetChannelBlock(0, numChannels);

    for (size_t start = 0; start < numSamples; start += maxPiece)
    {
        auto piece = channels.getSubBlock(start, std::min(maxPiece, numSamples - start));
        processPiece(piece);
    }
}

void AmpChain::processPiece(juce::dsp::AudioBlock<float>& piece) noexcept
{
    inputStage.process(piece);

    if (engineRaw != nullptr)
    {
        applyPendingOversamplingChange();
        runEngineOversampled(piece);
    }

    irLoader.process(piece);
    postStage.process(piece);
}

void AmpChain::applyPendingOversamplingChange() noexcept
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

    prepareEngine();

    fadeLength
        = std::max(kMinimumSwitchFadeSamples, static_cast<int>(engineSpec.sampleRate * kSwitchFadeSeconds));
    fadeRemaining = fadeLength;
}

void AmpChain::runEngineOversampled(juce::dsp::AudioBlock<float>& piece) noexcept
{
    auto* oversampler = getActiveOversampler();
    if (oversampler == nullptr)
        return;

    auto upsampled = oversampler->processSamplesUp(piece);
    engineRaw->process(upsampled);
    oversampler->processSamplesDown(piece);

    applySwitchFade(piece);
}

void AmpChain::applySwitchFade(juce::dsp::AudioBlock<float>& piece) noexcept
{
    // A linear fade-in hides the step between the old and the new filter delay and the
    // engine's cleared state: the first sample after a switch is silent.
    const size_t numChannels = piece.getNumChannels();
    const size_t numSamples = piece.getNumSamples();

    for (size_t i = 0; i < numSamples && fadeRemaining > 0; ++i, --fadeRemaining)
    {
        const float gain = 1.0f - static_cast<float>(fadeRemaining) / static_cast<float>(fadeLength);
        for (size_t channel = 0; channel < numChannels; ++channel)
            piece.getChannelPointer(channel)[i] *= gain;
    }
}
} // namespace amp_ui
