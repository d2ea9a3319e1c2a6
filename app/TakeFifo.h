#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace amp_ui
{
/** The queue between the audio thread and the take writer: one producer, one consumer, no
    lock. The audio thread copies each block in, its channels interleaved, with nothing but
    stores and atomics; the writer thread takes the blocks out in order.

    A block that finds no room is dropped whole and counted. The next block that fits carries
    the number of frames dropped just before it, so that the writer can put silence of that
    length in their place and the take keeps its timing. */
class TakeFifo
{
public:
    /** Room for capacityFrames frames of numChannels channels (allocates). */
    TakeFifo(int numChannels, int capacityFrames);

    TakeFifo(const TakeFifo&) = delete;
    TakeFifo& operator=(const TakeFifo&) = delete;

    int getNumChannels() const noexcept { return numChannels; }

    /** Audio thread: copies numFrames frames, channels[c][i] for each of the numChannels
        channels; false, and counted as dropped, when they do not fit. */
    bool push(const float* const* channels, int numFrames) noexcept;

    /** A block taken out: its frames, interleaved, and the frames dropped just before it. */
    struct Block
    {
        std::vector<float> samples; // numFrames × numChannels
        std::uint32_t numFrames = 0;
        std::uint32_t framesDroppedBefore = 0;
    };

    /** Writer thread: takes the oldest block into the given one (whose vector it may grow);
        false when the queue is empty. */
    bool pop(Block& block);

    /** Frames dropped after the last block that was queued. Read it once the producer has
        stopped for good. */
    std::uint32_t getTrailingDroppedFrames() const noexcept
    {
        return pendingDrop.load(std::memory_order_acquire);
    }

    /** Frames dropped so far, and the number of runs of dropped blocks (gaps). Any thread. */
    std::uint64_t getDroppedFrames() const noexcept { return droppedFrames.load(std::memory_order_relaxed); }
    std::uint32_t getGapCount() const noexcept { return gapCount.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kHeaderSlots = 2; // frames, frames dropped before

    void write(std::size_t position, float value) noexcept { storage[position & mask] = value; }
    float read(std::size_t position) const noexcept { return storage[position & mask]; }

    const int numChannels;
    std::vector<float> storage; // a power of two long, so that a position wraps with a mask
    const std::size_t mask;

    // Positions count floats from the start and only grow; the difference is the fill.
    std::atomic<std::size_t> writePosition { 0 };
    std::atomic<std::size_t> readPosition { 0 };

    std::atomic<std::uint32_t> pendingDrop { 0 }; // written by the producer only
    std::atomic<std::uint64_t> droppedFrames { 0 };
    std::atomic<std::uint32_t> gapCount { 0 };
};
} // namespace amp_ui
