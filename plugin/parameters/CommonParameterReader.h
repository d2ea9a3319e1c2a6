#pragma once

#include "dsp/chain/AmpChain.h"
#include "plugin/parameters/CommonParameters.h"
#include "plugin/parameters/SoundChangeOrder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace amp_ui
{
/** Reads the common parameters into the chain's stages, once per block (and on
    prepareToPlay): one pass over the common table, in which each polled parameter names
    what it sets. Floats are clamped to their ranges, a choice becomes its index (truncated),
    a toggle is on from 0.5; each is read where a change of sound has it played this block
    (SoundChangeOrder::source). A parameter that does not exist, or holds no finite number,
    leaves its setting as it was. The stock cabinet choices are not polled: their listener
    asks the loader for a cabinet when they change. */
class CommonParameterReader
{
public:
    /** Takes the parameters' raw values from the tree, which outlives the reader. */
    explicit CommonParameterReader(juce::AudioProcessorValueTreeState& apvts);

    /** Audio thread: no allocation, no lock. */
    void applyTo(amp_dsp::AmpChain& chain, const SoundChangeOrder& order) const noexcept;

private:
    std::array<const std::atomic<float>*, CommonParameters::kAll.size()> raw {};
};
} // namespace amp_ui
