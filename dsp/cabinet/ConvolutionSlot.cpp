/*
 * Convolves each dry block with the active engine and, while a new response fades in, with the
 * other engine too, mixing both into one output buffer. install() fills the inactive engine and
 * its gain target, then publishes them by storing ready; process() claims that state and either
 * flips the active index at once or advances a fade that may span several blocks. Wherever the
 * index flips, it is stored before the state returns to idle, because install() picks the engine
 * to overwrite from that index.
 */
#include "dsp/cabinet/ConvolutionSlot.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr double kCrossFadeSeconds = 0.02;
// The floor takes over below 3200 Hz (64 / 0.02); at 44.1 kHz the fade is 882 samples.
constexpr int kMinCrossFadeSamples = 64;
constexpr double kPi = 3.14159265358979323846;

// The member swapState starts as a literal 0, so idle has to keep that value.
enum SwapState : int
{
    idle = 0,
    ready = 1,
    fading = 2,
};
} // namespace

/** Runs or feeds one engine on the dry chunk. */
static void runEngine(PartitionedConvolution& engine, const juce::dsp::AudioBlock<const float>& dry,
                      juce::dsp::AudioBlock<float>& out, bool heard) noexcept
{
    const auto numChannels = static_cast<int>(std::min<size_t>(dry.getNumChannels(), 2));
    const auto numSamples = static_cast<int>(dry.getNumSamples());
    std::array<const float*, 2> in {};
    std::array<float*, 2> result {};
    for (int c = 0; c < numChannels; ++c)
    {
        in[static_cast<size_t>(c)] = dry.getChannelPointer(static_cast<size_t>(c));
        result[static_cast<size_t>(c)] = out.getChannelPointer(static_cast<size_t>(c));
    }

    if (heard)
    {
        engine.process(in.data(), result.data(), numChannels, numSamples);
    }
    else
    {
        // The input history stays current although nothing is rendered, and fades and gain glides
        // in process() advance as usual on the silence.
        engine.feed(in.data(), numChannels, numSamples);
        out.clear();
    }
}
void ConvolutionSlot::prepare(const juce::dsp::ProcessSpec& spec)
{
    const auto channels = static_cast<int>(spec.numChannels);
    const auto samples = static_cast<int>(spec.maximumBlockSize);
    output.setSize(channels, samples, false, true, true);
    xfadeBuffer.setSize(channels, samples, false, true, true);
    output.clear();
    xfadeBuffer.clear();

    xfadeLen
        = std::max(kMinCrossFadeSamples, static_cast<int>(std::lround(kCrossFadeSeconds * spec.sampleRate)));
    finishCrossFade();
    for (size_t e = 0; e < gains.size(); ++e)
    {
        // Gain glides take as many samples as a cross-fade. The next line then jumps to the latest
        // target, so playback does not begin with a glide.
        gains[e].reset(xfadeLen);
        gains[e].setCurrentAndTargetValue(gainTargets[e].load(std::memory_order_relaxed));
    }

    for (auto& engine : engines)
        engine.prepare(channels);
}

void ConvolutionSlot::reset()
{
    finishCrossFade();
    for (size_t e = 0; e < gains.size(); ++e)
        gains[e].setCurrentAndTargetValue(gainTargets[e].load(std::memory_order_relaxed));

    for (auto& engine : engines)
        engine.reset();

    output.clear();
    xfadeBuffer.clear();
}

// Settles a running fade on the incoming engine; a response that is merely ready is left for
// process() to take.
void ConvolutionSlot::finishCrossFade() noexcept
{
    // The owner keeps process() and install() out, so no compare-and-exchange is needed.
    if (swapState.load(std::memory_order_acquire) == fading)
    {
        active.store(1 - active.load(std::memory_order_relaxed), std::memory_order_release);
        swapState.store(idle, std::memory_order_release);
    }
    xfadePos = 0;
}

// Unlike finishCrossFade(), this does not flip the active index, so a response being faded in is
// discarded and the old engine stays active. The flag is stored before idle: an install() that
// sees this idle and then publishes ready also makes the flag visible to process().
void ConvolutionSlot::restartAtRate() noexcept
{
    swapImmediately.store(true, std::memory_order_release);
    swapState.store(idle, std::memory_order_release);
}

void ConvolutionSlot::process(const juce::dsp::AudioBlock<const float>& dry, bool heard) noexcept
{
    const size_t numChannels = dry.getNumChannels();
    const size_t numSamples = dry.getNumSamples();
    auto out = juce::dsp::AudioBlock<float>(output)
                   .getSubsetChannelBlock(0, numChannels)
                   .getSubBlock(0, numSamples);

    int expected = ready;
    // The plain load spares most blocks the costlier exchange. The exchange settles the race with
    // install() taking the response back: if it fails, this block carries on with the current
    // engine. Its acquire half makes the engine contents and gain target written before ready
    // visible here.
    if (swapState.load(std::memory_order_relaxed) == ready
        && swapState.compare_exchange_strong(expected, fading, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
    {
        // Reading the flag also clears it, so one request makes one swap immediate and later ones
        // fade.
        const bool immediately = swapImmediately.exchange(false, std::memory_order_acq_rel);
        const auto incoming = static_cast<size_t>(1 - active.load(std::memory_order_relaxed));
        // The incoming engine starts right at its own gain instead of gliding from the one its
        // previous response had.
        gains[incoming].setCurrentAndTargetValue(gainTargets[incoming].load(std::memory_order_relaxed));
        if (immediately || !hasIR)
        {
            active.store(1 - active.load(std::memory_order_relaxed), std::memory_order_release);
            hasIR = true;
            swapState.store(idle, std::memory_order_release);
        }
        else
        {
            xfadePos = 0;
        }
    }

    // Before the first response is taken, the dry signal passes without either engine's gain and
    // the engines are not fed.
    if (!hasIR)
    {
        out.copyFrom(dry);
        return;
    }

    // Read after the hand-over above, so an immediate swap is already heard in this block. During
    // a fade it is still the outgoing engine.
    const int current = active.load(std::memory_order_relaxed);
    runEngine(engines[static_cast<size_t>(current)], dry, out, heard);
    applyGain(current, out);

    if (swapState.load(std::memory_order_relaxed) != fading)
        return;

    auto incoming = juce::dsp::AudioBlock<float>(xfadeBuffer)
                        .getSubsetChannelBlock(0, numChannels)
                        .getSubBlock(0, numSamples);
    runEngine(engines[static_cast<size_t>(1 - current)], dry, incoming, heard);
    applyGain(1 - current, incoming);

    // At least one, since it divides the position below.
    const int length = std::max(1, xfadeLen);
    for (size_t i = 0; i < numSamples; ++i)
    {
        // A raised cosine: the gains sum to one and leave and reach their ends flat.
        const double t = std::clamp(static_cast<double>(xfadePos) / static_cast<double>(length), 0.0, 1.0);
        // With a length of 960, position 240 gives the new engine about 0.146, position 480 gives
        // 0.5 and position 960 gives 1. In blocks of 256 the end falls at sample 192 of the fourth
        // block, and the rest of that block plays the new engine alone.
        const auto newGain = static_cast<float>(0.5 - 0.5 * std::cos(kPi * t));
        const float oldGain = 1.0f - newGain;
        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            float* mixed = out.getChannelPointer(channel);
            mixed[i] = newGain * incoming.getChannelPointer(channel)[i] + oldGain * mixed[i];
        }
        xfadePos = std::min(xfadePos + 1, length);
    }

    if (xfadePos >= length)
    {
        active.store(1 - current, std::memory_order_release);
        swapState.store(idle, std::memory_order_release);
    }
}

void ConvolutionSlot::applyGain(int engine, juce::dsp::AudioBlock<float>& block) noexcept
{
    auto& gain = gains[static_cast<size_t>(engine)];
    // Setting an unchanged target does not restart a glide under way, so this can run on every
    // block.
    gain.setTargetValue(gainTargets[static_cast<size_t>(engine)].load(std::memory_order_relaxed));

    const size_t numChannels = block.getNumChannels();
    const size_t numSamples = block.getNumSamples();
    if (gain.isSmoothing())
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            // Drawn once per sample and shared by the channels; drawing it per channel would speed
            // up the glide and give the channels different gains.
            const float g = gain.getNextValue();
            for (size_t channel = 0; channel < numChannels; ++channel)
                block.getChannelPointer(channel)[i] *= g;
        }
    }
    else if (const float g = gain.getCurrentValue(); g != 1.0f)
    {
        block.multiplyBy(g);
    }
}

void ConvolutionSlot::setGain(int engine, float gain) noexcept
{
    // The check also lets the -1 of a refused install() pass without effect.
    if (engine == 0 || engine == 1)
        gainTargets[static_cast<size_t>(engine)].store(gain, std::memory_order_relaxed);
}

int ConvolutionSlot::install(juce::AudioBuffer<float>& ir, const juce::dsp::ProcessSpec& spec, float gain)
{
    // Take back a ready IR the audio thread has not taken, or find the slot idle; acquire
    // either way, so that the audio thread's last change of the active engine is seen.
    int expected = ready;
    // A failed exchange writes the actual state into expected, so idle goes on and fading is
    // refused. Once the state is idle, process() cannot claim anything, and the inactive engine
    // can be rebuilt while the other one plays.
    if (!swapState.compare_exchange_strong(expected, idle, std::memory_order_acq_rel,
                                           std::memory_order_acquire)
        && expected != idle)
        return -1;

    const int target = 1 - active.load(std::memory_order_acquire);
    auto& engine = engines[static_cast<size_t>(target)];

    // Building the engine here, on the installing thread, also frees the response it held.
    engine.prepare(static_cast<int>(spec.numChannels));
    engine.load(ir);
    // Stored before ready is released, so process() finds this gain together with the new engine.
    gainTargets[static_cast<size_t>(target)].store(gain, std::memory_order_relaxed);

    swapState.store(ready, std::memory_order_release);
    return target;
}

int ConvolutionSlot::audibleEngine() const noexcept
{
    // Only the installing thread (the caller) moves the state from idle to ready, and the
    // audio thread flips the active engine only on its way from ready or fading to idle: an
    // unchanged state around the read of active means active belongs to that state.
    for (;;)
    {
        const int before = swapState.load(std::memory_order_acquire);
        const int current = active.load(std::memory_order_acquire);
        // Suppose the state reads fading, the fade to engine 1 then ends, and active reads 1:
        // without this second look the result would be 1 - 1 = 0, the engine just left. The state
        // is now idle, so the loop reads again and returns 1.
        if (swapState.load(std::memory_order_acquire) == before)
            return before == idle ? current : 1 - current;
    }
}
} // namespace amp_dsp
