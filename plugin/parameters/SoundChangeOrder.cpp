#include "plugin/parameters/SoundChangeOrder.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
void SoundChangeOrder::begin(const std::vector<const std::atomic<float>*>& raising) noexcept
{
    // Odd while the slots are written: the audio thread leaves a change alone that it sees
    // being written, and takes it up at a later block.
    generation.fetch_add(1, std::memory_order_acq_rel);
    const int n = std::min(static_cast<int>(raising.size()), kMaxHeld);
    for (int i = 0; i < n; ++i)
    {
        const auto slot = static_cast<size_t>(i);
        heldValues[slot].store(raising[slot] != nullptr ? raising[slot]->load(std::memory_order_relaxed)
                                                        : 0.0f,
                               std::memory_order_release);
        heldParameters[slot].store(raising[slot], std::memory_order_release);
    }
    count.store(n, std::memory_order_release);
    generation.fetch_add(1, std::memory_order_release);
}

bool SoundChangeOrder::advance(int numSamples, double sampleRate) noexcept
{
    const auto now = generation.load(std::memory_order_acquire);
    bool takenUp = false;
    if (now != seenGeneration && (now & 1u) == 0)
    {
        // Copied aside first, and kept only if no newer change was written meanwhile (the
        // acquire loads make a slot of a newer change show its odd generation below); a
        // later block takes the newer change up.
        std::array<const std::atomic<float>*, kMaxHeld> parameters {};
        std::array<float, kMaxHeld> values {};
        const int n = std::clamp(count.load(std::memory_order_acquire), 0, kMaxHeld);
        for (int i = 0; i < n; ++i)
        {
            const auto slot = static_cast<size_t>(i);
            parameters[slot] = heldParameters[slot].load(std::memory_order_acquire);
            values[slot] = heldValues[slot].load(std::memory_order_acquire);
        }
        if (generation.load(std::memory_order_relaxed) == now)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto slot = static_cast<size_t>(i);
                playingParameters[slot] = parameters[slot];
                playingValues[slot].store(values[slot], std::memory_order_relaxed);
            }
            seenGeneration = now;
            held = n;
            remaining = static_cast<long long>(std::ceil(kHoldSeconds * sampleRate));
            takenUp = true;
        }
    }

    if (held == 0)
        return takenUp;
    if (remaining <= 0)
    {
        held = 0;
        return true;
    }
    remaining -= numSamples;
    return takenUp;
}

const std::atomic<float>* SoundChangeOrder::source(const std::atomic<float>* raw) const noexcept
{
    for (int i = 0; i < held; ++i)
        if (playingParameters[static_cast<size_t>(i)] == raw)
            return &playingValues[static_cast<size_t>(i)];
    return raw;
}
} // namespace amp_ui
