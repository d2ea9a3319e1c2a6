/*
 * Runs the amp engine at 2, 4 or 8 times the base rate and changes that factor, or the filter
 * mode, during playback behind a fade to silence. A wanted change waits in the pending indices;
 * the factor, the oversampler and the latency are all read through the active ones, which take it
 * over in prepare or at the sample where the fade reaches zero. process cuts a block at that
 * sample, and runEngine takes each piece up, through the engine and down again. prepare has to
 * come first, since without an oversampler process leaves the block as it is.
 */
#include "dsp/chain/OversamplingStage.h"

#include "dsp/core/FiniteSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amp_dsp
{
namespace
{
constexpr double kSwitchFadeSeconds = 0.008;
constexpr int kMinimumSwitchFadeSamples = 32;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTwoTimesIndex = 0;

HalfBandOversampler::Filter filterForMode(int modeIndex) noexcept
{
    return modeIndex == 0 ? HalfBandOversampler::Filter::polyphaseIIR
                          : HalfBandOversampler::Filter::equirippleFIR;
}
} // namespace

// Must agree with prepare, which gives the slot at index k a cascade of k + 1 doublings: index 0
// is 2x, 1 is 4x, 2 is 8x. runEngine sizes the up-sampled buffer from this number, not from the
// oversampler. An index outside the table counts as 4x here, while activeConfigIndex refuses it.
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

    // Each combination of mode and factor is built up front, because construction allocates and a
    // switch happens inside process. A slot's index is mode * kNumFactors + factorIndex, the same
    // sum as in activeConfigIndex.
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
            // Rounded to whole samples and kept apart from the oversampler, so the latency getters
            // only read atomics.
            latencies[config].store(juce::roundToInt(slot->getLatencyInSamples()));
        }
    }

    // The audio thread re-prepares the engine at a factor switch, where it must not
    // allocate: let it make room for the highest factor now.
    engine.reserveForSampleRate(baseSpec.sampleRate * factorForIndex(kNumFactors - 1));

    // A change still waiting takes effect here at once, without a fade or a latency notice. The
    // indices have to be stored before prepareEngine, which reads the active factor.
    activeFactorIndex.store(pendingFactorIndex);
    activeModeIndex.store(pendingModeIndex);
    latencyChangePending.store(false);
    prepareEngine(engine);
    // At 48000 Hz this is 384 samples; below 4000 Hz the minimum of 32 takes over. It is never 0,
    // which applySwitchFade relies on when it divides by it.
    fadeLength
        = std::max(kMinimumSwitchFadeSamples, static_cast<int>(baseSpec.sampleRate * kSwitchFadeSeconds));
    fadePosition = fadeLength;
    inputFadesIn = false;
    // Base rate, because the correction runs after down-sampling.
    trebleCorrection.prepare(baseSpec.sampleRate);
    lockstep.restart();
}

void OversamplingStage::reset() noexcept
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    // Back to full level. A change still wanted is kept, and the next process call starts its
    // fade-out from the top.
    fadePosition = fadeLength;
    inputFadesIn = false;
    trebleCorrection.reset();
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

bool OversamplingStage::changeWanted() const noexcept
{
    return pendingFactorIndex != activeFactorIndex.load(std::memory_order_relaxed)
        || pendingModeIndex != activeModeIndex.load(std::memory_order_relaxed);
}

void OversamplingStage::process(juce::dsp::AudioBlock<float>& block, amp_dsp::AmpEngine& engine) noexcept
{
    const size_t numSamples = block.getNumSamples();
    for (size_t done = 0; done < numSamples;)
    {
        // With 512 samples at 48000 Hz and a change wanted at full level, the first pass fades out
        // 384 samples, the second switches here and fades in over the other 128, ending at
        // position 128 and a gain of 0.25.
        if (changeWanted() && fadePosition == 0)
            applyPendingChange(engine);

        auto* oversampler = getActiveOversampler();
        if (oversampler == nullptr)
            return;

        // While a change is wanted the sound fades out, up to the sample where it is silent;
        // otherwise it is, or fades back, in. (A change taken back mid-fade fades back in.)
        const bool fadingOut = changeWanted();
        // Never 0 while fading out: a wanted change at position 0 has just been applied above, so
        // the loop always advances.
        const size_t length
            = fadingOut ? std::min(numSamples - done, static_cast<size_t>(fadePosition)) : numSamples - done;
        auto piece = block.getSubBlock(done, length);
        const int from = fadePosition;
        // After a switch the input is faded in as well as the output, so that cleared filters and
        // engine are not met by a sudden step. Both fades start from the same position; only the
        // second one moves fadePosition on.
        if (inputFadesIn && !fadingOut)
            applySwitchFade(piece, from, 1);
        runEngine(piece, *oversampler, engine);
        fadePosition = applySwitchFade(piece, from, fadingOut ? -1 : 1);
        inputFadesIn = inputFadesIn && !fadingOut && fadePosition < fadeLength;
        done += length;
    }
}

void OversamplingStage::runEngine(juce::dsp::AudioBlock<float>& piece, Oversampler& oversampler,
                                  amp_dsp::AmpEngine& engine) noexcept
{
    const bool correctTreble
        = activeFactorIndex.load(std::memory_order_relaxed) == kTwoTimesIndex && trebleCorrection.isActive();

    // Two channels that parted share one filter state again once both are clear in silence.
    if (skipsSilence && !lockstep.isInLockstep() && piece.getNumChannels() == 2 && isSilent(piece, 2)
        && oversampler.upsamplerIsClear(0) && oversampler.upsamplerIsClear(1)
        && oversampler.downsamplerIsClear(0) && oversampler.downsamplerIsClear(1)
        && trebleCorrection.isClear(0) && trebleCorrection.isClear(1))
        lockstep.rejoin();

    // Has to follow the rejoin above, so that channels just rejoined can be shared in this same
    // piece.
    const bool shared = canShareChannels(piece, oversampler);
    const std::size_t numChannels = shared ? 1 : std::min<std::size_t>(piece.getNumChannels(), 2);
    auto channels = piece.getSubsetChannelBlock(0, numChannels);
    const std::size_t upSamples = piece.getNumSamples() * static_cast<std::size_t>(getActiveFactor());

    // Silence into filters that hold only zeros gives silence, to the bit: up and down (and
    // through the treble correction, which sees to that itself).
    const auto clear = [&](auto isClear)
    {
        for (std::size_t c = 0; c < numChannels; ++c)
            if (!(oversampler.*isClear)(c))
                return false;
        return true;
    };
    juce::dsp::AudioBlock<float> upsampled;
    if (skipsSilence && isSilent(channels, numChannels) && clear(&Oversampler::upsamplerIsClear))
    {
        upsampled = oversampler.getUpsampledBuffer(numChannels, upSamples);
        // The buffer still holds what the engine left there for the previous piece, so skipping
        // the filters does not make it silent.
        upsampled.clear();
    }
    else
        upsampled = oversampler.processSamplesUp(channels);

    if (shared)
    {
        // Only channel 0 went through the up-sampler, but the engine still gets two channels.
        // Afterwards channel 0 alone is taken down and copied over the second.
        auto both = oversampler.getUpsampledBuffer(2, upSamples);
        both.getSingleChannelBlock(1).copyFrom(upsampled);
        engine.process(both);
    }
    else
        engine.process(upsampled);

    // Tested afresh on the engine's output, which need not be silent just because its input was.
    if (skipsSilence && isSilent(upsampled, numChannels) && clear(&Oversampler::downsamplerIsClear))
        channels.clear();
    else
        oversampler.processSamplesDown(channels);
    if (correctTreble)
        trebleCorrection.process(channels, skipsSilence);
    if (shared)
        piece.getSingleChannelBlock(1).copyFrom(piece.getSingleChannelBlock(0));
}

bool OversamplingStage::isSilent(const juce::dsp::AudioBlock<float>& block, std::size_t numChannels) noexcept
{
    for (std::size_t c = 0; c < numChannels; ++c)
        if (!amp_dsp::isSilent(block.getChannelPointer(c), block.getNumSamples()))
            return false;
    return true;
}

void OversamplingStage::applyPendingChange(amp_dsp::AmpEngine& engine) noexcept
{
    activeFactorIndex.store(pendingFactorIndex, std::memory_order_relaxed);
    activeModeIndex.store(pendingModeIndex, std::memory_order_relaxed);
    // Stored after both indices with release order, so a thread that reads the flag with acquire
    // and finds it set also sees the new indices.
    latencyChangePending.store(true, std::memory_order_release);

    // The filters of the newly chosen oversampler still hold whatever they had when it was
    // last used; the one left keeps its state untouched.
    if (auto* oversampler = getActiveOversampler())
        oversampler->reset();
    trebleCorrection.reset();
    // Both channels start again from equally cleared filters, so whatever set them apart before no
    // longer counts.
    lockstep.restart();
    inputFadesIn = true;

    const auto factor = static_cast<juce::uint32>(getActiveFactor());
    engine.changeRate(
        { baseSpec.sampleRate * factor, baseSpec.maximumBlockSize * factor, baseSpec.numChannels });
}

bool OversamplingStage::canShareChannels(const juce::dsp::AudioBlock<float>& block,
                                         Oversampler& oversampler) noexcept
{
    const float* second = block.getNumChannels() == 2 ? block.getChannelPointer(1) : nullptr;
    // While the channels are shared, channel 1's filters stand still and fall behind. The callback
    // brings them level with channel 0, in the oversampler and the treble correction alike;
    // leaving one out would make channel 1 jump when it runs by itself again.
    return lockstep.canShare(block.getChannelPointer(0), second, block.getNumSamples(),
                             [this, &oversampler]
                             {
                                 oversampler.copyChannelState(1, 0);
                                 trebleCorrection.copyChannelState(1, 0);
                             });
}

int OversamplingStage::applySwitchFade(juce::dsp::AudioBlock<float>& piece, int position,
                                       int direction) const noexcept
{
    // A raised cosine from full to silent before a switch and back after it: the old
    // setting's sound (and filter delay) and the new one's, from a cleared engine, never
    // meet, and neither end of the fade has a corner.
    if (position == fadeLength && direction > 0)
        return position;

    const size_t numChannels = piece.getNumChannels();
    const size_t numSamples = piece.getNumSamples();
    for (size_t i = 0; i < numSamples; ++i)
    {
        // The position moves before the gain is taken, so a fade-out that steps from 1 to 0 ends
        // on a sample of exactly zero gain, and a fade-in from 0 starts just above it.
        position = std::clamp(position + direction, 0, fadeLength);
        const auto gain = static_cast<float>(
            0.5 - 0.5 * std::cos(kPi * static_cast<double>(position) / static_cast<double>(fadeLength)));
        for (size_t channel = 0; channel < numChannels; ++channel)
            piece.getChannelPointer(channel)[i] *= gain;
    }
    return position;
}
} // namespace amp_dsp
