#pragma once

#include "dsp/cabinet/PartitionedConvolution.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace amp_dsp
{
/** One cabinet slot's convolution: two zero-latency engines used as a double buffer, so
    that a new impulse response is built in the engine that is not playing and then taken
    over on the audio thread, at once or with an equal-gain cross-fade: the two responses
    play the same input, so their outputs are alike, and gains that sum to one (rather than
    powers) keep a change of cabinet from swelling on the way.

    The hand-over is lock-free. swapState is 0 (idle), 1 (a new IR is ready in the inactive
    engine) or 2 (cross-fading to it). The installing thread writes the inactive engine
    only while the state is 0, or after it took an untaken IR back (1 -> 0); the audio
    thread takes a ready IR by moving the state away from 1 with a compare-and-exchange, so
    that of the two only one can succeed. The audio thread alone changes which engine is
    active, and publishes the end of a switch (state 0, release) only after that change.

    prepare() and reset() must not run while process() or install() runs on this slot; the
    owner excludes them. */
class ConvolutionSlot
{
public:
    ConvolutionSlot() = default;

    /** Sizes the buffers and prepares both engines; sets the cross-fade length to
        max(64, 20 ms). An IR ready and not yet taken stays ready (see restartAtRate); a
        cross-fade in progress ends at once on the incoming IR, as in reset(). */
    void prepare(const juce::dsp::ProcessSpec& spec);

    /** Clears both engines' signal state and the buffers. A cross-fade in progress ends at
        once on the incoming IR: with the signal cleared there is nothing left to fade, and
        a fade that only the audio thread could finish would hold up the next install for
        as long as the host plays nothing. */
    void reset();

    /** After a change of sample rate: drops an IR not yet taken or being faded in, and makes
        the next one be taken at once. */
    void restartAtRate() noexcept;

    /** Convolves the dry chunk (at most the prepared channels and block) into the slot's
        output. Without an IR the output is the dry signal. A slot that is not heard only
        takes the chunk into its engines' histories and puts out silence, so that it sounds
        right the moment it is heard again. Audio thread; never allocates. */
    void process(const juce::dsp::AudioBlock<const float>& dry, bool heard = true) noexcept;

    /** The output of the last process(), channel by channel. */
    const float* getOutput(int channel) const noexcept { return output.getReadPointer(channel); }

    /** Installing thread: when no cross-fade runs, loads ir (at spec's rate, one or two
        channels) into the inactive engine, builds and clears it there and marks it ready,
        dropping a ready IR the audio thread has not taken. The engine's output is scaled by
        gain (linear). Returns the engine it used, or -1 (ir untouched) while a cross-fade
        runs. */
    int install(juce::AudioBuffer<float>& ir, const juce::dsp::ProcessSpec& spec, float gain = 1.0f);

    /** Changes the gain of an engine's output, which the audio thread then glides to over
        20 ms; an IR not yet taken starts at it. Installing thread, or a caller that keeps
        install() out. */
    void setGain(int engine, float gain) noexcept;

    /** Both engines skip working out silence (see PartitionedConvolution), or not. Before
        prepare. */
    void setSkipsSilence(bool shouldSkip) noexcept
    {
        for (auto& engine : engines)
            engine.setSkipsSilence(shouldSkip);
    }

    /** The engine that is heard or about to be: the ready or fading-in one if any, else the
        active one. Installing thread. */
    int audibleEngine() const noexcept;

private:
    void finishCrossFade() noexcept;
    void applyGain(int engine, juce::dsp::AudioBlock<float>& block) noexcept;

    PartitionedConvolution::Scratch scratch; // the two engines' (the audio thread runs both)
    std::array<PartitionedConvolution, 2> engines { PartitionedConvolution(scratch),
                                                    PartitionedConvolution(scratch) };
    std::atomic<int> active { 0 };
    std::atomic<int> swapState { 0 };
    std::atomic<bool> swapImmediately { true };
    bool hasIR = false;
    int xfadePos = 0;
    int xfadeLen = 960; // 20 ms at 48 kHz until prepare sets it for the rate
    std::array<std::atomic<float>, 2> gainTargets { 1.0f, 1.0f };
    // Audio thread (and prepare and reset, with it kept out).
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 2> gains;
    juce::AudioBuffer<float> output, xfadeBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConvolutionSlot)
};
} // namespace amp_dsp
