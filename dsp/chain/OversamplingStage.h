#pragma once

#include "dsp/chain/AmpEngine.h"
#include "dsp/chain/ChainLimits.h"
#include "dsp/chain/HalfBandOversampler.h"
#include "dsp/chain/TrebleCorrection.h"
#include "dsp/core/ChannelLockstep.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

namespace amp_dsp
{
/** Runs the engine at 2, 4 or 8 times the base rate between up- and down-samplers, IIR
    (minimum phase) or linear-phase FIR. All six are built in advance, so that a change of
    either while playing only selects another one. A change fades the sound out (8 ms, a
    raised cosine), switches where it has fallen silent (the sample where the fade ends, in
    whatever block), gives the engine its new rate (changeRate: the reverb's tail goes on)
    and fades the new setting in over as long, its input with it, so that the cleared filters
    and engine start on a gentle onset. At 2x a fixed correction after the down-sampler
    (TrebleCorrection) gives back the treble the engine's anti-aliasing takes there.

    Factor index 0, 1, 2 is 2x, 4x, 8x; mode 0 is IIR, 1 linear phase.

    While both channels have carried the same samples since the oversampler in use was
    cleared, one channel is up- and down-sampled and copied (the engine gets both, the
    second a copy, and shares its own work); the first block whose channels differ hands
    the second channel the first one's filter state, so the output is the same to the bit
    either way. */
class OversamplingStage
{
public:
    static constexpr int kNumFactors = ChainLimits::numOversamplingFactors;
    static constexpr int kNumModes = ChainLimits::numOversamplingModes;
    static constexpr int kNumConfigs = kNumFactors * kNumModes;

    /** 2, 4 or 8 for factor index 0, 1, 2; any other index counts as 4. */
    static int factorForIndex(int factorIndex) noexcept;

    /** Builds the six oversamplers for the base rate, block and channels, takes their
        latencies, makes the pending choice active and prepares the engine at its rate. May
        allocate. */
    void prepare(const juce::dsp::ProcessSpec& baseSpec, amp_dsp::AmpEngine& engine);

    /** Clears every oversampler's filters and any fade in progress; nothing is freed. */
    void reset() noexcept;

    /** The choice read from the parameters; applied at the next block. */
    void setPendingFactorIndex(int factorIndex) noexcept { pendingFactorIndex = factorIndex; }
    void setPendingModeIndex(int modeIndex) noexcept { pendingModeIndex = modeIndex; }

    /** Up-samples the block, lets the engine process it in place and down-samples it back;
        a pending change fades out, switches and fades in, within the block or across
        blocks. Before the first prepare the block is left as it is. Audio thread; never
        allocates. */
    void process(juce::dsp::AudioBlock<float>& block, amp_dsp::AmpEngine& engine) noexcept;

    /** Silence into filters that hold only zeros is not filtered: it gives silence, to the
        bit what filtering it gives; two channels that parted share one filter state again
        once both are clear in silence. On by default; off only to compare. */
    void setSkipsSilence(bool shouldSkip) noexcept { skipsSilence = shouldSkip; }

    /** Latency of the oversampler in use, in base-rate samples, rounded; 0 before the first
        prepare. Any thread; the figures are taken in prepare. */
    int getLatency() const noexcept;

    /** The largest latency any of the six has, in base-rate samples, rounded. Any thread. */
    int getMaximumLatency() const noexcept;

    /** True once after the audio thread has switched to another oversampler. */
    bool takeLatencyChange() noexcept
    {
        return latencyChangePending.exchange(false, std::memory_order_acq_rel);
    }

    /** Oversampling factor in use (2, 4 or 8). */
    int getActiveFactor() const noexcept;

private:
    using Oversampler = HalfBandOversampler;

    bool changeWanted() const noexcept;
    void applyPendingChange(amp_dsp::AmpEngine& engine) noexcept;
    void prepareEngine(amp_dsp::AmpEngine& engine);
    void runEngine(juce::dsp::AudioBlock<float>& piece, Oversampler& oversampler,
                   amp_dsp::AmpEngine& engine) noexcept;
    int applySwitchFade(juce::dsp::AudioBlock<float>& piece, int position, int direction) const noexcept;
    static bool isSilent(const juce::dsp::AudioBlock<float>& block, std::size_t numChannels) noexcept;
    bool canShareChannels(const juce::dsp::AudioBlock<float>& block, Oversampler& oversampler) noexcept;
    Oversampler* getActiveOversampler() const noexcept;
    int activeConfigIndex() const noexcept;

    juce::dsp::ProcessSpec baseSpec { 48000.0, 512, 2 };
    std::array<std::unique_ptr<Oversampler>, kNumConfigs> oversamplers;
    int pendingFactorIndex = ChainLimits::initialFactorIndex;
    int pendingModeIndex = ChainLimits::initialModeIndex;
    // Written by the audio thread (and prepare), read by the message thread's latency report.
    std::atomic<int> activeFactorIndex { ChainLimits::initialFactorIndex };
    std::atomic<int> activeModeIndex { ChainLimits::initialModeIndex };
    int fadeLength = 384; // samples, each way
    int fadePosition = 384; // the switch fade's gain: 0 silent, fadeLength full
    bool inputFadesIn = false; // after a switch, until the fade is back at full
    TrebleCorrection trebleCorrection; // at 2x
    amp_dsp::ChannelLockstep lockstep; // the active oversampler's (and correction's) channel states are equal
    bool skipsSilence = true;

    // Rounded latency of each oversampler, by mode * kNumFactors + factor index.
    std::array<std::atomic<int>, kNumConfigs> latencies {};
    std::atomic<bool> latencyChangePending { false };
};
} // namespace amp_dsp
