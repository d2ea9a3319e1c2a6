/*
 * Runs the renderer on work it has to turn down, and checks that it answers with one error line,
 * the expected exit code and no new file. Before each test the fixture puts a good take and a good
 * cabinet response into the folder, so that a row can be wrong in just the one thing it is about.
 * The rows go through expectRefused, which runs the renderer and compares the folder before and
 * after. It counts entries and does not read them, so tests that put existing files at risk
 * compare the contents as well.
 */
#include "RenderTestSupport.h"
#include "tests/support/BadImpulseResponseFiles.h"

#include <unistd.h>

namespace
{
using vandrel::test::RenderFixture;
using Arguments = std::vector<std::string>;

constexpr const char* kErrorStart = "vandrel-render: error: ";

class RenderErrors : public RenderFixture
{
protected:
    void SetUp() override
    {
        writeGuitar("di.wav");
        vandrel::test::writeWavFile(file("cab.wav"), vandrel::test::cabinetResponse(), 48000.0, 24);
    }

    /** One error line naming the problem, the exit code, and nothing written anywhere. */
    void expectRefused(const Arguments& arguments, int exitCode, const std::string& fragment)
    {
        // Just for the failure message: the arguments go to render as a list, so names with spaces
        // in them are not split.
        std::string commandLine;
        for (const auto& argument : arguments)
            commandLine += argument + " ";
        SCOPED_TRACE(commandLine);
        // Counted through all subfolders and with folders included, so an output folder made too
        // early is noticed as well as a file. It is taken after the caller has set up its own
        // files, which would otherwise count as created.
        const auto before
            = folder.getFolder().findChildFiles(juce::File::findFilesAndDirectories, true).size();

        const auto run = render(arguments);
        EXPECT_EQ(run.exitCode, exitCode);
        const auto lines = run.errLines();
        // Leaves this helper alone, not the calling test: lines[0] below needs a line to exist,
        // while the caller still goes on to its next row.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // rfind from position 0 can match nowhere but at the start, which makes this a prefix
        // test.
        EXPECT_EQ(lines[0].rfind(kErrorStart, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(fragment), std::string::npos) << lines[0];
        EXPECT_TRUE(run.out.empty());

        EXPECT_EQ(folder.getFolder().findChildFiles(juce::File::findFilesAndDirectories, true).size(), before)
            << "a refused run created files";
    }
};

TEST_F(RenderErrors, EachBadInputGivesOneLineAndTheRightExitCode)
{
    // These have to exist before the rows run, as each must be refused for what it is and not for
    // being missing.
    file("a folder").createDirectory();
    file("notes.txt").replaceWithText("not audio");
    // Bare text, without the magic number and length that a stored state begins with.
    file("not a state").replaceWithText("<BRINDLE_STATE/>");
    file("existing.wav").replaceWithText("old");

    // Exit code 1 goes with files and folders that are missing or cannot be used, 2 with arguments
    // that are wrong in themselves, such as an unknown parameter, an empty name or an output over
    // its own input. In the last row the text cannot be printed as a name, so it is reported by
    // its position counted from 1: di.wav, -o, then argument 3.
    const struct
    {
        Arguments arguments;
        int exitCode;
        const char* fragment;
    } cases[] = {
        // Inputs.
        { { "missing.wav", "-o", "out.wav" }, 1, "missing.wav: no such file" },
        { { "a folder", "-o", "out.wav" }, 1, "is a folder" },
        { { "notes.txt", "-o", "out.wav" }, 1, "notes.txt: is not a WAV file" },
        { { "di.wav", "missing.wav", "-d", "renders" }, 1, "missing.wav: no such file" },
        // Parameters.
        { { "--set", "volume=6", "di.wav", "-o", "out.wav" }, 2, "unknown parameter ID 'volume'" },
        { { "--set", "clean_volume=loud", "di.wav", "-o", "out.wav" }, 2, "'loud' is not a number" },
        { { "--set", "os_factor=3x", "di.wav", "-o", "out.wav" }, 2, "'3x' is not one of 2x, 4x, 8x" },
        { { "--set", "cab_bypass=maybe", "di.wav", "-o", "out.wav" }, 2, "is not on, off, 1 or 0" },
        // Outputs.
        { { "di.wav", "-o", "no such folder/out.wav" }, 1, "does not exist" },
        { { "di.wav", "-o", "a folder" }, 1, "is a folder" },
        { { "di.wav", "-d", "notes.txt" }, 1, "is a file, not a folder" },
        { { "di.wav", "-o", "di.wav" }, 2, "would replace its own input" },
        { { "di.wav", "-d", "." }, 2, "would replace its own input" },
        { { "--set", "clean_bass=7", "--save-state", "no such folder/s.state" }, 1, "does not exist" },
        // Impulse responses, refused with the reason the editor gives.
        { { "--ir-a", "notes.txt", "di.wav", "-o", "out.wav" },
          1,
          "notes.txt: cannot be loaded as an impulse response: not a WAV file" },
        { { "--ir-b", "missing.wav", "di.wav", "-o", "out.wav" },
          1,
          "missing.wav: cannot be loaded as an impulse response: file not found" },
        { { "--ir-a", "a folder", "di.wav", "-o", "out.wav" }, 1, "a folder, not a file" },
        // Saved states.
        { { "--state", "missing.state", "di.wav", "-o", "out.wav" }, 1, "no such file" },
        { { "--state", "a folder", "di.wav", "-o", "out.wav" }, 1, "a folder: is a folder" },
        { { "--state", "notes.txt", "di.wav", "-o", "out.wav" }, 1, "not a saved state" },
        { { "--state", "not a state", "di.wav", "-o", "out.wav" }, 1, "not a saved state" },
        { { "--state", "di.wav", "di.wav", "-o", "out.wav" }, 1, "not a saved state" },
        // A failed run leaves an existing output as it was.
        { { "--ir-a", "notes.txt", "di.wav", "-o", "existing.wav" },
          1,
          "cannot be loaded as an impulse response" },
        // Empty names would be left out without a word.
        { { "--preset", "", "di.wav", "-o", "out.wav" }, 2, "--preset needs a preset's name" },
        { { "--preset", "  ", "di.wav", "-o", "out.wav" }, 2, "--preset needs a preset's name" },
        { { "--state", "", "di.wav", "-o", "out.wav" }, 2, "--state needs a file name" },
        { { "--ir-a", "", "di.wav", "-o", "out.wav" }, 2, "--ir-a needs a file name" },
        { { "--set", "clean_bass=7", "--save-state", "" }, 2, "--save-state needs a file name" },
        // Text that is not UTF-8 becomes no name (an overlong "/" here).
        { { "di.wav", "-o", "out\xC0\xAF.wav" }, 2, "argument 3 is not valid UTF-8 text" },
    };

    for (const auto& c : cases)
        expectRefused(c.arguments, c.exitCode, c.fragment);

    // The row that names this file fails on its impulse response. Overwriting the file would leave
    // the entry count as it was, so the text is read back.
    EXPECT_EQ(file("existing.wav").loadFileAsString(), "old");
}

// With -d an output takes its input's file name without the folder, so first/take.wav and
// second/take.wav would both become renders/take.wav. Listing one input twice clashes in the same
// way.
TEST_F(RenderErrors, TwoInputsOfOneNameAreNotRenderedIntoOneFile)
{
    file("first").createDirectory();
    file("second").createDirectory();
    writeGuitar("first/take.wav");
    writeGuitar("second/take.wav");

    expectRefused({ "first/take.wav", "second/take.wav", "-d", "renders" }, 2, "would both be written to");
    expectRefused({ "di.wav", "di.wav", "-d", "renders" }, 2, "would both be written to");
}

// Puts one set of bad files to two uses: as the take, where the error need only name the file, and
// as --ir-b, where it must also give the reason listed with the file.
TEST_F(RenderErrors, FilesThatAreNotPlayableWavAreRefusedAsInputAndAsImpulseResponse)
{
    const auto bad = vandrel::test::writeBadImpulseResponseFiles(folder);
    for (const auto& badFile : bad)
    {
        SCOPED_TRACE(badFile.what);
        const auto name = badFile.file.getFileName().toStdString();
        // Silence is a take like any other; only a cabinet must sound.
        if (std::string(badFile.reason) != "holds no sound")
            expectRefused({ name, "-o", "out.wav" }, 1, name);
        expectRefused({ "--ir-b", name, "di.wav", "-o", "out.wav" }, 1,
                      name + ": cannot be loaded as an impulse response: " + badFile.reason);
    }
    // A named pipe or a device is refused as a state too, without waiting on it.
    expectRefused({ "--state", "a pipe.wav", "di.wav", "-o", "out.wav" }, 1,
                  "a pipe.wav: is a named pipe (FIFO), not a file");
    expectRefused({ "--state", "a device.wav", "di.wav", "-o", "out.wav" }, 1,
                  "a device.wav: is a device, not a file");
    expectRefused({ "lying chunk.wav", "-o", "out.wav" }, 1, "lying chunk.wav: is a damaged WAV file");
}

// Every output (-o, each -d output, --save-state) is compared with every input (the DI
// files, the state, the impulse responses, the preset's file), links resolved, and a
// clash is refused before anything is written.
TEST_F(RenderErrors, NoOutputReplacesAnInputOrAnotherOutput)
{
    file("takes").createDirectory();
    writeGuitar("takes/verse.wav");
    ASSERT_EQ(render({ "--set", "clean_bass=7", "--save-state", "tone.state" }).exitCode, 0);
    // The link targets are relative and so resolve from the folder the links are in. Comparing
    // names as text would miss the clashes these links make.
    ASSERT_EQ(::symlink("di.wav", file("di link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink("cab.wav", file("cab link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink("tone.state", file("state link").getFullPathName().toRawUTF8()), 0);
    juce::MemoryBlock state, di;
    ASSERT_TRUE(file("tone.state").loadFileAsData(state));
    ASSERT_TRUE(file("di.wav").loadFileAsData(di));

    // The links are tried both ways round: as the output, with their target as an input, and as
    // the input, with their target as the output. The row with out/verse.wav clashes with no
    // input, but with the file that -d out makes of takes/verse.wav.
    const struct
    {
        Arguments arguments;
        const char* fragment;
    } cases[] = {
        { { "--set", "clean_bass=7", "--save-state", "di.wav", "di.wav", "-o", "out.wav" },
          "the --save-state file would replace an input" },
        { { "--set", "clean_bass=7", "--save-state", "di link.wav", "di.wav", "-o", "out.wav" },
          "the --save-state file would replace an input" },
        { { "--state", "tone.state", "di.wav", "-o", "tone.state" }, "would replace the --state file" },
        { { "--state", "state link", "di.wav", "-o", "tone.state" }, "would replace the --state file" },
        { { "--ir-a", "cab.wav", "di.wav", "-o", "cab link.wav" }, "would replace an impulse response" },
        { { "--ir-b", "cab link.wav", "di.wav", "-o", "cab.wav" }, "would replace an impulse response" },
        { { "--save-state", "takes/verse.wav", "takes/verse.wav", "-d", "out" }, "would replace an input" },
        { { "--save-state", "out/verse.wav", "takes/verse.wav", "-d", "out" },
          "the --save-state file would replace a rendered output" },
        { { "di link.wav", "-o", "di.wav" }, "would replace its own input" },
    };
    for (const auto& c : cases)
        expectRefused(c.arguments, 2, c.fragment);

    juce::MemoryBlock stateAfter, diAfter;
    ASSERT_TRUE(file("tone.state").loadFileAsData(stateAfter));
    ASSERT_TRUE(file("di.wav").loadFileAsData(diAfter));
    EXPECT_TRUE(stateAfter == state);
    EXPECT_TRUE(diAfter == di);
    // The rows with -d out must be refused before even the output folder is made.
    EXPECT_FALSE(file("out").exists());
}

// The bad file comes last, behind two good takes and with two jobs, so a renderer that checked
// each take only on reaching it would already have written into renders.
TEST_F(RenderErrors, ABadFileInABatchStopsItBeforeAnythingIsWritten)
{
    writeGuitar("second.wav");
    file("third.wav").replaceWithText("not audio");

    const auto run = render({ "di.wav", "second.wav", "third.wav", "-d", "renders", "--jobs", "2" });
    EXPECT_EQ(run.exitCode, 1);
    // One error for the whole batch, not one for each job or take.
    EXPECT_EQ(run.errLines().size(), 1u);
    EXPECT_FALSE(file("renders").exists());
}
} // namespace
