#pragma once

#include <cstddef>
#include <cstring>

namespace amp_dsp
{
/** For a stage whose two channels can share one channel's work: true while both have
    carried the same samples since the stage's state was last cleared (restart()). The
    first block that breaks that (different samples, or only the first channel) calls
    `part` once, which hands the second channel the first one's state, so that from then
    on each channel runs on its own exactly as if it had all along. */
class ChannelLockstep
{
public:
    void restart() noexcept { inLockstep = true; }

    bool isInLockstep() const noexcept { return inLockstep; }

    /** `second` is null for a block of the first channel only. */
    template <typename Part>
    bool canShare(const float* first, const float* second, std::size_t numSamples, Part&& part) noexcept
    {
        if (!inLockstep)
            return false;
        if (second != nullptr && std::memcmp(first, second, numSamples * sizeof(float)) == 0)
            return true;
        part();
        inLockstep = false;
        return false;
    }

    /** The two channels' states have become the same again (both at rest in silence, say):
        the first serves both from here, until they part again. */
    void rejoin() noexcept { inLockstep = true; }

    /** Ends the lockstep at once, for a stage that stops sharing of its own accord: calls
        `part` if the two channels were still in step. */
    template <typename Part> void leave(Part&& part) noexcept
    {
        if (!inLockstep)
            return;
        part();
        inLockstep = false;
    }

private:
    bool inLockstep = true;
};
} // namespace amp_dsp
