#pragma once

#include "dsp/core/ChannelLockstep.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <memory>

namespace amp_dsp
{
/** Zero-latency convolution with an impulse response of one or two channels, uniformly
    partitioned in blocks of 256 samples and run on FFTW (real transforms of 512).

    Nothing is delayed and any block size works. The older partitions' contribution to a
    block is summed once, when the block before it completes. A call of many samples
    transforms the current partial block and applies the first partition to it in the
    frequency domain; a short call (a host's 16 or 32-sample blocks) would pay for a
    transform pair on every call, so it applies the first partition to the current block's
    samples directly (a product of at most 256 taps a sample) and takes the previous block's
    part through the first partition from that once-a-block sum. A mono response is applied
    to each channel, a stereo one channel by channel.

    Identical channels cost one: while both inputs have carried the same samples since the
    last reset, one input history serves both outputs (a mono response's output is computed
    once and copied). The first call whose inputs differ gives the second history a copy of
    the first (only the partitions in use) and both run from there; the output is the same
    to the bit either way.

    Silence costs almost nothing: once a channel's input has been exactly 0 for as long as the
    response reaches back, its history holds nothing but zeros and its output is 0, so it is
    neither transformed nor multiplied until a sample that is not 0 arrives; the numbers are
    those of computing it all along. Two channels that parted and have both fallen silent
    share one history again.

    A convolution that is not heard can be fed instead of run: its history takes the input
    (one forward transform per 256 samples), so that its output is right the moment it is
    run again.

    load() and prepare() allocate (worker and message thread); process(), feed() and reset()
    never do. */
class PartitionedConvolution
{
public:
    class Scratch;

    /** With room of its own to work in. */
    PartitionedConvolution();
    /** Working in `shared`, which it shares with convolutions that never run at the same time
        as it (a cabinet slot's two engines, which the audio thread alone runs); `shared`
        outlives it. */
    explicit PartitionedConvolution(Scratch& shared);
    ~PartitionedConvolution();

    PartitionedConvolution(const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator=(const PartitionedConvolution&) = delete;

    /** Sizes the input histories for up to `numChannels` (1 or 2) and clears them. */
    void prepare(int numChannels);

    /** Takes a new response (its first one or two channels; at the running rate) and
        clears the histories. An empty response convolves to silence. */
    void load(const juce::AudioBuffer<float>& impulseResponse);

    /** Clears the histories; the response is kept. */
    void reset() noexcept;

    /** Convolves `numChannels` (at most the prepared count) input channels into the
        outputs (separate buffers of `numSamples`). */
    void process(const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;

    /** Takes the input into the histories without computing an output. */
    void feed(const float* const* inputs, int numChannels, int numSamples) noexcept;

    /** On by default; off only to compare (silence is then worked out like any input). */
    void setSkipsSilence(bool shouldSkip) noexcept { skipsSilence = shouldSkip; }

    /** True while one history serves both channels. */
    bool isSharingChannels() const noexcept { return numPreparedChannels == 2 && lockstep.isInLockstep(); }

    /** Samples of the response loaded. */
    int getResponseLength() const noexcept { return responseLength; }

    static constexpr int partitionSize = 256;

private:
    /** Floats in FFTW's alignment, zeroed when allocated. */
    class AlignedFloats
    {
    public:
        AlignedFloats() = default;
        ~AlignedFloats();
        AlignedFloats(const AlignedFloats&) = delete;
        AlignedFloats& operator=(const AlignedFloats&) = delete;

        void allocate(std::size_t count);
        float* get() noexcept { return data; }
        const float* get() const noexcept { return data; }

    private:
        float* data = nullptr;
    };

public:
    /** What process() works in: a spectrum and its inverse transform. Nothing else touches it
        (not load(), prepare() or feed()), so an engine can be loaded on another thread while
        one it shares its scratch with plays. */
    class Scratch
    {
    public:
        Scratch();

    private:
        friend class PartitionedConvolution;
        AlignedFloats sum; // spectrum of one output
        AlignedFloats samples; // its inverse transform
    };

private:
    /** One input channel's past: the transform window (the previous block, then the
        current one as far as it is filled, then zeros) and the spectra of the last blocks. */
    struct History
    {
        AlignedFloats window;
        AlignedFloats spectra; // numPartitions blocks, a ring; `newest` is the current block
        int filled = 0;
        int newest = 0;
        int quiet = 0; // input samples in a row, up to the last one, that were 0 (capped)
    };

    void allocateResults();
    void allocateHistories();
    void clearHistory(History& history) noexcept;
    void copyHistory(History& to, const History& from) noexcept;
    void keepChannelsApartIfTheyDiffer(const float* const* inputs, int numChannels, int numSamples) noexcept;
    void step(const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;
    void runHistory(int h, const float* input, float* const* outputs, int numOutputs,
                    int numSamples) noexcept;
    void advance(History& history) noexcept;
    /** A history's block is complete: on to the next. */
    void finishBlock(int h) noexcept;
    /** True while everything the history holds is 0: its input has been 0 for as long as the
        response reaches back. */
    bool isAtRest(const History& history) const noexcept;
    void rejoinChannelsIfBothAtRest(const float* const* inputs, int numChannels, int numSamples) noexcept;
    /** The older blocks' part of the current block's output for one output channel, as a
        spectrum (once per block). */
    const float* olderBlocksSpectrum(int h, int channel, int responseChannel) noexcept;
    /** All but the current block's samples' part of the current block's output, as samples
        (once per block, for the direct first partition). */
    const float* earlierInputOutput(int h, int channel, int responseChannel) noexcept;
    /** The first partition applied directly to the current block's samples from `from`
        (`numSamples` of them), added to `out`. */
    void addDirectHead(const History& history, int responseChannel, int from, int numSamples,
                       float* out) const noexcept;

    float* spectrum(History& history, int block) noexcept;
    const float* responseSpectrum(int channel, int partition) const noexcept;

    int responseLength = 0;
    int numPartitions = 0;
    int numResponseChannels = 0; // 0 (no response), 1 or 2
    int numPreparedChannels = 0;
    bool skipsSilence = true;
    ChannelLockstep lockstep;

    AlignedFloats response; // partition spectra, channel by channel, scaled by 1 / 512
    AlignedFloats head; // the first partition's taps, channel by channel
    std::array<History, 2> histories;
    std::array<AlignedFloats, 2> tails; // per output: the older partitions' sum for this block
    std::array<bool, 2> tailValid { false, false };
    // Per output: what all input before the current block gives in it (for the direct head).
    std::array<AlignedFloats, 2> earlier;
    std::array<bool, 2> earlierValid { false, false };
    std::unique_ptr<Scratch> ownScratch;
    Scratch& scratch;
};
} // namespace amp_dsp
