#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace amp_dsp
{
/** Up- and down-sampling by 2, 4 or 8 in cascaded 2x stages for one or two channels: the
    half-band polyphase IIR (minimum phase) or equiripple FIR (linear phase) filters that
    juce::dsp::Oversampling designs at maximum quality, computed as it computes them, sample
    for sample, and reporting the same latency.

    What it adds is access to each channel's filter state, so that two channels that have
    carried the same samples can be worked out once and part without a trace
    (copyChannelState). Built and sized off the audio thread; reset() and the processing
    never allocate. */
class HalfBandOversampler
{
public:
    enum class Filter
    {
        polyphaseIIR,
        equirippleFIR,
    };

    /** numStages 1, 2 or 3 (2x, 4x, 8x). */
    HalfBandOversampler(std::size_t numChannels, std::size_t numStages, Filter filter);

    /** Sizes the stage buffers for blocks of up to this many base-rate samples; clears. */
    void initProcessing(std::size_t maximumBlockSize);

    void reset() noexcept;

    /** Latency in base-rate samples (fractional), as juce::dsp::Oversampling reports it. */
    float getLatencyInSamples() const noexcept { return latency; }

    std::size_t getFactor() const noexcept { return std::size_t(1) << stages.size(); }

    /** Up-samples the first numChannels channels of the block; the result lives in the
        last stage's buffer, numChannels channels of factor × the block's samples. */
    juce::dsp::AudioBlock<float> processSamplesUp(const juce::dsp::AudioBlock<const float>& block) noexcept;

    /** The last stage's buffer: numChannels channels of numSamples (at most what
        initProcessing sized), for a caller that fills a channel itself. */
    juce::dsp::AudioBlock<float> getUpsampledBuffer(std::size_t channels, std::size_t numSamples) noexcept
    {
        return juce::dsp::AudioBlock<float>(stages.back().buffer)
            .getSubsetChannelBlock(0, std::min(channels, numChannels))
            .getSubBlock(0, numSamples);
    }

    /** Down-samples the last up-sampled result, as far as the block's channels and samples
        go, into the block. */
    void processSamplesDown(juce::dsp::AudioBlock<float>& block) noexcept;

    /** True when every up-sampling filter of the channel holds only zeros: silence in then
        gives silence out, to the bit, and leaves them so. */
    bool upsamplerIsClear(std::size_t channel) const noexcept;

    /** The same for the down-sampling filters. */
    bool downsamplerIsClear(std::size_t channel) const noexcept;

    /** Gives channel `to` the filter state of channel `from`. */
    void copyChannelState(std::size_t to, std::size_t from) noexcept;

private:
    struct Stage
    {
        Filter filter;
        std::vector<float> up, down; // IIR: all-pass coefficients, direct path first; FIR: taps
        // Per channel: IIR all-pass states (up, down) and the delayed path's last output;
        // FIR delay lines (up, down, the down-sampler's centre line) and its position.
        std::vector<std::vector<float>> stateUp, stateDown, stateDown2;
        std::vector<float> delayDown;
        std::vector<std::size_t> position;
        std::vector<std::size_t> windowUp, windowDown; // FIR: where each ring's window starts
        juce::AudioBuffer<float> buffer; // this stage's up-sampled output

        void up2(const juce::dsp::AudioBlock<const float>& in) noexcept;
        void down2(juce::dsp::AudioBlock<float>& out) noexcept;
        void reset() noexcept;
        void snapToZero(std::vector<std::vector<float>>& states) noexcept;
    };

    /** FIR outputs summed side by side. */
    static constexpr std::size_t outputsAtOnce = 4;

    /** Samples of a FIR ring (held twice over): room for that many windows, each two samples
        after the one before, made even so that a ring position keeps its parity. */
    static constexpr std::size_t ringLength(std::size_t taps) noexcept
    {
        return taps + 2 * (outputsAtOnce - 1) + (taps & 1);
    }

    std::size_t numChannels;
    std::vector<Stage> stages;
    float latency = 0.0f;
};
} // namespace amp_dsp
