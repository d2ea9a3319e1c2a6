/*
 * A ring of floats that passes audio blocks from one thread to another. Each block lies in it as
 * two header slots, its frame count and the frames dropped before it, followed by the interleaved
 * samples. Each side moves only its own position, with a release store after its copying is done,
 * and reads the other's with acquire, so neither touches slots the other still uses.
 */
#include "app/TakeFifo.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace amp_ui
{
namespace
{
std::size_t powerOfTwoAtLeast(std::size_t value)
{
    std::size_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// The headers travel in the float storage bit for bit.
float bitsToFloat(std::uint32_t bits) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::uint32_t floatToBits(float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Stays at the maximum instead of wrapping, since a wrapped count would turn a very long gap into
// a short one.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) noexcept
{
    return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max()
                                                             : a + b;
}
} // namespace

// The mask is taken from the storage's size, so storage must stay declared before it. For example,
// 1000 frames of 2 channels need 2000 floats, which gives 2048 slots and a mask of 2047.
TakeFifo::TakeFifo(int channels, int capacityFrames)
    : numChannels(std::max(1, channels)),
      storage(powerOfTwoAtLeast(static_cast<std::size_t>(std::max(1, capacityFrames))
                                * static_cast<std::size_t>(std::max(1, channels))),
              0.0f),
      mask(storage.size() - 1)
{
}

bool TakeFifo::push(const float* const* channels, int numFrames) noexcept
{
    if (numFrames <= 0)
        return true;

    const auto frames = static_cast<std::size_t>(numFrames);
    const auto width = static_cast<std::size_t>(numChannels);
    const std::size_t needed = kHeaderSlots + frames * width;
    const std::size_t start = writePosition.load(std::memory_order_relaxed);
    // Unsigned subtraction gives the right fill even after the positions wrap round. A block of
    // 512 frames in 3 channels then needs 2 + 1536 = 1538 free slots.
    const std::size_t used = start - readPosition.load(std::memory_order_acquire);

    const auto dropped = pendingDrop.load(std::memory_order_relaxed);
    if (needed > storage.size() - used)
    {
        // Only the first dropped block of a run opens a gap; the later ones lengthen it.
        if (dropped == 0)
            gapCount.fetch_add(1, std::memory_order_relaxed);
        pendingDrop.store(saturatingAdd(dropped, static_cast<std::uint32_t>(numFrames)),
                          std::memory_order_relaxed);
        droppedFrames.fetch_add(frames, std::memory_order_relaxed);
        return false;
    }

    write(start, bitsToFloat(static_cast<std::uint32_t>(numFrames)));
    write(start + 1, bitsToFloat(dropped));
    std::size_t position = start + kHeaderSlots;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < width; ++c)
            write(position++, channels[c][i]);

    // The header just written carries the dropped frames, so the next run starts from zero.
    pendingDrop.store(0, std::memory_order_relaxed);
    writePosition.store(position, std::memory_order_release);
    return true;
}

bool TakeFifo::pop(Block& block)
{
    const std::size_t start = readPosition.load(std::memory_order_relaxed);
    if (writePosition.load(std::memory_order_acquire) == start)
        return false;

    block.numFrames = floatToBits(read(start));
    block.framesDroppedBefore = floatToBits(read(start + 1));

    const std::size_t count
        = static_cast<std::size_t>(block.numFrames) * static_cast<std::size_t>(numChannels);
    // A block used again keeps its capacity, so blocks of a steady size soon need no allocation.
    block.samples.resize(count);
    const std::size_t first = start + kHeaderSlots;
    for (std::size_t i = 0; i < count; ++i)
        block.samples[i] = read(first + i);

    readPosition.store(first + count, std::memory_order_release);
    return true;
}
} // namespace amp_ui
