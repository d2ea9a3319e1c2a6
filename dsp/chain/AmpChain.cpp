/*
 * Passes each block in place through the input stage, the oversampled engine, the cabinet and the
 * post stage, in that order. The spec stored by prepare sets both the channel count and the
 * largest piece that process hands on, so prepare comes before process. A chain without an engine
 * skips the oversampled step and reports zero latency, while the other stages still run.
 */
#include "dsp/chain/AmpChain.h"

#include <algorithm>

namespace amp_dsp
{
// The engine member is declared ahead of engineRaw, so it already holds the moved pointer when
// get() is called here.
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

    if (engineRaw != nullptr)
        oversampling.prepare(spec, *engineRaw);

    irLoader.prepare(spec);
    postStage.prepare(spec);
}

void AmpChain::setSkipsSilence(bool shouldSkip)
{
    oversampling.setSkipsSilence(shouldSkip);
    if (engineRaw != nullptr)
        engineRaw->setSkipsSilence(shouldSkip);
    irLoader.setSkipsSilence(shouldSkip);
    postStage.setSkipsSilence(shouldSkip);
}

void AmpChain::release()
{
    inputStage.reset();
    oversampling.reset();

    if (engineRaw != nullptr)
        engineRaw->reset();

    irLoader.reset();
    postStage.reset();
}

int AmpChain::getOversamplingLatency() const noexcept
{
    // Without an engine the block is not oversampled, so it is not delayed either.
    return engineRaw != nullptr ? oversampling.getLatency() : 0;
}

int AmpChain::getMaximumOversamplingLatency() const noexcept
{
    return engineRaw != nullptr ? oversampling.getMaximumLatency() : 0;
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

    // With a maximum of 512, a block of 1200 samples goes through as 512, 512 and 176. Stage state
    // carries over from piece to piece.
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
        // Read after the input stage has run, so that the engine gets the gain as it stands at
        // this piece's end, and set before the engine processes that piece.
        engineRaw->setInputGain(inputStage.getCurrentInputGain());
        oversampling.process(piece, *engineRaw);
    }

    irLoader.process(piece);
    postStage.process(piece);
}
} // namespace amp_dsp
