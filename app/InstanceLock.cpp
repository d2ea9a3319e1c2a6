/*
 * Uses a lock on a file to tell whether another process already runs with it. The constructor
 * either takes the lock and writes this process's id, or finds it taken, reads the holder's id and
 * closes the file. That id can then be passed to askHolderToComeForward(), which compares
 * executables through /proc before it signals. While the lock is held the descriptor has to stay
 * open, since closing it releases the lock.
 */
#include "app/InstanceLock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace amp_ui
{
namespace
{
int readProcessId(int fd)
{
    char text[32] = {};
    const auto length = pread(fd, text, sizeof(text) - 1, 0);
    if (length <= 0)
        return 0;

    const auto value = juce::String(text, static_cast<size_t>(length)).trim();
    // Nine digits at most keep the value within an int: 999999999 is below 2147483647.
    if (value.isEmpty() || !value.containsOnly("0123456789") || value.length() > 9)
        return 0;
    return value.getIntValue();
}

juce::String executableOf(const juce::String& processFolder)
{
    char target[4096] = {};
    const auto length = readlink((processFolder + "/exe").toRawUTF8(), target, sizeof(target) - 1);
    return length > 0 ? juce::String(target, static_cast<size_t>(length)) : juce::String();
}
} // namespace

InstanceLock::InstanceLock(const juce::File& lockFile)
{
    lockFile.getParentDirectory().createDirectory();

    // O_CLOEXEC keeps the descriptor out of programs started from this one, which could otherwise
    // hold the lock after this process ends.
    fileDescriptor = open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fileDescriptor < 0)
    {
        held = true; // nowhere to lock: run unprotected rather than not at all
        return;
    }

    if (flock(fileDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
        {
            holderProcessId = readProcessId(fileDescriptor);
            close(fileDescriptor);
            fileDescriptor = -1;
            return;
        }
        held = true; // the file system cannot lock
        return;
    }

    held = true;
    const auto processId = juce::String(static_cast<int>(getpid())) + "\n";
    // Emptied first, because a shorter id would leave the tail of a longer one: 678 over 12345
    // would read as 678, a line break and 5, which readProcessId() turns into 0.
    if (ftruncate(fileDescriptor, 0) == 0)
    {
        const auto written = pwrite(fileDescriptor, processId.toRawUTF8(), processId.getNumBytesAsUTF8(), 0);
        juce::ignoreUnused(written);
    }
}

InstanceLock::~InstanceLock()
{
    if (fileDescriptor >= 0)
        close(fileDescriptor);
}

bool InstanceLock::askHolderToComeForward(int processId, int signalNumber)
{
    if (processId <= 0 || processId == static_cast<int>(getpid()))
        return false;

    // The id comes from a file: signal it only when it runs this very program.
    const auto ownExecutable = executableOf("/proc/self");
    // The check for empty matters: two links that cannot be read would otherwise compare as equal.
    if (ownExecutable.isEmpty() || executableOf("/proc/" + juce::String(processId)) != ownExecutable)
        return false;

    return kill(static_cast<pid_t>(processId), signalNumber) == 0;
}
} // namespace amp_ui
