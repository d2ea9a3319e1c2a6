#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vandrel::test
{
/** An environment to start programs with: this process's, with changes. */
class Environment
{
public:
    Environment();
    Environment& set(const std::string& name, const std::string& value);
    Environment& remove(const std::string& name);

    /** NAME=value strings, for exec. */
    std::vector<std::string> entries() const;

private:
    std::map<std::string, std::string> variables;
};

/** A program started in the background, its output (both streams) going to a log file.
    Stopped with SIGKILL when the object goes, if still running, so that a failing test
    leaves nothing behind. */
class Process
{
public:
    /** Starts the program (looked up on PATH); check isRunning() or the log for failure.
        keepFd, when not negative, is passed to the program as descriptor 3. */
    Process(std::vector<std::string> arguments, const Environment& environment, const juce::File& log,
            int keepFd = -1);
    ~Process();

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const noexcept { return pid > 0; }
    bool isRunning();
    pid_t getPid() const noexcept { return pid; }

    void signal(int signalNumber);

    /** Waits for the exit; the exit status (128 + signal for a signal), or nothing when it
        still runs after the time. */
    std::optional<int> waitForExit(int timeoutMs);

    /** SIGTERM, then SIGKILL after the time; waits for the exit. */
    void stop(int graceMs = 2000);

    juce::String getLog() const { return logFile.loadFileAsString(); }

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;
    juce::File logFile;
};

/** Runs a command line through the shell, returns its standard output (empty on failure). */
juce::String runAndRead(const juce::String& commandLine, int* exitStatus = nullptr);

/** Polls the condition every 50 ms until it holds or the time is up. */
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

/** A virtual X server of its own, on a display number no other test holds, so that tests
    running at once never share one. */
class VirtualDisplay
{
public:
    explicit VirtualDisplay(const juce::File& logFolder);
    ~VirtualDisplay();

    /** ":N", empty when the server did not start. */
    const std::string& name() const noexcept { return displayName; }

    /** Names of the top-level windows whose name starts with the text, the topmost first. */
    juce::StringArray windowNames(const juce::String& prefix) const;

    /** Screen bounds of the first top-level window whose name starts with the text. */
    std::optional<juce::Rectangle<int>> windowBounds(const juce::String& prefix) const;

    /** Starts a program with a window on this display (its output into the log). */
    std::unique_ptr<Process> startClient(std::vector<std::string> arguments, const juce::File& log) const;

    /** True once a window whose name matches the regex is mapped on the screen: a window is
        listed, with its name, before it is mapped, and cannot take the focus until then. */
    bool isViewable(const juce::String& nameRegex) const;

    /** Gives the keyboard focus to the first window whose name matches the regex (xdotool). */
    bool focusWindow(const juce::String& nameRegex) const;

    /** The name of the window that has the keyboard focus. */
    juce::String focusedWindowName() const;

    /** Moves the pointer to the screen position and, once there, clicks the left button, as a
        user would (xdotool). */
    bool click(int x, int y) const;

    /** Moves the pointer to the screen position and, once there, turns the mouse wheel up by
        some notches, a few tens of milliseconds apart, without a click. */
    bool scrollUp(int x, int y, int notches) const;

    /** Presses keys (xdotool names, such as "Up Return"), sent where the pointer is. */
    bool pressKeys(const juce::String& keys) const;

    /** Saves the whole screen as PNG; false on failure. */
    bool screenshot(const juce::File& png) const;

private:
    juce::String xdotool(const juce::String& arguments, int* exitStatus = nullptr) const;

    int displayLock = -1;
    std::string displayName;
    std::unique_ptr<Process> server;
};

/** A JACK server on the dummy back-end at 48000 Hz / 256 samples, under a server name of
    its own (JACK_DEFAULT_SERVER), stopped when the object goes.

    JACK names a client's socket after the client alone, not its server, so two copies of the
    program on two servers at once would take each other's: one such server runs at a time on
    the machine (across test runs and checkouts), behind a lock file in /tmp. */
class DummyJackServer
{
public:
    /** synchronous: the server waits for every client in each cycle (jackd -S), so that a
        busy machine slows the cycles down instead of losing any: for tests that compare
        audio to the sample. */
    DummyJackServer(const std::string& serverName, const juce::File& logFolder, bool synchronous = false);
    ~DummyJackServer();

    bool isReady() const noexcept { return ready; }
    const std::string& serverName() const noexcept { return name; }

    /** The ports connected to the named port (jack_lsp -c). */
    juce::StringArray connectionsOf(const juce::String& port) const;

    /** Ends the server with SIGKILL, as a crash would, and waits for it to be gone. */
    void kill();

private:
    int machineLock = -1;
    std::string name;
    std::unique_ptr<Process> server;
    bool ready = false;
};
} // namespace vandrel::test
