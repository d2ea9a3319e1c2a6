#pragma once

#include "dsp/tuner/NoteNaming.h"
#include "dsp/tuner/SampleRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace amp_ui
{
/** The processor's side of the tuner. While the tuner is on, the audio thread copies its
    input (after the input gain, before the gate, the channels averaged) into a lock-free
    ring that the tuner's analysis thread reads, and, when "Mute while tuning" is on, fades
    the output to silence while the amp keeps running, so that switching the tuner off
    brings the sound back at once. While it is off the audio thread reads one flag and
    does nothing else. The reference pitch and the mute setting are the user's and are
    saved with the state; whether the tuner is on is not. */
class TunerFeed
{
public:
    /** The ring's room: over a second at 48 kHz, a third of a second at 192 kHz, for a
        reader that takes everything 20 times a second. Allocated here, once. */
    static constexpr std::size_t kRingCapacity = 65536;

    /** The output's fade into and out of the mute. */
    static constexpr double kMuteFadeSeconds = 0.015;

    TunerFeed();

    //==============================================================================
    /** The tuner on or off; the editor's TUNER button switches it. Any thread. */
    void setOn(bool shouldBeOn) noexcept { on.store(shouldBeOn, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load(std::memory_order_relaxed); }

    /** A4 in Hz, 430 to 450 (clamped; a value that is not a number gives 440). Any thread. */
    void setReferenceHz(double hz) noexcept;
    double getReferenceHz() const noexcept { return referenceHz.load(std::memory_order_relaxed); }

    /** "Mute while tuning", on by default. Any thread. */
    void setMuteWhileTuning(bool shouldMute) noexcept
    {
        muteWhileTuning.store(shouldMute, std::memory_order_relaxed);
    }
    bool getMuteWhileTuning() const noexcept { return muteWhileTuning.load(std::memory_order_relaxed); }

    //==============================================================================
    /** The processor's rate, and the mute's fade set for it. Never while the audio thread
        runs a block. */
    void prepare(double sampleRate);

    /** Audio thread: while on, appends the average of the first numChannels channels times
        gain to the ring; a full ring drops what does not fit. */
    void push(const juce::AudioBuffer<float>& buffer, int numChannels, float gain) noexcept;

    /** Audio thread: fades the first numChannels channels towards silence while the tuner is
        on and muting, and back when it is not; does nothing once fully back. */
    void applyMute(juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    //==============================================================================
    /** The ring's reading side, for the one analysis thread. */
    amp_dsp::tuner::SampleRing& getRing() noexcept { return ring; }

    /** The rate of the samples in the ring. */
    double getSampleRate() const noexcept { return sampleRate.load(std::memory_order_acquire); }

    /** Changes at every prepare: a reader that sees a new value starts afresh at the new rate. */
    std::uint32_t getPreparation() const noexcept { return preparation.load(std::memory_order_acquire); }

private:
    amp_dsp::tuner::SampleRing ring { kRingCapacity };
    std::atomic<bool> on { false };
    std::atomic<bool> muteWhileTuning { true };
    std::atomic<double> referenceHz { amp_dsp::tuner::ReferencePitch::kDefaultHz };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<std::uint32_t> preparation { 0 };
    juce::SmoothedValue<float> outputGain { 1.0f }; // audio thread, and prepare
};
} // namespace amp_ui
