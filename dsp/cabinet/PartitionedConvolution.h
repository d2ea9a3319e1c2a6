#pragma once

#include "dsp/core/ChannelLockstep.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>

namespace amp_dsp
{
/** Zero-latency convolution with an impulse response of one or two channels, uniformly
    partitioned in blocks of 256 samples and run on FFTW (real transforms of 512).

    Every call computes the current partial block's spectrum and adds the older
    partitions' contribution, which is summed once per completed block; so any block size
    works and nothing is delayed. A mono response is applied to each channel, a stereo one
    channel by channel.

    Identical channels cost one: while both inputs have carried the same samples since the
    last reset, one input history serves both outputs (a mono response's output is computed
    once and copied). The first call whose inputs differ gives the second history a copy of
    the first (only the partitions in use) and both run from there; the output is the same
    to the bit either way.

    A convolution that is not heard can be fed instead of run: its history takes the input
    (one forward transform per 256 samples), so that its output is right the moment it is
    run again.

    load() and prepare() allocate (worker and message thread); process(), feed() and reset()
    never do. */
class PartitionedConvolution
{
public:
    PartitionedConvolution();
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

    /** One input channel's past: the transform window (the previous block, then the
        current one as far as it is filled, then zeros) and the spectra of the last blocks. */
    struct History
    {
        AlignedFloats window;
        AlignedFloats spectra; // numPartitions blocks, a ring; `newest` is the current block
        int filled = 0;
        int newest = 0;
    };

    void allocateHistories();
    void clearHistory(History& history) noexcept;
    void copyHistory(History& to, const History& from) noexcept;
    void keepChannelsApartIfTheyDiffer(const float* const* inputs, int numChannels, int numSamples) noexcept;
    void step(const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;
    void runHistory(int h, const float* input, float* const* outputs, int numOutputs,
                    int numSamples) noexcept;
    void advance(History& history) noexcept;

    float* spectrum(History& history, int block) noexcept;
    const float* responseSpectrum(int channel, int partition) const noexcept;

    int responseLength = 0;
    int numPartitions = 0;
    int numResponseChannels = 0; // 0 (no response), 1 or 2
    int numPreparedChannels = 0;
    ChannelLockstep lockstep;

    AlignedFloats response; // partition spectra, channel by channel, scaled by 1 / 512
    std::array<History, 2> histories;
    std::array<AlignedFloats, 2> tails; // per output: the older partitions' sum for this block
    std::array<bool, 2> tailValid { false, false };
    AlignedFloats sum; // spectrum of one output
    AlignedFloats samples; // its inverse transform
};
} // namespace amp_dsp
