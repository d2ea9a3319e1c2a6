#include "dsp/cabinet/PartitionedConvolution.h"

#include "dsp/core/FiniteSamples.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace amp_dsp
{
namespace
{
constexpr int kBlock = PartitionedConvolution::partitionSize;
constexpr int kTransform = 2 * kBlock;
constexpr int kBins = kBlock + 1;
// Spectra are stored kStride complex values apart, so that each one starts on a 32-byte
// boundary as the transforms were planned for; the bins past kBins stay 0.
constexpr int kStride = 260;
static_assert(kStride >= kBins, "every bin of a spectrum must fit its stride");
constexpr std::size_t kSpectrumFloats = 2 * kStride;
// Silent samples counted in a row: beyond any response's reach, and far from overflowing.
constexpr int kQuietCap = 1 << 30;

/** The two transforms every convolution uses, planned once for the process on buffers of
    FFTW's own alignment. FFTW_ESTIMATE keeps the plan, and so the output, the same on every
    run; no buffering, so that executing a plan never allocates. */
struct Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    Plans()
    {
        float* time = fftwf_alloc_real(kTransform);
        fftwf_complex* frequency = fftwf_alloc_complex(kStride);
        const unsigned flags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
        forward = fftwf_plan_dft_r2c_1d(kTransform, time, frequency, flags);
        inverse = fftwf_plan_dft_c2r_1d(kTransform, frequency, time, flags);
        fftwf_free(frequency);
        fftwf_free(time);
    }
};

const Plans& plans()
{
    // Planning is not thread-safe in FFTW; a function-local static is made once, by one
    // thread, and only this file plans.
    static const Plans shared;
    return shared;
}

void forwardTransform(float* time, float* frequency) noexcept
{
    fftwf_execute_dft_r2c(plans().forward, time, reinterpret_cast<fftwf_complex*>(frequency));
}

// The direct first partition works out this many outputs at a time, each group over every tap
// that reaches the current block's samples.
constexpr int kHeadGroup = 16;
// The transform path's cost for one call (a forward and an inverse transform of 512 and one
// spectrum product) in multiply-adds of the direct path: calls whose direct work costs less
// take the direct path. Measured with the cabinet benchmark at 16 to 512-sample blocks: from
// 6000 to 12000 the 16 and 32-sample blocks cost the same, above 8000 the 128-sample ones more.
constexpr int kTransformPairInMultiplyAdds = 8000;

using Float8 = float __attribute__((vector_size(32)));

/** v += h * the eight samples from p (through a reference: a 256-bit vector by value would
    take another calling convention in the plain build than in the wide one). */
[[gnu::always_inline]] inline void addProduct8(Float8& v, const Float8& h, const float* p) noexcept
{
    Float8 x;
    std::memcpy(&x, p, sizeof x);
    v += h * x;
}

/** out[i] += sum over taps k of taps[k] x[from + i - k], x the current block with zeros before
    it. Groups of outputs side by side, the taps taken two at a time into two sets of sums so
    that no sum waits on the one before. The taps that reach before the block for some outputs
    of a group read a copy of its first samples with zeros before them.

    Each output's sum is taken in the same order at any vector width, so that the build for
    processors with 256-bit vectors gives the same bits as the plain one; neither fuses a
    multiplication into an addition. */
[[gnu::always_inline]] inline void directProducts(const float* taps, int numTaps, const float* block,
                                                  int from, int numSamples, float* out) noexcept
{
    static_assert(kHeadGroup == 16, "a group is two vectors of eight outputs");
    for (int g = 0; g < numSamples; g += kHeadGroup)
    {
        const int first = from + g; // the group's first output, in the block
        const int common = std::min(numTaps, first + 1); // taps that reach the block for all
        const int reach = std::min(numTaps, first + kHeadGroup); // taps beyond meet only zeros
        float start[2 * kHeadGroup] {};
        if (reach > common)
            std::copy_n(block, kHeadGroup, start + kHeadGroup);
        const auto samplesFor
            = [&](int k) { return k <= first ? block + first - k : start + kHeadGroup + first - k; };

        Float8 a0 {}, a1 {}, b0 {}, b1 {};
        const auto pair = [&](int k, const float* x0, const float* x1)
        {
            const Float8 h0 = Float8 {} + taps[k];
            const Float8 h1 = Float8 {} + taps[k + 1];
            addProduct8(a0, h0, x0);
            addProduct8(a1, h0, x0 + 8);
            addProduct8(b0, h1, x1);
            addProduct8(b1, h1, x1 + 8);
        };
        int k = 0;
        for (; k + 1 < common; k += 2)
            pair(k, block + first - k, block + first - k - 1);
        for (; k + 1 < reach; k += 2)
            pair(k, samplesFor(k), samplesFor(k + 1));
        if (k < reach)
        {
            const Float8 h0 = Float8 {} + taps[k];
            const float* x0 = samplesFor(k);
            addProduct8(a0, h0, x0);
            addProduct8(a1, h0, x0 + 8);
        }
        const Float8 sums[] = { a0 + b0, a1 + b1 };
        const int m = std::min(kHeadGroup, numSamples - g);
        for (int i = 0; i < m; ++i)
            out[g + i] += sums[i / 8][i % 8];
    }
}

void addDirectProductsPlain(const float* taps, int numTaps, const float* block, int from, int numSamples,
                            float* out) noexcept
{
    directProducts(taps, numTaps, block, from, numSamples, out);
}

__attribute__((target("avx"))) void addDirectProductsWide(const float* taps, int numTaps, const float* block,
                                                          int from, int numSamples, float* out) noexcept
{
    directProducts(taps, numTaps, block, from, numSamples, out);
}

/** Whether the processor has 256-bit vectors, asked once when the program loads (not through
    an indirect function, whose resolver would run before a sanitizer's runtime is ready). */
const bool hasWideVectors = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

void addDirectProducts(const float* taps, int numTaps, const float* block, int from, int numSamples,
                       float* out) noexcept
{
    if (hasWideVectors)
        addDirectProductsWide(taps, numTaps, block, from, numSamples, out);
    else
        addDirectProductsPlain(taps, numTaps, block, from, numSamples, out);
}

/** The direct path's multiply-adds for the current block's samples from `from`, `n` of them. */
constexpr int directHeadCost(int from, int n) noexcept
{
    // Each group of outputs takes every tap up to its last output's position.
    const int groups = (n + kHeadGroup - 1) / kHeadGroup;
    return groups * kHeadGroup * std::min(kBlock, from + (groups + 1) * kHeadGroup / 2);
}

/** x = acc + x * h, complex, over every stored bin (the numbers of multiplyAdd() onto a copy
    of acc). */
void addProductOnto(float* x, const float* h, const float* acc) noexcept
{
    for (std::size_t i = 0; i < kSpectrumFloats; i += 2)
    {
        const float xr = x[i], xi = x[i + 1], hr = h[i], hi = h[i + 1];
        x[i] = acc[i] + (xr * hr - xi * hi);
        x[i + 1] = acc[i + 1] + (xr * hi + xi * hr);
    }
}

/** acc += x * h, complex, over every stored bin. */
void multiplyAdd(float* acc, const float* x, const float* h) noexcept
{
    for (std::size_t i = 0; i < kSpectrumFloats; i += 2)
    {
        const float xr = x[i], xi = x[i + 1], hr = h[i], hi = h[i + 1];
        acc[i] += xr * hr - xi * hi;
        acc[i + 1] += xr * hi + xi * hr;
    }
}
} // namespace

PartitionedConvolution::AlignedFloats::~AlignedFloats()
{
    fftwf_free(data);
}

void PartitionedConvolution::AlignedFloats::allocate(std::size_t count)
{
    fftwf_free(data);
    data = count > 0 ? fftwf_alloc_real(count) : nullptr;
    if (data != nullptr)
        std::fill_n(data, count, 0.0f);
}

PartitionedConvolution::Scratch::Scratch()
{
    plans();
    sum.allocate(kSpectrumFloats);
    samples.allocate(kTransform);
}

PartitionedConvolution::PartitionedConvolution()
    : ownScratch(std::make_unique<Scratch>()), scratch(*ownScratch)
{
    allocateResults();
}

PartitionedConvolution::PartitionedConvolution(Scratch& shared) : scratch(shared)
{
    allocateResults();
}

void PartitionedConvolution::allocateResults()
{
    plans();
    for (auto& tail : tails)
        tail.allocate(kSpectrumFloats);
    for (auto& e : earlier)
        e.allocate(kBlock);
}

PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::prepare(int numChannels)
{
    numPreparedChannels = std::clamp(numChannels, 1, 2);
    allocateHistories();
}

void PartitionedConvolution::load(const juce::AudioBuffer<float>& impulseResponse)
{
    responseLength = std::max(0, impulseResponse.getNumSamples());
    numResponseChannels = responseLength > 0 ? std::clamp(impulseResponse.getNumChannels(), 0, 2) : 0;
    if (numResponseChannels == 0)
        responseLength = 0;
    numPartitions = (responseLength + kBlock - 1) / kBlock;

    response.allocate(static_cast<std::size_t>(numResponseChannels * numPartitions) * kSpectrumFloats);
    head.allocate(static_cast<std::size_t>(numResponseChannels * kBlock));
    AlignedFloats segment;
    segment.allocate(kTransform);
    const float scale = 1.0f / static_cast<float>(kTransform);
    for (int channel = 0; channel < numResponseChannels; ++channel)
    {
        const float* ir = impulseResponse.getReadPointer(channel);
        std::copy_n(ir, std::min(kBlock, responseLength), head.get() + channel * kBlock);
        for (int p = 0; p < numPartitions; ++p)
        {
            std::fill_n(segment.get(), kTransform, 0.0f);
            const int start = p * kBlock;
            const int count = std::min(kBlock, responseLength - start);
            for (int i = 0; i < count; ++i)
                segment.get()[i] = ir[start + i] * scale;
            forwardTransform(segment.get(), const_cast<float*>(responseSpectrum(channel, p)));
        }
    }

    allocateHistories();
}

void PartitionedConvolution::allocateHistories()
{
    for (int h = 0; h < 2; ++h)
    {
        auto& history = histories[static_cast<std::size_t>(h)];
        const bool used = h < numPreparedChannels;
        // (with room for the last group of the direct head to read past the block)
        history.window.allocate(used ? kTransform + kHeadGroup : 0);
        history.spectra.allocate(used ? static_cast<std::size_t>(std::max(numPartitions, 1)) * kSpectrumFloats
                                      : 0);
    }
    reset();
}

void PartitionedConvolution::reset() noexcept
{
    for (int h = 0; h < numPreparedChannels; ++h)
        clearHistory(histories[static_cast<std::size_t>(h)]);
    tailValid = { false, false };
    earlierValid = { false, false };
    lockstep.restart();
}

void PartitionedConvolution::clearHistory(History& history) noexcept
{
    std::fill_n(history.window.get(), kTransform, 0.0f);
    std::fill_n(history.spectra.get(), static_cast<std::size_t>(std::max(numPartitions, 1)) * kSpectrumFloats,
                0.0f);
    history.filled = 0;
    history.newest = 0;
    history.quiet = 0;
}

void PartitionedConvolution::copyHistory(History& to, const History& from) noexcept
{
    std::copy_n(from.window.get(), kTransform, to.window.get());
    std::copy_n(from.spectra.get(), static_cast<std::size_t>(std::max(numPartitions, 1)) * kSpectrumFloats,
                to.spectra.get());
    to.filled = from.filled;
    to.newest = from.newest;
    to.quiet = from.quiet;
}

float* PartitionedConvolution::spectrum(History& history, int block) noexcept
{
    return history.spectra.get() + static_cast<std::size_t>(block) * kSpectrumFloats;
}

const float* PartitionedConvolution::responseSpectrum(int channel, int partition) const noexcept
{
    return response.get() + static_cast<std::size_t>(channel * numPartitions + partition) * kSpectrumFloats;
}

void PartitionedConvolution::keepChannelsApartIfTheyDiffer(const float* const* inputs, int numChannels,
                                                           int numSamples) noexcept
{
    if (numPreparedChannels < 2)
        return;

    lockstep.canShare(inputs[0], numChannels == 2 ? inputs[1] : nullptr, static_cast<std::size_t>(numSamples),
                      [this]
                      {
                          copyHistory(histories[1], histories[0]);
                          tailValid[1] = false;
                          earlierValid[1] = false;
                      });
}

void PartitionedConvolution::process(const float* const* inputs, float* const* outputs, int numChannels,
                                     int numSamples) noexcept
{
    numChannels = std::min(numChannels, numPreparedChannels);
    if (numChannels < 1 || numSamples < 1)
        return;

    if (numResponseChannels == 0)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill_n(outputs[c], numSamples, 0.0f);
        return;
    }

    rejoinChannelsIfBothAtRest(inputs, numChannels, numSamples);
    keepChannelsApartIfTheyDiffer(inputs, numChannels, numSamples);
    step(inputs, outputs, numChannels, numSamples);
}

void PartitionedConvolution::feed(const float* const* inputs, int numChannels, int numSamples) noexcept
{
    numChannels = std::min(numChannels, numPreparedChannels);
    if (numChannels < 1 || numSamples < 1 || numResponseChannels == 0)
        return;

    rejoinChannelsIfBothAtRest(inputs, numChannels, numSamples);
    keepChannelsApartIfTheyDiffer(inputs, numChannels, numSamples);
    step(inputs, nullptr, numChannels, numSamples);
}

bool PartitionedConvolution::isAtRest(const History& history) const noexcept
{
    // The spectra in use cover the input of the last numPartitions blocks before the current
    // one, and the window the current one; the spectrum a skipped block leaves in its place in
    // the ring is that of the block numPartitions before it, and the block before that.
    return history.quiet >= (numPartitions + 1) * kBlock + history.filled;
}

void PartitionedConvolution::rejoinChannelsIfBothAtRest(const float* const* inputs, int numChannels,
                                                        int numSamples) noexcept
{
    // Two histories of nothing but zeros, at the same point of their blocks, are the same
    // history: the first serves both again.
    const auto& first = histories[0];
    const auto& second = histories[1];
    if (lockstep.isInLockstep() || numChannels != 2 || !skipsSilence || first.filled != second.filled
        || first.newest != second.newest || !isAtRest(first) || !isAtRest(second)
        || !isSilent(inputs[0], static_cast<std::size_t>(numSamples))
        || !isSilent(inputs[1], static_cast<std::size_t>(numSamples)))
        return;
    lockstep.rejoin();
    tailValid[1] = earlierValid[1] = false;
}

void PartitionedConvolution::step(const float* const* inputs, float* const* outputs, int numChannels,
                                  int numSamples) noexcept
{
    // In lockstep the first history serves both outputs; otherwise each channel runs on its own.
    if (lockstep.isInLockstep())
    {
        runHistory(0, inputs[0], outputs, numChannels, numSamples);
        return;
    }
    for (int c = 0; c < numChannels; ++c)
        runHistory(c, inputs[c], outputs, 1, numSamples);
}

void PartitionedConvolution::runHistory(int h, const float* input, float* const* outputs, int numOutputs,
                                        int numSamples) noexcept
{
    auto& history = histories[static_cast<std::size_t>(h)];

    for (int done = 0; done < numSamples;)
    {
        // A piece never crosses the end of a block.
        const int from = history.filled;
        const int n = std::min(numSamples - done, kBlock - from);
        const bool silent = isSilent(input + done, static_cast<std::size_t>(n));
        history.quiet = silent ? std::min(history.quiet + n, kQuietCap) : 0;
        std::copy_n(input + done, n, history.window.get() + kBlock + from);
        history.filled += n;

        // Nothing but zeros in the history and the input: its output is 0 and its spectra stay
        // the zeros they are.
        if (silent && skipsSilence && isAtRest(history))
        {
            for (int k = 0; outputs != nullptr && k < numOutputs; ++k)
                std::fill_n(outputs[h + k] + done, n, 0.0f);
            if (history.filled == kBlock)
                finishBlock(h);
            done += n;
            continue;
        }

        // A short piece takes the direct head; a long one the current block's spectrum, as
        // far as it is filled (the rest of the window is zeros). When the block is complete
        // its spectrum is the one kept for the blocks after it.
        const bool direct = outputs != nullptr && directHeadCost(from, n) < kTransformPairInMultiplyAdds;
        if ((outputs != nullptr && !direct) || history.filled == kBlock)
            forwardTransform(history.window.get(), spectrum(history, history.newest));

        for (int k = 0; outputs != nullptr && k < numOutputs; ++k)
        {
            const int channel = h + k;
            float* out = outputs[channel] + done;
            if (k == 1 && numResponseChannels == 1)
            {
                std::copy_n(outputs[h] + done, n, out);
                continue;
            }

            const int responseChannel = numResponseChannels == 2 ? channel : 0;
            if (direct)
            {
                std::copy_n(earlierInputOutput(h, channel, responseChannel) + from, n, out);
                addDirectHead(history, responseChannel, from, n, out);
                continue;
            }

            std::copy_n(olderBlocksSpectrum(h, channel, responseChannel), kSpectrumFloats, scratch.sum.get());
            multiplyAdd(scratch.sum.get(), spectrum(history, history.newest),
                        responseSpectrum(responseChannel, 0));
            fftwf_execute_dft_c2r(plans().inverse, reinterpret_cast<fftwf_complex*>(scratch.sum.get()),
                                  scratch.samples.get());
            std::copy_n(scratch.samples.get() + kBlock + from, n, out);
        }

        if (history.filled == kBlock)
            finishBlock(h);
        done += n;
    }
}

void PartitionedConvolution::finishBlock(int h) noexcept
{
    advance(histories[static_cast<std::size_t>(h)]);
    // The outputs this history serves need the next block's sums of older blocks.
    for (int channel = h; channel < (lockstep.isInLockstep() ? 2 : h + 1); ++channel)
    {
        tailValid[static_cast<std::size_t>(channel)] = false;
        earlierValid[static_cast<std::size_t>(channel)] = false;
    }
}

const float* PartitionedConvolution::olderBlocksSpectrum(int h, int channel, int responseChannel) noexcept
{
    auto& history = histories[static_cast<std::size_t>(h)];
    auto& tail = tails[static_cast<std::size_t>(channel)];
    if (!tailValid[static_cast<std::size_t>(channel)])
    {
        std::fill_n(tail.get(), kSpectrumFloats, 0.0f);
        for (int p = 1; p < numPartitions; ++p)
        {
            const int block = (history.newest - p + numPartitions) % numPartitions;
            multiplyAdd(tail.get(), spectrum(history, block), responseSpectrum(responseChannel, p));
        }
        tailValid[static_cast<std::size_t>(channel)] = true;
    }
    return tail.get();
}

const float* PartitionedConvolution::earlierInputOutput(int h, int channel, int responseChannel) noexcept
{
    auto& result = earlier[static_cast<std::size_t>(channel)];
    if (!earlierValid[static_cast<std::size_t>(channel)])
    {
        // The previous block alone through the first partition (its spectrum with the current
        // block's half of the window zero), plus the older blocks through the others.
        const auto& history = histories[static_cast<std::size_t>(h)];
        std::copy_n(history.window.get(), kBlock, scratch.samples.get());
        std::fill_n(scratch.samples.get() + kBlock, kBlock, 0.0f);
        forwardTransform(scratch.samples.get(), scratch.sum.get());
        addProductOnto(scratch.sum.get(), responseSpectrum(responseChannel, 0),
                       olderBlocksSpectrum(h, channel, responseChannel));
        fftwf_execute_dft_c2r(plans().inverse, reinterpret_cast<fftwf_complex*>(scratch.sum.get()),
                              scratch.samples.get());
        std::copy_n(scratch.samples.get() + kBlock, kBlock, result.get());
        earlierValid[static_cast<std::size_t>(channel)] = true;
    }
    return result.get();
}

void PartitionedConvolution::addDirectHead(const History& history, int responseChannel, int from,
                                           int numSamples, float* out) const noexcept
{
    addDirectProducts(head.get() + responseChannel * kBlock, std::min(kBlock, responseLength),
                      history.window.get() + kBlock, from, numSamples, out);
}

void PartitionedConvolution::advance(History& history) noexcept
{
    history.newest = (history.newest + 1) % std::max(numPartitions, 1);
    float* window = history.window.get();
    std::copy_n(window + kBlock, kBlock, window);
    std::fill_n(window + kBlock, kBlock, 0.0f);
    history.filled = 0;
}
} // namespace amp_dsp
