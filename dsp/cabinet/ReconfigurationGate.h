#pragma once

#include <atomic>
#include <thread>

namespace amp_dsp
{
/** Keeps the audio thread out of a stage while another thread rebuilds it, without ever
    making the audio thread wait: a block that finds the stage being rebuilt skips it.

    The rebuilding thread calls pause() (which waits for a block in progress to finish) and
    resume(); the audio thread brackets its work with tryEnter() and leave(). Sequentially
    consistent, so that the two sides cannot both miss each other. */
class ReconfigurationGate
{
public:
    /** Audio thread: true when the stage may run; then call leave() when done. */
    bool tryEnter() noexcept
    {
        inside.store(true);
        if (!pausing.load())
            return true;

        inside.store(false);
        return false;
    }

    void leave() noexcept { inside.store(false); }

    /** Rebuilding thread (one at a time): returns once no block is inside. */
    void pause() noexcept
    {
        pausing.store(true);
        while (inside.load())
            std::this_thread::yield();
    }

    void resume() noexcept { pausing.store(false); }

private:
    std::atomic<bool> inside { false };
    std::atomic<bool> pausing { false };
};
} // namespace amp_dsp
