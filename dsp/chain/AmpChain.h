#pragma once

#include "dsp/cabinet/DualIRLoader.h"
#include "dsp/chain/AmpEngine.h"
#include "dsp/chain/ChainLimits.h"
#include "dsp/chain/InputStage.h"
#include "dsp/chain/OversamplingStage.h"
#include "dsp/chain/PostStage.h"

#include <array>
#include <atomic>
#include <memory>

namespace amp_dsp
{
/** The processor's signal chain: owns the engine and every stage around it and runs them
    in order on each block (input stage, the engine oversampled, cabinet, post stage). The
    processor only feeds it parameters. */
class AmpChain
{
public:
    explicit AmpChain(std::unique_ptr<amp_dsp::AmpEngine> engineToUse);

    /** Base-rate preparation (rate above 1000 Hz, block of at least 64, 1 or 2 channels):
        builds the six oversamplers and prepares every stage. */
    void prepare(const juce::dsp::ProcessSpec& baseSpec);

    /** Clears signal state; nothing is freed. */
    void release();

    /** Every stage skips working out silence where that gives the same output to the bit
        (the default), or none does: only to compare the two. Before prepare. */
    void setSkipsSilence(bool shouldSkip);

    /** Runs the stages in place. Blocks longer than the prepared maximum are worked through
        in pieces of at most that size; channels beyond the prepared count are left alone.
        Audio thread; never allocates. */
    void process(juce::dsp::AudioBlock<float>& block) noexcept;

    /** Oversampling choice read from the parameters; applied at the next block. Factor
        index 0, 1, 2 is 2x, 4x, 8x; mode 0 is IIR, 1 linear phase. */
    void setPendingFactorIndex(int factorIndex) noexcept { oversampling.setPendingFactorIndex(factorIndex); }
    void setPendingModeIndex(int modeIndex) noexcept { oversampling.setPendingModeIndex(modeIndex); }

    /** Latency of the oversampler in use, in base-rate samples, rounded; 0 before the
        first prepare and for a chain without an engine, which is never oversampled. Any
        thread; the figures are taken in prepare, so this never touches an oversampler. */
    int getOversamplingLatency() const noexcept;

    /** The largest latency any of the oversamplers has, in base-rate samples, rounded; 0
        before the first prepare and without an engine. Any thread. */
    int getMaximumOversamplingLatency() const noexcept;

    /** True once after the audio thread has switched to another oversampler, so that the
        latency reported to the host can follow what is actually playing. */
    bool takeLatencyChange() noexcept { return oversampling.takeLatencyChange(); }

    /** Oversampling factor in use (2, 4 or 8). */
    int getActiveFactor() const noexcept { return oversampling.getActiveFactor(); }

    const OversamplingStage& getOversampling() const noexcept { return oversampling; }
    InputStage& getInputStage() noexcept { return inputStage; }
    const InputStage& getInputStage() const noexcept { return inputStage; }
    PostStage& getPostStage() noexcept { return postStage; }
    const PostStage& getPostStage() const noexcept { return postStage; }

    amp_dsp::AmpEngine* getEngine() const noexcept { return engineRaw; }
    amp_dsp::DualIRLoader& getIRLoader() noexcept { return irLoader; }
    const amp_dsp::DualIRLoader& getIRLoader() const noexcept { return irLoader; }
    const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }

private:
    void processPiece(juce::dsp::AudioBlock<float>& piece) noexcept;

    std::unique_ptr<amp_dsp::AmpEngine> engine;
    int initialStockA = ChainLimits::initialStockCabinetA;
    int initialStockB = ChainLimits::initialStockCabinetB;
    juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    InputStage inputStage;
    amp_dsp::AmpEngine* engineRaw = nullptr;
    OversamplingStage oversampling;
    amp_dsp::DualIRLoader irLoader;
    PostStage postStage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpChain)
};
} // namespace amp_dsp
