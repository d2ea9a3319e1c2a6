/*
 * Raises a block's sample rate by 2, 4 or 8 through a cascade of half-band stages, and brings it
 * down again through the same stages in reverse. The constructor designs the filters, and
 * initProcessing must size the buffers before any audio passes. Going up leaves the result in the
 * last stage's buffer, where the caller changes it in place; going down takes its input from that
 * same buffer. Each stage keeps separate filter history per channel and direction, which carries
 * over between blocks.
 */
#include "dsp/chain/HalfBandOversampler.h"

#include <algorithm>
#include <array>

namespace amp_dsp
{
namespace
{
using Design = juce::dsp::FilterDesign<float>;

/** The two all-pass paths' first-order coefficients: the direct path, then the delayed
    one without its leading delay. */
std::vector<float> allPassCoefficients(float transitionWidth, float stopbandDb)
{
    // A first-order all-pass is fixed by one number, so only the first coefficient of each section
    // is kept. Both paths go into one list, direct path first, and the processing code finds the
    // border from the count alone: 5 coefficients split into 3 direct and 2 delayed.
    const auto structure
        = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod(transitionWidth, stopbandDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back(structure.directPath.getObjectPointer(i)->coefficients[0]);
    // Starts at 1 because the leading delay is no all-pass. Going up, it becomes the odd output
    // place; going down, it becomes the value held over from one output to the next.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back(structure.delayedPath.getObjectPointer(i)->coefficients[0]);
    return coefficients;
}

std::vector<float> halfBandTaps(float transitionWidth, float stopbandDb)
{
    const auto design = Design::designFIRLowpassHalfBandEquirippleMethod(transitionWidth, stopbandDb);
    const auto* taps = design->getRawCoefficients();
    // A filter of order 6 has 7 taps, hence the + 1. The FIR loops rely on the count being odd,
    // with the centre tap at index N / 2.
    return std::vector<float>(taps, taps + design->getFilterOrder() + 1);
}

/** One output of a half-band FIR from its N-sample window, as JUCE sums it: the taps in
    pairs from the outside in, the ones between them (all zero) left out. */
inline float halfBandSum(const float* window, const float* fir, std::size_t N) noexcept
{
    // With N = 7 the pairs are window places 0 and 6 with tap 0, then 2 and 4 with tap 2. The
    // centre tap, 3, is not part of this sum; the callers apply it separately.
    float sum = 0.0f;
    for (std::size_t k = 0; k < N / 2; k += 2)
        sum += (window[k] + window[N - k - 1]) * fir[k];
    return sum;
}

/** Several outputs at once, each two samples after the one before and each summed in that
    same order: their dependent chains of additions overlap. */
template <std::size_t count>
inline void halfBandSums(const float* window, const float* fir, std::size_t N, float* sums) noexcept
{
    std::array<float, count> acc {};
    // Output j reads the window moved on by 2 * j places: with N = 7, its first pair for j = 1 is
    // places 2 and 8. Each sum adds its own pairs in the order of halfBandSum(), since another
    // order could round differently.
    for (std::size_t k = 0; k < N / 2; k += 2)
        for (std::size_t j = 0; j < count; ++j)
            acc[j] += (window[2 * j + k] + window[2 * j + N - k - 1]) * fir[k];
    for (std::size_t j = 0; j < count; ++j)
        sums[j] = acc[j];
}

/** One path of cascaded first-order all-passes over a sample. */
inline float allPassPath(float input, const float* coefficients, float* state, int from, int to) noexcept
{
    // With alpha 0.5 and a cleared state, an input of 1 gives 0.5 and leaves 1 - 0.25 = 0.75 in
    // the state; a following 0 then gives 0.75. Each section's output is the next one's input, and
    // only the states from `from` up to `to` are touched, so two paths can share one array.
    for (int n = from; n < to; ++n)
    {
        const float alpha = coefficients[n];
        const float output = alpha * input + state[n];
        state[n] = input - alpha * output;
        input = output;
    }
    return input;
}

/** The polyphase IIR stages with their all-pass count known when compiled: the states and
    coefficients then sit in registers through the block instead of in memory from sample
    to sample, with the same operations in the same order as allPassPath(). */
template <std::size_t numStages> struct PolyphaseKernel
{
    // The direct path gets the odd one out: 3 of 5, but 2 of 4. This has to agree with the order
    // in which allPassCoefficients() lists the sections and with directStages in the loops for
    // other counts.
    static constexpr std::size_t direct = numStages - numStages / 2;

    /** Two channels as the two lanes of one value: each lane computes what one channel
        alone computes, to the bit, in about the time of one. */
    using Float2 = float __attribute__((vector_size(8)));

    // T is float for one channel or Float2 for two, so both cases run the same arithmetic. The
    // state is updated from the new output, so the output must be worked out first.
    template <std::size_t from, std::size_t to, typename T>
    static T path(T input, const std::array<float, numStages>& alpha,
                  std::array<T, numStages>& state) noexcept
    {
        for (std::size_t n = from; n < to; ++n)
        {
            const T output = alpha[n] * input + state[n];
            state[n] = input - alpha[n] * output;
            input = output;
        }
        return input;
    }

    static void up(const float* samples, float* out, std::size_t numSamples, const float* coefficients,
                   float* states) noexcept
    {
        std::array<float, numStages> alpha, state;
        std::copy_n(coefficients, numStages, alpha.begin());
        std::copy_n(states, numStages, state.begin());
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            // Both paths take the same input sample and run at the lower rate; placing their
            // outputs in turn doubles the rate. Their state ranges do not overlap.
            out[i << 1] = path<0, direct>(samples[i], alpha, state);
            out[(i << 1) + 1] = path<direct, numStages>(samples[i], alpha, state);
        }
        // The loop worked on local copies. Without storing them the next block would go on from
        // outdated history.
        std::copy_n(state.begin(), numStages, states);
    }

    static void down(const float* in, float* samples, std::size_t numSamples, const float* coefficients,
                     float* states, float& delay) noexcept
    {
        std::array<float, numStages> alpha, state;
        std::copy_n(coefficients, numStages, alpha.begin());
        std::copy_n(states, numStages, state.begin());
        float delayed = delay;
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const float directOut = path<0, direct>(in[i << 1], alpha, state);
            // Averages the direct path of this pair's even sample with the delayed path of the
            // previous pair's odd sample. The new odd sample is filtered only afterwards, which
            // provides the one-sample delay; the last value is saved for the next block.
            samples[i] = (delayed + directOut) * 0.5f;
            delayed = path<direct, numStages>(in[(i << 1) + 1], alpha, state);
        }
        delay = delayed;
        std::copy_n(state.begin(), numStages, states);
    }

    static void upTwo(const std::array<const float*, 2>& samples, const std::array<float*, 2>& out,
                      std::size_t numSamples, const float* coefficients,
                      const std::array<float*, 2>& states) noexcept
    {
        std::array<float, numStages> alpha;
        std::array<Float2, numStages> state;
        std::copy_n(coefficients, numStages, alpha.begin());
        // Turns the layout round: each channel stores its states in a row, while here one value
        // holds the same section's state for both channels. The loop at the end turns it back.
        for (std::size_t n = 0; n < numStages; ++n)
            state[n] = Float2 { states[0][n], states[1][n] };
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const Float2 x { samples[0][i], samples[1][i] };
            const Float2 even = path<0, direct>(x, alpha, state);
            const Float2 odd = path<direct, numStages>(x, alpha, state);
            for (std::size_t c = 0; c < 2; ++c)
            {
                out[c][i << 1] = even[c];
                out[c][(i << 1) + 1] = odd[c];
            }
        }
        for (std::size_t n = 0; n < numStages; ++n)
            for (std::size_t c = 0; c < 2; ++c)
                states[c][n] = state[n][c];
    }

    static void downTwo(const std::array<const float*, 2>& in, const std::array<float*, 2>& samples,
                        std::size_t numSamples, const float* coefficients,
                        const std::array<float*, 2>& states, std::array<float*, 2> delays) noexcept
    {
        std::array<float, numStages> alpha;
        std::array<Float2, numStages> state;
        std::copy_n(coefficients, numStages, alpha.begin());
        for (std::size_t n = 0; n < numStages; ++n)
            state[n] = Float2 { states[0][n], states[1][n] };
        Float2 delayed { *delays[0], *delays[1] };
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const Float2 directOut = path<0, direct>(Float2 { in[0][i << 1], in[1][i << 1] }, alpha, state);
            const Float2 y = (delayed + directOut) * 0.5f;
            samples[0][i] = y[0];
            samples[1][i] = y[1];
            delayed
                = path<direct, numStages>(Float2 { in[0][(i << 1) + 1], in[1][(i << 1) + 1] }, alpha, state);
        }
        *delays[0] = delayed[0];
        *delays[1] = delayed[1];
        for (std::size_t n = 0; n < numStages; ++n)
            for (std::size_t c = 0; c < 2; ++c)
                states[c][n] = state[n][c];
    }
};

/** Calls `f` with the kernel for `numStages` all-passes when there is one; false if not. */
template <typename F> bool withPolyphaseKernel(std::size_t numStages, F&& f)
{
    // The count is known only at run time, so each supported one gets its own compiled kernel. For
    // any other count f is not called and nothing has been changed, so the caller can still
    // process the block another way.
    switch (numStages)
    {
    case 3:
        f(PolyphaseKernel<3> {});
        return true;
    case 4:
        f(PolyphaseKernel<4> {});
        return true;
    case 5:
        f(PolyphaseKernel<5> {});
        return true;
    case 6:
        f(PolyphaseKernel<6> {});
        return true;
    case 7:
        f(PolyphaseKernel<7> {});
        return true;
    default:
        return false;
    }
}

/** An FIR stage's window of its last samples, in a ring of `length` written twice, `length`
    apart, so that the window reads in one piece from a start that moves two places per
    output. */
struct WindowRing
{
    float* samples;
    std::size_t length;

    // With length 16, a write at 18 lands in places 2 and 18. The second copy lets a window that
    // starts near the end of the first half be read straight on. Only one length is taken off, so
    // `at` must stay below twice the length.
    void write(std::size_t at, float value) const noexcept
    {
        const std::size_t p = at >= length ? at - length : at;
        samples[p] = value;
        samples[p + length] = value;
    }

    // With length 16, four outputs from place 14 lead to 22, which becomes 6. One subtraction is
    // enough only while twice the outputs does not exceed the length.
    std::size_t advance(std::size_t from, std::size_t outputs) const noexcept
    {
        const std::size_t to = from + 2 * outputs;
        return to >= length ? to - length : to;
    }
};
} // namespace

HalfBandOversampler::HalfBandOversampler(std::size_t channels, std::size_t numStages, Filter filter)
    : numChannels(std::clamp<std::size_t>(channels, 1, 2))
{
    using JuceOversampler = juce::dsp::Oversampling<float>;
    // Each stage doubles the rate, so 1 to 3 stages give 2x, 4x or 8x.
    numStages = std::clamp<std::size_t>(numStages, 1, 3);

    // The values juce::dsp::Oversampling chooses for maximum quality.
    for (std::size_t n = 0; n < numStages; ++n)
    {
        // The first stage gets half the transition width, 0.05 up and 0.06 down, because at the
        // lowest rate the wanted signal comes closest to its images. Later stages have more room
        // between the two, so cheaper filters do.
        const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        // Stages 0, 1 and 2 get -90, -80 and -70 dB going up, and -75, -65 and -55 dB going down.
        const float dbUp = -90.0f + 10.0f * static_cast<float>(n);
        const float dbDown = -75.0f + 10.0f * static_cast<float>(n);

        Stage stage;
        stage.filter = filter;
        if (filter == Filter::polyphaseIIR)
        {
            stage.up = allPassCoefficients(twUp, dbUp);
            stage.down = allPassCoefficients(twDown, dbDown);
            stage.stateUp.assign(numChannels, std::vector<float>(stage.up.size(), 0.0f));
            stage.stateDown.assign(numChannels, std::vector<float>(stage.down.size(), 0.0f));
        }
        else
        {
            stage.up = halfBandTaps(twUp, dbUp);
            stage.down = halfBandTaps(twDown, dbDown);
            // Twice the ring length, because WindowRing keeps every value in two places.
            stage.stateUp.assign(numChannels, std::vector<float>(2 * ringLength(stage.up.size()), 0.0f));
            stage.stateDown.assign(numChannels, std::vector<float>(2 * ringLength(stage.down.size()), 0.0f));
            // Holds the odd input samples until the centre tap reaches them; 7 taps need 7 / 4 + 1
            // = 2 places.
            stage.stateDown2.assign(numChannels, std::vector<float>(stage.down.size() / 4 + 1, 0.0f));
        }
        stage.delayDown.assign(numChannels, 0.0f);
        stage.position.assign(numChannels, 0);
        stage.windowUp.assign(numChannels, 0);
        stage.windowDown.assign(numChannels, 0);
        stages.push_back(std::move(stage));
    }

    // The latency as JUCE's oversampler of the same configuration works it out (for the IIR
    // filters, from the phase of their equivalent direct form).
    const JuceOversampler reference(numChannels, numStages,
                                    filter == Filter::polyphaseIIR
                                        ? JuceOversampler::filterHalfBandPolyphaseIIR
                                        : JuceOversampler::filterHalfBandFIREquiripple,
                                    true, false);
    // The reference object serves only for this figure and goes away with the constructor; it
    // never processes audio.
    latency = reference.getLatencyInSamples();
}

void HalfBandOversampler::initProcessing(std::size_t maximumBlockSize)
{
    std::size_t samples = std::max<std::size_t>(maximumBlockSize, 1);
    for (auto& stage : stages)
    {
        // Each buffer holds its own stage's output: for blocks of 512 the sizes are 1024, 2048 and
        // 4096. A longer block than the one given here would overrun them.
        samples *= 2;
        stage.buffer.setSize(static_cast<int>(numChannels), static_cast<int>(samples), false, false, true);
    }
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

void HalfBandOversampler::Stage::reset() noexcept
{
    buffer.clear();
    for (auto* states : { &stateUp, &stateDown, &stateDown2 })
        for (auto& s : *states)
            std::fill(s.begin(), s.end(), 0.0f);
    std::fill(delayDown.begin(), delayDown.end(), 0.0f);
    std::fill(position.begin(), position.end(), 0);
    std::fill(windowUp.begin(), windowUp.end(), 0);
    std::fill(windowDown.begin(), windowDown.end(), 0);
}

namespace
{
bool allZero(const std::vector<float>& values) noexcept
{
    // The comparison is exact, so a tiny remainder still counts as signal. Negative zero passes as
    // zero, and a NaN does not.
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; });
}
} // namespace

bool HalfBandOversampler::upsamplerIsClear(std::size_t channel) const noexcept
{
    // The window positions are left out: a ring full of zeros reads as zeros from any start. A
    // channel out of range counts as not clear.
    return channel < numChannels
        && std::all_of(stages.begin(), stages.end(),
                       [channel](const Stage& stage) { return allZero(stage.stateUp[channel]); });
}

bool HalfBandOversampler::downsamplerIsClear(std::size_t channel) const noexcept
{
    return channel < numChannels
        && std::all_of(stages.begin(), stages.end(),
                       [channel](const Stage& stage)
                       {
                           // The second FIR delay line exists only for the FIR filter, so its
                           // outer vector is checked before it is indexed. The value held in
                           // delayDown matters too, as it would still sound in the next IIR
                           // output.
                           return allZero(stage.stateDown[channel])
                               && (stage.stateDown2.empty() || allZero(stage.stateDown2[channel]))
                               && stage.delayDown[channel] == 0.0f;
                       });
}

void HalfBandOversampler::copyChannelState(std::size_t to, std::size_t from) noexcept
{
    if (to >= numChannels || from >= numChannels)
        return;

    for (auto& stage : stages)
    {
        // The positions below have to go along with the contents, because a ring means nothing
        // without its start. The audio in the stage buffers is not copied, only what later blocks
        // depend on.
        for (auto* states : { &stage.stateUp, &stage.stateDown, &stage.stateDown2 })
            if (!states->empty())
                std::copy((*states)[from].begin(), (*states)[from].end(), (*states)[to].begin());
        stage.delayDown[to] = stage.delayDown[from];
        stage.position[to] = stage.position[from];
        stage.windowUp[to] = stage.windowUp[from];
        stage.windowDown[to] = stage.windowDown[from];
    }
}

juce::dsp::AudioBlock<float>
HalfBandOversampler::processSamplesUp(const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto channels = std::min(block.getNumChannels(), numChannels);
    auto input = block.getSubsetChannelBlock(0, channels);
    juce::dsp::AudioBlock<float> result;
    // Each stage's output is the next one's input. The block returned is a view into the last
    // stage's buffer, so it holds only until that buffer is written or cleared again.
    for (auto& stage : stages)
    {
        stage.up2(input);
        result = juce::dsp::AudioBlock<float>(stage.buffer)
                     .getSubsetChannelBlock(0, channels)
                     .getSubBlock(0, input.getNumSamples() * 2);
        input = result;
    }
    return result;
}

void HalfBandOversampler::processSamplesDown(juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto channels = std::min(block.getNumChannels(), numChannels);
    auto output = block.getSubsetChannelBlock(0, channels);

    // From the highest rate down: each stage writes into the buffer of the stage before it.
    std::size_t samples = output.getNumSamples() << (stages.size() - 1);
    // For 512 output samples and three stages, stage 2 writes 2048 samples into stage 1's buffer,
    // stage 1 writes 1024 into stage 0's, and stage 0 writes the 512 into the caller's block. The
    // upsampled audio overwritten on the way is no longer needed.
    for (std::size_t n = stages.size() - 1; n > 0; --n)
    {
        auto into = juce::dsp::AudioBlock<float>(stages[n - 1].buffer)
                        .getSubsetChannelBlock(0, channels)
                        .getSubBlock(0, samples);
        stages[n].down2(into);
        samples /= 2;
    }
    stages.front().down2(output);
}

// Feedback states decay towards zero without reaching it and would end in very slow denormal
// numbers. Written as a negated test, the condition also catches NaN, which fails both comparisons
// and becomes zero. The exact zeros are what lets the clear checks succeed after silence.
void HalfBandOversampler::Stage::snapToZero(std::vector<std::vector<float>>& states) noexcept
{
    for (auto& s : states)
        for (auto& v : s)
            if (!(v < -1.0e-8f || v > 1.0e-8f))
                v = 0.0f;
}

void HalfBandOversampler::Stage::up2(const juce::dsp::AudioBlock<const float>& in) noexcept
{
    const auto numSamples = in.getNumSamples();
    // The kernel does its work while this condition is evaluated. It is reached only for the IIR
    // filter with two channels; if no kernel fits, nothing has been written and the loop over
    // single channels takes over.
    if (filter == Filter::polyphaseIIR && in.getNumChannels() == 2
        && withPolyphaseKernel(up.size(),
                               [&](auto kernel)
                               {
                                   kernel.upTwo({ in.getChannelPointer(0), in.getChannelPointer(1) },
                                                { buffer.getWritePointer(0), buffer.getWritePointer(1) },
                                                numSamples, up.data(),
                                                { stateUp[0].data(), stateUp[1].data() });
                               }))
    {
        snapToZero(stateUp);
        return;
    }
    for (std::size_t channel = 0; channel < in.getNumChannels(); ++channel)
    {
        const float* samples = in.getChannelPointer(channel);
        float* out = buffer.getWritePointer(static_cast<int>(channel));
        float* buf = stateUp[channel].data();

        if (filter == Filter::polyphaseIIR)
        {
            // `continue` rather than a return, so that a second channel is still processed and the
            // snap to zero after the loop is reached.
            if (withPolyphaseKernel(
                    up.size(), [&](auto kernel) { kernel.up(samples, out, numSamples, up.data(), buf); }))
                continue;
            const int numStages = static_cast<int>(up.size());
            const int directStages = numStages - numStages / 2;
            for (std::size_t i = 0; i < numSamples; ++i)
            {
                out[i << 1] = allPassPath(samples[i], up.data(), buf, 0, directStages);
                out[(i << 1) + 1] = allPassPath(samples[i], up.data(), buf, directStages, numStages);
            }
            continue;
        }

        // The window of the last N samples (JUCE's delay line, which it moves two places on
        // every sample) lives in a ring written twice, C samples apart, so that it can be
        // read in one piece from `start`; the same values in the same order.
        const std::size_t N = up.size();
        // Index of the centre tap, 3 of 7, the only non-zero tap that the pair sums leave out.
        const std::size_t half = N / 2;
        const std::size_t C = ringLength(N);
        const float* fir = up.data();
        std::size_t start = windowUp[channel];
        const WindowRing ring { buf, C };

        std::size_t i = 0;
        for (; i + outputsAtOnce <= numSamples; i += outputsAtOnce)
        {
            std::array<float, outputsAtOnce> sums;
            // The samples of the whole group go in before any sum, since the last window needs the
            // newest one. The ring must hold at least N + 2 * (outputsAtOnce - 1) places, or these
            // writes would destroy values the first window still reads. Doubling makes up for the
            // level lost to the zeros that upsampling puts between samples.
            for (std::size_t j = 0; j < outputsAtOnce; ++j)
                ring.write(start + 2 * j + N - 1, 2 * samples[i + j]);
            halfBandSums<outputsAtOnce>(buf + start, fir, N, sums.data());
            for (std::size_t j = 0; j < outputsAtOnce; ++j)
            {
                out[(i + j) << 1] = sums[j];
                // The odd output has only the centre tap to apply, as its other taps meet inserted
                // zeros. With N = 7 the newest input lies at place 6 and the one before it at 4,
                // which is half + 1: the sample under the centre tap one step later.
                out[((i + j) << 1) + 1] = buf[start + 2 * j + half + 1] * fir[half];
            }
            start = ring.advance(start, outputsAtOnce);
        }
        // Finishes what does not fill a group, with the same steps for one sample at a time, so
        // the result does not depend on how the block divides.
        for (; i < numSamples; ++i)
        {
            ring.write(start + N - 1, 2 * samples[i]);
            out[i << 1] = halfBandSum(buf + start, fir, N);
            out[(i << 1) + 1] = buf[start + half + 1] * fir[half];
            start = ring.advance(start, 1);
        }
        // The next block continues from this window; the ring contents alone do not tell which
        // sample is the oldest.
        windowUp[channel] = start;
    }

    if (filter == Filter::polyphaseIIR)
        snapToZero(stateUp);
}

void HalfBandOversampler::Stage::down2(juce::dsp::AudioBlock<float>& out) noexcept
{
    const auto numSamples = out.getNumSamples();
    if (filter == Filter::polyphaseIIR && out.getNumChannels() == 2
        && withPolyphaseKernel(down.size(),
                               [&](auto kernel)
                               {
                                   kernel.downTwo({ buffer.getReadPointer(0), buffer.getReadPointer(1) },
                                                  { out.getChannelPointer(0), out.getChannelPointer(1) },
                                                  numSamples, down.data(),
                                                  { stateDown[0].data(), stateDown[1].data() },
                                                  { &delayDown[0], &delayDown[1] });
                               }))
    {
        snapToZero(stateDown);
        return;
    }
    for (std::size_t channel = 0; channel < out.getNumChannels(); ++channel)
    {
        const float* in = buffer.getReadPointer(static_cast<int>(channel));
        float* samples = out.getChannelPointer(channel);
        float* buf = stateDown[channel].data();

        if (filter == Filter::polyphaseIIR)
        {
            if (withPolyphaseKernel(down.size(),
                                    [&](auto kernel) {
                                        kernel.down(in, samples, numSamples, down.data(), buf,
                                                    delayDown[channel]);
                                    }))
                continue;
            const int numStages = static_cast<int>(down.size());
            const int directStages = numStages - numStages / 2;
            // Holds the delayed path's last output from one sample to the next, and through
            // delayDown from one block to the next.
            float delay = delayDown[channel];
            for (std::size_t i = 0; i < numSamples; ++i)
            {
                const float direct = allPassPath(in[i << 1], down.data(), buf, 0, directStages);
                samples[i] = (delay + direct) * 0.5f;
                delay = allPassPath(in[(i << 1) + 1], down.data(), buf, directStages, numStages);
            }
            delayDown[channel] = delay;
            continue;
        }

        const std::size_t N = down.size();
        const std::size_t half = N / 2;
        const std::size_t quarter = half / 2;
        const std::size_t C = ringLength(N);
        const float* fir = down.data();
        float* buf2 = stateDown2[channel].data();
        std::size_t pos = position[channel];
        std::size_t start = windowDown[channel];
        const WindowRing ring { buf, C };

        std::size_t i = 0;
        for (; i + outputsAtOnce <= numSamples; i += outputsAtOnce)
        {
            std::array<float, outputsAtOnce> sums;
            // Only the even input samples enter the window. The pair sums read only even offsets
            // from the start, where these lie; the odd samples meet just the centre tap and travel
            // through buf2.
            for (std::size_t j = 0; j < outputsAtOnce; ++j)
                ring.write(start + 2 * j + N - 1, in[(i + j) << 1]);
            halfBandSums<outputsAtOnce>(buf + start, fir, N, sums.data());
            for (std::size_t j = 0; j < outputsAtOnce; ++j)
            {
                // The old value is read before the new one replaces it, giving a delay of quarter
                // + 1 outputs. With 7 taps quarter is 1, so the odd sample used is two outputs
                // old, which is three samples back at the higher rate: exactly under centre tap 3.
                sums[j] += buf2[pos] * fir[half];
                buf2[pos] = in[((i + j) << 1) + 1];
                pos = pos == 0 ? quarter : pos - 1;
                samples[i + j] = sums[j];
            }
            start = ring.advance(start, outputsAtOnce);
        }
        for (; i < numSamples; ++i)
        {
            ring.write(start + N - 1, in[i << 1]);
            float sum = halfBandSum(buf + start, fir, N);
            sum += buf2[pos] * fir[half];
            buf2[pos] = in[(i << 1) + 1];
            samples[i] = sum;
            pos = pos == 0 ? quarter : pos - 1;
            start = ring.advance(start, 1);
        }
        // Both positions are stored, as the window and the odd-sample line move on separately.
        position[channel] = pos;
        windowDown[channel] = start;
    }

    // Once per block is enough here. FIR history needs no snapping, because old samples leave the
    // window instead of decaying in a feedback loop.
    if (filter == Filter::polyphaseIIR)
        snapToZero(stateDown);
}
} // namespace amp_dsp
