/*
 * Carries signals out of the handler and into the message loop through a pipe. The handler finds
 * the write end in a file-wide atomic, since it gets no object pointer; drainPipe reads the other
 * end and calls the callback once per byte. The constructor has the pipe and its watcher ready
 * before it installs the handlers, and the destructor takes the handlers away first.
 */
#include "app/SignalHandOff.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace amp_ui
{
namespace
{
// Read by the signal handler: a lock-free atomic is async-signal-safe.
std::atomic<int> handOffWriteEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

void writeSignalToPipe(int signalNumber)
{
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int savedErrno = errno;
    const int fd = handOffWriteEnd.load();
    if (fd >= 0)
    {
        const auto byte = static_cast<unsigned char>(signalNumber);
        const auto written = write(fd, &byte, 1); // a full pipe drops the byte: one is enough
        static_cast<void>(written);
    }
    errno = savedErrno;
}
} // namespace

SignalHandOff::SignalHandOff(std::vector<int> signalNumbers, Callback callback)
    : signals(std::move(signalNumbers)), onSignal(std::move(callback))
{
    int ends[2] = { -1, -1 };
    // Non-blocking matters at both ends: the handler cannot hang on a full pipe, and drainPipe's
    // loop ends when the pipe is empty.
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    handOffWriteEnd.store(writeEnd);

    juce::LinuxEventLoop::registerFdCallback(readEnd, [this](int) { drainPipe(); });

    previousActions.resize(signals.size());
    for (size_t i = 0; i < signals.size(); ++i)
    {
        struct sigaction action = {};
        action.sa_handler = writeSignalToPipe;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signals[i], &action, &previousActions[i]);
    }
}

SignalHandOff::~SignalHandOff()
{
    if (readEnd < 0)
        return;

    for (size_t i = 0; i < signals.size(); ++i)
        sigaction(signals[i], &previousActions[i], nullptr);

    handOffWriteEnd.store(-1);
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    close(readEnd);
    close(writeEnd);
}

void SignalHandOff::drainPipe()
{
    unsigned char bytes[64];
    for (;;)
    {
        const auto count = read(readEnd, bytes, sizeof(bytes));
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            if (onSignal)
                onSignal(bytes[i]);
    }
}
} // namespace amp_ui
