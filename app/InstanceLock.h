#pragma once

#include <juce_core/juce_core.h>

namespace amp_ui
{
/** Keeps a second copy of the program from running on the same settings file, where each
    would overwrite the other's saved sound.

    The lock is an exclusive advisory lock (flock) on a file beside the settings, held for
    the object's lifetime; the kernel drops it when the process ends, however it ends. The
    holder writes its process id into the file so that a second start can ask it to come
    to the front. Where the file system cannot lock, the lock counts as held: the program
    runs rather than refusing to start. */
class InstanceLock
{
public:
    explicit InstanceLock(const juce::File& lockFile);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /** False when another process holds the lock. */
    bool isHeld() const noexcept { return held; }

    /** The process id the holder wrote, when another process holds the lock; else 0. */
    int getHolderProcessId() const noexcept { return holderProcessId; }

    /** Sends the running copy the signal that brings its window to the front, only when
        that process runs this same program. Returns true when the signal was sent. */
    static bool askHolderToComeForward(int processId, int signalNumber);

private:
    int fileDescriptor = -1;
    bool held = false;
    int holderProcessId = 0;
};
} // namespace amp_ui
