// Runs the built vandrel-render program, for what only the real process shows: its exit
// status and what it prints on stdout and stderr.

#include "RenderTestSupport.h"

#include <cstdlib>

#include <sys/wait.h>

namespace
{
using vandrel::test::TemporaryFolder;

// Makes the text one shell word. Inside single quotes nothing is special but the quote itself, so
// that one closes the quoting, is escaped and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

struct ProgramRun
{
    // Stays at -1 when the program did not exit by itself, as after a signal. Exit statuses run
    // from 0 to 255, so -1 matches no expected one.
    int status = -1;
    std::string out, err;
};

ProgramRun runProgram(const TemporaryFolder& folder, const std::vector<std::string>& arguments)
{
    // The cd comes first so that relative names in the arguments, and the redirected output files,
    // lie in the test's folder.
    std::string command = "cd " + quoted(folder.getFolder().getFullPathName().toStdString()) + " && "
        + quoted(VANDREL_RENDER_EXECUTABLE);
    for (const auto& argument : arguments)
        command += " " + quoted(argument);
    // Each run empties both files before writing, and a program that reads its input meets the end
    // at once instead of waiting on a terminal.
    command += " >stdout.txt 2>stderr.txt </dev/null";

    ProgramRun run;
    const int raw = std::system(command.c_str());
    // system() gives a wait status, not the exit code itself, so it has to be unpacked.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = folder.file("stdout.txt").loadFileAsString().toStdString();
    // Debug builds of JUCE announce their version on stderr as they start; that is not ours.
    for (const auto& line :
         vandrel::test::splitLines(folder.file("stderr.txt").loadFileAsString().toStdString()))
        if (line.rfind("JUCE v", 0) != 0)
            run.err += line + "\n";
    return run;
}

TEST(RenderProgram, ExitsWithItsStatusAndPrintsOnlyWhatItShould)
{
    TemporaryFolder folder;
    vandrel::test::writeWavFile(folder.file("di.wav"), vandrel::test::guitarTrack(1, 4800, 48000.0), 48000.0,
                                24);

    const struct
    {
        std::vector<std::string> arguments;
        int status;
        int errLines;
        const char* inOut;
    } cases[] = {
        { { "di.wav", "-o", "out.wav", "--tail", "0" }, 0, 0, "" },
        { { "--help" }, 0, 0, "Usage:" },
        { { "--list-params" }, 0, 0, "clean_volume" },
        { { "--tuner", "di.wav" }, 0, 0, "0.00  " },
        { { "missing.wav", "-o", "out2.wav" }, 1, 1, "" },
        { { "--set", "volume=3", "di.wav", "-o", "out2.wav" }, 2, 1, "" },
        { { "--bogus" }, 2, 1, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.front());
        const auto run = runProgram(folder, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(vandrel::test::splitLines(run.err).size(), static_cast<size_t>(c.errLines)) << run.err;
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
    }

    // The take is 4800 samples long, 0.1 s at 48 kHz, and --tail 0 adds none, so the output has
    // the same length.
    EXPECT_EQ(vandrel::test::readWavFile(folder.file("out.wav")).samples.getNumSamples(), 4800);
    EXPECT_FALSE(folder.file("out2.wav").exists());
}
} // namespace
