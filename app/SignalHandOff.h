#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace amp_ui
{
/** Turns POSIX signals (SIGTERM from a desktop logging out, SIGINT from Ctrl+C) into calls
    on the message thread.

    The handler only writes the signal's number into a non-blocking pipe, which is
    async-signal-safe; the message loop watches the pipe's other end and calls the callback
    there, where anything may be done. One hand-off at a time; create and destroy it on the
    message thread. The handlers in place before are restored on destruction. */
class SignalHandOff
{
public:
    using Callback = std::function<void(int signalNumber)>;

    SignalHandOff(std::vector<int> signalNumbers, Callback callback);
    ~SignalHandOff();

    SignalHandOff(const SignalHandOff&) = delete;
    SignalHandOff& operator=(const SignalHandOff&) = delete;

    /** False when the pipe could not be made; the signals then keep their old handlers. */
    bool isActive() const noexcept { return readEnd >= 0; }

private:
    void drainPipe();

    std::vector<int> signals;
    Callback onSignal;
    int readEnd = -1;
    int writeEnd = -1;
    std::vector<struct sigaction> previousActions;
};
} // namespace amp_ui
