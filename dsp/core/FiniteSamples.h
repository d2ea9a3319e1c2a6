#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace amp_dsp
{
/** `x` where it is a finite number, else 0: x - x is 0 exactly for a finite x and not a
    number for an infinity or a NaN. Without a branch or a library call, so that loops over
    blocks of samples vectorise. */
inline float finiteOrZero(float x) noexcept
{
    return x - x == 0.0f ? x : 0.0f;
}

/** True when every sample is 0 (of either sign): a silent block. */
inline bool isSilent(const float* samples, std::size_t numSamples) noexcept
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        std::uint32_t b;
        std::memcpy(&b, samples + i, sizeof b);
        bits |= b;
    }
    return (bits & 0x7fffffffu) == 0;
}

/** Every sample that is not a finite number set to 0. */
inline void zeroNonFinite(float* samples, std::size_t numSamples) noexcept
{
    for (std::size_t i = 0; i < numSamples; ++i)
        samples[i] = finiteOrZero(samples[i]);
}
} // namespace amp_dsp
