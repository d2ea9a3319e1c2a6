/*
 * Starts and ends the outside programs that the standalone tests need. An Environment copies this
 * process's variables and becomes the envp of a Process, which spawns a program, logs its output
 * and collects its exit status. VirtualDisplay and DummyJackServer each own such a Process for
 * their server and hold a lock file for as long as it may run, so the server has to be stopped
 * before the lock is let go. Short-lived tools are run through the shell by runAndRead(), and
 * their output or exit status gives the answer.
 */
#include "tests/standalone/Processes.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vandrel::test
{
Environment::Environment()
{
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        // Split at the first equals sign, so a value may hold more of them: A=b=c gives A the
        // value b=c.
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
}

Environment& Environment::set(const std::string& name, const std::string& value)
{
    variables[name] = value;
    return *this;
}

Environment& Environment::remove(const std::string& name)
{
    variables.erase(name);
    return *this;
}

std::vector<std::string> Environment::entries() const
{
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

//==============================================================================
Process::Process(std::vector<std::string> arguments, const Environment& environment, const juce::File& log,
                 int keepFd)
    : logFile(log)
{
    // Close-on-exec keeps this descriptor itself out of the program, which gets only the copies at
    // 1 and 2. If the log cannot be opened nothing is started, and started() stays false.
    const int logFd = open(log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);

    // argv and envp hold pointers into the strings of arguments and entries, so neither vector may
    // change before the spawn call returns. Both lists end in a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    auto entries = environment.entries();
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy(&actions);
    close(logFd);
}

Process::~Process()
{
    if (isRunning())
    {
        kill(pid, SIGKILL);
        // Waiting also reaps the killed child, which would otherwise stay as a zombie while the
        // tests run.
        waitForExit(5000);
    }
}

bool Process::isRunning()
{
    // Not a plain query: waitForExit(0) reaps a child that has ended and stores its status. The
    // optional is tested for having a value, so an exit status of 0 counts as ended too.
    return started() && !exitStatus && !waitForExit(0);
}

void Process::signal(int signalNumber)
{
    // Once the child is reaped the system may give its pid to another process, so no signal is
    // sent after that.
    if (started() && !exitStatus)
        kill(pid, signalNumber);
}

std::optional<int> Process::waitForExit(int timeoutMs)
{
    if (!started() || exitStatus)
        return exitStatus;

    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    for (;;)
    {
        int status = 0;
        // Asked before the time is looked at, so a timeout of 0 still makes one check.
        const auto result = waitpid(pid, &status, WNOHANG);
        if (result == pid)
        {
            // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus;
        }
        if (result < 0 || juce::Time::getMillisecondCounter() >= end)
            return std::nullopt;
        juce::Thread::sleep(10);
    }
}

void Process::stop(int graceMs)
{
    signal(SIGTERM);
    if (!waitForExit(graceMs))
    {
        signal(SIGKILL);
        waitForExit(5000);
    }
}

//==============================================================================
juce::String runAndRead(const juce::String& commandLine, int* exitStatus)
{
    juce::String output;
    FILE* pipe = popen(commandLine.toRawUTF8(), "r");
    if (pipe == nullptr)
        return {};

    char buffer[4096];
    size_t count = 0;
    juce::MemoryOutputStream collected;
    // Reads until the command's output is closed, with no time limit here; a command that might
    // hang has to bring its own.
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        collected.write(buffer, count);

    const int status = pclose(pipe);
    // This is the status of the shell, which for a pipeline is that of its last command. If
    // popen() failed the caller's variable is left as it was.
    if (exitStatus != nullptr)
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return collected.toUTF8();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        // The condition is tried once more at the deadline, so one that came true during the last
        // sleep still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::Thread::sleep(50);
    }
    return true;
}

//==============================================================================
namespace
{
/** Starts Xvfb on the display; true once it accepts clients there. */
bool startXvfb(std::unique_ptr<Process>& server, int display, const juce::File& log)
{
    int ends[2] = { -1, -1 };
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;

    server = std::make_unique<Process>(std::vector<std::string> { "Xvfb", ":" + std::to_string(display),
                                                                  "-displayfd", "3", "-screen", "0",
                                                                  "1024x768x24", "-nolisten", "tcp" },
                                       Environment(), log, ends[1]);
    // With this copy of the write end closed, Xvfb holds the pipe's writing side, and its exit
    // shows up as a hang-up instead of costing the full 15 seconds.
    close(ends[1]);

    // Xvfb writes the display number, then a newline, once it accepts clients; a display
    // in use makes it exit instead.
    std::string number;
    pollfd readable { ends[0], POLLIN, 0 };
    const auto end = juce::Time::getMillisecondCounter() + 15000;
    while (juce::Time::getMillisecondCounter() < end && poll(&readable, 1, 100) >= 0)
    {
        char c = 0;
        // Input is looked at before the hang-up, so bytes written just before an exit are still
        // read. For display 217 the loop collects 2, 1 and 7 and stops at the newline.
        if ((readable.revents & POLLIN) != 0 && read(ends[0], &c, 1) == 1)
        {
            if (c == '\n')
                break;
            number += c;
        }
        else if ((readable.revents & POLLHUP) != 0)
            break;
    }
    close(ends[0]);
    return number == std::to_string(display) && server->isRunning();
}
} // namespace

VirtualDisplay::VirtualDisplay(const juce::File& logFolder)
{
    // Each test takes a display number behind a lock file of its own, so that tests starting
    // at once never try the same one (Xvfb's own choice, -displayfd alone, races); a number
    // some other server holds makes Xvfb exit, and the next is tried.
    for (int attempt = 0; attempt < 40 && displayName.empty(); ++attempt)
    {
        // Numbers run from 200 to 899. Pid 12345 gives 200 + 445 = 645, then 682 on the next
        // attempt; as 37 and 700 share no factor, the 40 attempts never repeat a number.
        const int display = 200 + (static_cast<int>(getpid()) + attempt * 37) % 700;
        displayLock = open(("/tmp/vandrel-e2e-display-" + std::to_string(display) + ".lock").c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // The lock comes first, so Xvfb is started only on a number this object holds. Each start
        // empties xvfb.log, which therefore tells of the last one alone.
        if (displayLock >= 0 && flock(displayLock, LOCK_EX | LOCK_NB) == 0
            && startXvfb(server, display, logFolder.getChildFile("xvfb.log")))
        {
            displayName = ":" + std::to_string(display);
            break;
        }
        if (server != nullptr)
            server->stop();
        if (displayLock >= 0)
            close(displayLock);
        displayLock = -1;
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (server != nullptr)
        server->stop(); // a killed server would leave its socket behind
    // The lock goes after the server has stopped, so the next holder does not find the number
    // still in use.
    if (displayLock >= 0)
        close(displayLock);
}

namespace
{
struct TopLevelWindow
{
    juce::String name;
    juce::Rectangle<int> bounds;
};

/** The top-level windows as xwininfo lists them: 0x… "name": ("class" "class") WxH+X+Y +X+Y */
std::vector<TopLevelWindow> topLevelWindows(const std::string& display)
{
    const auto listing
        = runAndRead("xwininfo -root -children -display " + juce::String(display) + " 2>/dev/null");
    std::vector<TopLevelWindow> windows;
    for (const auto& line : juce::StringArray::fromLines(listing))
    {
        // Headings and windows without a quoted name lack this mark and are passed over.
        if (!line.contains("\":"))
            continue;
        const auto name
            = line.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\":", false, false);
        // Taken after the last closing bracket, because a window's name may contain brackets too.
        // From 800x600+10+20 +10+20 the first word is kept, which the steps below split into width
        // 800, height 600, x 10 and y 20.
        auto geometry
            = line.fromLastOccurrenceOf(")", false, false).trim().upToFirstOccurrenceOf(" ", false, false);
        const int width = geometry.upToFirstOccurrenceOf("x", false, false).getIntValue();
        geometry = geometry.fromFirstOccurrenceOf("x", false, false);
        const int height = geometry.upToFirstOccurrenceOf("+", false, false).getIntValue();
        geometry = geometry.fromFirstOccurrenceOf("+", false, false);
        const int x = geometry.upToFirstOccurrenceOf("+", false, false).getIntValue();
        const int y = geometry.fromFirstOccurrenceOf("+", false, false).getIntValue();
        windows.push_back({ name, { x, y, width, height } });
    }
    return windows;
}
} // namespace

juce::StringArray VirtualDisplay::windowNames(const juce::String& prefix) const
{
    juce::StringArray names;
    for (const auto& window : topLevelWindows(displayName))
        if (window.name.startsWith(prefix))
            names.add(window.name);
    return names;
}

std::optional<juce::Rectangle<int>> VirtualDisplay::windowBounds(const juce::String& prefix) const
{
    for (const auto& window : topLevelWindows(displayName))
        if (window.name.startsWith(prefix))
            return window.bounds;
    return std::nullopt;
}

std::unique_ptr<Process> VirtualDisplay::startClient(std::vector<std::string> arguments,
                                                     const juce::File& log) const
{
    Environment environment;
    environment.set("DISPLAY", displayName);
    return std::make_unique<Process>(std::move(arguments), environment, log);
}

juce::String VirtualDisplay::xdotool(const juce::String& arguments, int* exitStatus) const
{
    // Bounded: xdotool can wait for events that never come.
    return runAndRead("DISPLAY=" + juce::String(displayName) + " timeout 10 xdotool " + arguments
                          + " 2>/dev/null",
                      exitStatus);
}

bool VirtualDisplay::isViewable(const juce::String& nameRegex) const
{
    // Starts at -1 so that a shell that could not be started, which leaves it untouched, reads as
    // not viewable.
    int status = -1;
    xdotool("search --onlyvisible --name " + nameRegex.quoted('\''), &status);
    return status == 0;
}

bool VirtualDisplay::focusWindow(const juce::String& nameRegex) const
{
    int status = -1;
    xdotool("search --name " + nameRegex.quoted('\'') + " windowfocus", &status);
    return status == 0;
}

juce::String VirtualDisplay::focusedWindowName() const
{
    // getwindowfocus hands its window on to getwindowname in the same xdotool call; trim() drops
    // the newline after the name.
    return xdotool("getwindowfocus getwindowname").trim();
}

bool VirtualDisplay::click(int x, int y) const
{
    int status = -1;
    xdotool("mousemove " + juce::String(x) + " " + juce::String(y) + " sleep 0.3 click 1", &status);
    return status == 0;
}

bool VirtualDisplay::scrollUp(int x, int y, int notches) const
{
    int status = -1;
    // Button 4 is the wheel turned up in X. At 60 ms a notch, somewhat over 160 notches would
    // reach the ten-second limit of xdotool().
    xdotool("mousemove " + juce::String(x) + " " + juce::String(y) + " sleep 0.3 click --repeat "
                + juce::String(notches) + " --delay 60 4",
            &status);
    return status == 0;
}

bool VirtualDisplay::pressKeys(const juce::String& keys) const
{
    int status = -1;
    // Left unquoted so that the shell splits it: "Up Return" becomes two keys, pressed one after
    // the other.
    xdotool("key " + keys, &status);
    return status == 0;
}

bool VirtualDisplay::screenshot(const juce::File& png) const
{
    int status = -1;
    runAndRead("xwd -root -silent -display " + juce::String(displayName)
                   + " | xwdtopnm 2>/dev/null | pnmtopng > " + png.getFullPathName().quoted('\''),
               &status);
    // The status covers pnmtopng alone, as the last in the pipeline, so the file must also have
    // something in it.
    return status == 0 && png.getSize() > 0;
}

//==============================================================================
DummyJackServer::DummyJackServer(const std::string& serverName, const juce::File& logFolder, bool synchronous)
    : name(serverName)
{
    machineLock = open("/tmp/vandrel-e2e-jack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Tries for up to two minutes while another test holds the lock. If it never comes free, no
    // server is started and isReady() stays false.
    if (machineLock < 0 || !waitUntil([&] { return flock(machineLock, LOCK_EX | LOCK_NB) == 0; }, 120000))
        return;

    Environment environment;
    environment.set("JACK_DEFAULT_SERVER", name);
    std::vector<std::string> command { "jackd", "--no-realtime" };
    if (synchronous)
        command.push_back("--sync");
    command.insert(command.end(), { "-d", "dummy", "-r", "48000", "-p", "256" });
    server = std::make_unique<Process>(command, environment, logFolder.getChildFile("jackd.log"));

    const auto listPorts = "JACK_DEFAULT_SERVER=" + juce::String(name).quoted('\'') + " jack_lsp 2>/dev/null";
    // Waiting for the playback port shows that clients can connect and the back-end is up. The
    // wait also ends when jackd exits, and the last isRunning() turns that case into false.
    ready = waitUntil([&]
                      { return !server->isRunning() || runAndRead(listPorts).contains("system:playback_1"); },
                      15000)
        && server->isRunning();
}

juce::StringArray DummyJackServer::connectionsOf(const juce::String& port) const
{
    // jack_lsp -c lists each port, then the ports connected to it, indented.
    const auto listing
        = runAndRead("JACK_DEFAULT_SERVER=" + juce::String(name).quoted('\'') + " jack_lsp -c 2>/dev/null");
    juce::StringArray connections;
    bool inPort = false;
    for (const auto& line : juce::StringArray::fromLines(listing))
    {
        if (line.isEmpty())
            continue;
        // A line that starts without a space names a port and decides whether the indented lines
        // after it belong to the one asked for. The match is exact, so system:playback_1 does not
        // take in system:playback_10.
        if (!juce::CharacterFunctions::isWhitespace(line[0]))
            inPort = line == port;
        else if (inPort)
            connections.add(line.trim());
    }
    return connections;
}

void DummyJackServer::kill()
{
    if (server == nullptr)
        return;
    server->signal(SIGKILL);
    server->waitForExit(5000);
    // The machine lock stays held until the destructor, so a test can look at what follows the
    // crash before another server starts.
    ready = false;
}

DummyJackServer::~DummyJackServer()
{
    if (server != nullptr)
        server->stop(3000);
    if (machineLock >= 0)
        close(machineLock); // and with it the lock
}
} // namespace vandrel::test
