#include "plugin/AmpChain.h"

namespace amp_ui
{
AmpChain::AmpChain(std::unique_ptr<amp_dsp::AmpEngine> engineToUse)
    : engine(std::move(engineToUse)), engineRaw(engine.get())
{
    juce::ignoreUnused(initialStockA, initialStockB);
}

void AmpChain::prepare(const juce::dsp::ProcessSpec& baseSpec)
{
    spec = baseSpec;
    engineSpec = baseSpec;

    activeFactorIndex = pendingFactorIndex;
    activeModeIndex = pendingModeIndex;
    fadeRemaining = 0;
}

void AmpChain::release()
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    if (engineRaw != nullptr)
        engineRaw->reset();

    fadeRemaining = 0;
}

void AmpChain::process(juce::dsp::AudioBlock<float>& block) noexcept
{
    juce::ignoreUnused(block, fadeLength);
}
} // namespace amp_ui
