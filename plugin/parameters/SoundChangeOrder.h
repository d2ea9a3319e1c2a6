#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace amp_ui
{
/** Plays a change of the whole sound (a preset, an A/B side, a host's program) so that the
    level never swells on the way. Each stage glides its own parameters, and a hot sound's
    compression makes the amp's level fall late while a make-up gain rises early: a preset
    that turns the drive down and the output up came out several decibels louder for a
    moment than either sound. So the parameters whose new value turns the level down glide
    at once, and those that turn it up are held at their old value until the first have
    landed (kHoldSeconds, the longest of those glides): the level dips on the way, and never
    rises above the louder of the two sounds.

    Threads: begin() on the thread that changes the sound (before it sets the parameters);
    advance() and source() on the audio thread, which neither waits nor allocates. A change
    begun while another is held replaces it. */
class SoundChangeOrder
{
public:
    static constexpr double kHoldSeconds = 0.02;
    static constexpr int kMaxHeld = 32;

    /** Holds each of these parameters (raw values, as the processor reads them) at the
        value it has now, until the audio thread lets them go. Beyond kMaxHeld are not held. */
    void begin(const std::vector<const std::atomic<float>*>& raising) noexcept;

    /** At the start of each block: takes up a change begun since, counts the hold down by
        the block's samples. True for the blocks whose values are a new sound's: the one that
        takes a change up and the one in which its held parameters are let go. */
    bool advance(int numSamples, double sampleRate) noexcept;

    /** Where the audio thread reads a parameter for this block: its held value while it is
        held, else the parameter itself. */
    const std::atomic<float>* source(const std::atomic<float>* raw) const noexcept;

private:
    // Written by begin() between two odd and even steps of `generation` (a sequence lock).
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<int> count { 0 };
    std::array<std::atomic<const std::atomic<float>*>, kMaxHeld> heldParameters {};
    std::array<std::atomic<float>, kMaxHeld> heldValues {};

    // Audio thread only: the change taken up, copied out of the above.
    std::uint32_t seenGeneration = 0;
    int held = 0;
    long long remaining = 0;
    std::array<const std::atomic<float>*, kMaxHeld> playingParameters {};
    std::array<std::atomic<float>, kMaxHeld> playingValues {};
};
} // namespace amp_ui
