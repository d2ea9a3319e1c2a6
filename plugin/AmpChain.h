#pragma once

#include "dsp/AmpEngine.h"

#include <array>
#include <memory>

namespace amp_ui
{
/** The processor's signal chain: owns the engine and every stage around it and runs them
    in order on each block. The processor only feeds it parameters. */
class AmpChain
{
public:
    explicit AmpChain(std::unique_ptr<amp_dsp::AmpEngine> engineToUse);

    /** Base-rate preparation (rate above 1000 Hz, block of at least 64, 1 or 2 channels). */
    void prepare(const juce::dsp::ProcessSpec& baseSpec);

    /** Clears signal state; nothing is freed. */
    void release();

    /** Runs the stages in place on one or two channels. Audio thread; never allocates. */
    void process(juce::dsp::AudioBlock<float>& block) noexcept;

    /** Oversampling choice read from the parameters; applied at the next block. */
    void setPendingFactorIndex(int factorIndex) noexcept { pendingFactorIndex = factorIndex; }
    void setPendingModeIndex(int modeIndex) noexcept { pendingModeIndex = modeIndex; }

    amp_dsp::AmpEngine* getEngine() const noexcept { return engineRaw; }
    const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }

    static constexpr int kNumOversamplingConfigs = 6;

private:
    std::unique_ptr<amp_dsp::AmpEngine> engine;
    int initialStockA = 0;
    int initialStockB = 1;
    juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };

    amp_dsp::AmpEngine* engineRaw = nullptr;
    juce::dsp::ProcessSpec engineSpec { 48000.0, 512, 2 };
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, kNumOversamplingConfigs> oversamplers;
    int pendingFactorIndex = 1;
    int pendingModeIndex = 0;
    int activeFactorIndex = 1;
    int activeModeIndex = 0;
    int fadeLength = 256;
    int fadeRemaining = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpChain)
};
} // namespace amp_ui
