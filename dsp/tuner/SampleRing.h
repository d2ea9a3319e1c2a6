#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace amp_dsp::tuner
{
/** A lock-free ring of samples from one writing thread to one reading thread (the audio
    thread to the tuner's analysis). The writer never waits and never allocates: what does
    not fit is dropped and counted, so that the reader can tell its stream has a gap.

    The storage is allocated once, at construction, and left untouched until written, so a
    ring that is never fed costs no resident memory. Positions count every sample ever
    written or read (64 bits), so they never wrap. */
class SampleRing
{
public:
    /** Room for at least minimumCapacity samples (rounded up to a power of two). */
    explicit SampleRing(std::size_t minimumCapacity)
        : capacity(roundUpToPowerOfTwo(std::max<std::size_t>(minimumCapacity, 2))),
          mask(capacity - 1),
          storage(new float[capacity])
    {
    }

    std::size_t getCapacity() const noexcept { return capacity; }

    /** Writer: appends count samples, sample i being valueAt(i). When fewer fit, the first
        ones that fit are appended and the rest counted as dropped. Returns how many were
        appended. */
    template <typename ValueAt> std::size_t write(std::size_t count, ValueAt&& valueAt) noexcept
    {
        const auto written = writePosition.load(std::memory_order_relaxed);
        const auto read = readPosition.load(std::memory_order_acquire);
        const auto room = static_cast<std::size_t>(capacity - (written - read));
        const auto appended = std::min(count, room);

        for (std::size_t i = 0; i < appended; ++i)
            storage[static_cast<std::size_t>(written + i) & mask] = valueAt(i);

        writePosition.store(written + appended, std::memory_order_release);
        if (appended < count)
            dropped.fetch_add(count - appended, std::memory_order_relaxed);
        return appended;
    }

    /** Reader: moves up to maxCount of the oldest samples into destination, in order;
        returns how many. */
    std::size_t read(float* destination, std::size_t maxCount) noexcept
    {
        const auto read = readPosition.load(std::memory_order_relaxed);
        const auto written = writePosition.load(std::memory_order_acquire);
        const auto count = std::min(static_cast<std::size_t>(written - read), maxCount);

        for (std::size_t i = 0; i < count; ++i)
            destination[i] = storage[static_cast<std::size_t>(read + i) & mask];

        readPosition.store(read + count, std::memory_order_release);
        return count;
    }

    /** Reader: throws away everything written so far. */
    void discardAll() noexcept
    {
        readPosition.store(writePosition.load(std::memory_order_acquire), std::memory_order_release);
    }

    /** Samples waiting to be read. Either thread. */
    std::size_t getNumReady() const noexcept
    {
        return static_cast<std::size_t>(writePosition.load(std::memory_order_acquire)
                                        - readPosition.load(std::memory_order_acquire));
    }

    /** Samples the writer dropped since the last call. Reader. */
    std::uint64_t takeDropped() noexcept { return dropped.exchange(0, std::memory_order_relaxed); }

private:
    static std::size_t roundUpToPowerOfTwo(std::size_t n) noexcept
    {
        std::size_t power = 1;
        while (power < n)
            power <<= 1;
        return power;
    }

    const std::size_t capacity;
    const std::size_t mask;
    const std::unique_ptr<float[]> storage;
    std::atomic<std::uint64_t> writePosition { 0 };
    std::atomic<std::uint64_t> readPosition { 0 };
    std::atomic<std::uint64_t> dropped { 0 };
};
} // namespace amp_dsp::tuner
