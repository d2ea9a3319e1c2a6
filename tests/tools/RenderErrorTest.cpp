#include "RenderTestSupport.h"
#include "tests/support/BadImpulseResponseFiles.h"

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
        std::string commandLine;
        for (const auto& argument : arguments)
            commandLine += argument + " ";
        SCOPED_TRACE(commandLine);
        const auto before
            = folder.getFolder().findChildFiles(juce::File::findFilesAndDirectories, true).size();

        const auto run = render(arguments);
        EXPECT_EQ(run.exitCode, exitCode);
        const auto lines = run.errLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind(kErrorStart, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(fragment), std::string::npos) << lines[0];
        EXPECT_TRUE(run.out.empty());

        EXPECT_EQ(folder.getFolder().findChildFiles(juce::File::findFilesAndDirectories, true).size(), before)
            << "a refused run created files";
    }
};

TEST_F(RenderErrors, EachBadInputGivesOneLineAndTheRightExitCode)
{
    file("a folder").createDirectory();
    file("notes.txt").replaceWithText("not audio");
    file("not a state").replaceWithText("<BRINDLE_STATE/>");
    file("existing.wav").replaceWithText("old");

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
        // Impulse responses.
        { { "--ir-a", "notes.txt", "di.wav", "-o", "out.wav" }, 1, "cannot be read as an impulse response" },
        { { "--ir-b", "missing.wav", "di.wav", "-o", "out.wav" }, 1, "missing.wav: no such file" },
        { { "--ir-a", "a folder", "di.wav", "-o", "out.wav" }, 1, "is a folder" },
        // Saved states.
        { { "--state", "missing.state", "di.wav", "-o", "out.wav" }, 1, "no such file" },
        { { "--state", "notes.txt", "di.wav", "-o", "out.wav" }, 1, "not a saved state" },
        { { "--state", "not a state", "di.wav", "-o", "out.wav" }, 1, "not a saved state" },
        { { "--state", "di.wav", "di.wav", "-o", "out.wav" }, 1, "not a saved state" },
        // A failed run leaves an existing output as it was.
        { { "--ir-a", "notes.txt", "di.wav", "-o", "existing.wav" },
          1,
          "cannot be read as an impulse response" },
    };

    for (const auto& c : cases)
        expectRefused(c.arguments, c.exitCode, c.fragment);

    EXPECT_EQ(file("existing.wav").loadFileAsString(), "old");
}

TEST_F(RenderErrors, TwoInputsOfOneNameAreNotRenderedIntoOneFile)
{
    file("first").createDirectory();
    file("second").createDirectory();
    writeGuitar("first/take.wav");
    writeGuitar("second/take.wav");

    expectRefused({ "first/take.wav", "second/take.wav", "-d", "renders" }, 2, "would both be written to");
    expectRefused({ "di.wav", "di.wav", "-d", "renders" }, 2, "would both be written to");
}

TEST_F(RenderErrors, FilesThatAreNotPlayableWavAreRefusedAsInputAndAsImpulseResponse)
{
    const auto bad = vandrel::test::writeBadImpulseResponseFiles(folder);
    for (const auto& badFile : bad)
    {
        SCOPED_TRACE(badFile.what);
        const auto name = badFile.file.getFileName().toStdString();
        expectRefused({ name, "-o", "out.wav" }, 1, name);
        expectRefused({ "--ir-b", name, "di.wav", "-o", "out.wav" }, 1, name);
    }
    expectRefused({ "lying chunk.wav", "-o", "out.wav" }, 1, "lying chunk.wav: is a damaged WAV file");
}

TEST_F(RenderErrors, ABadFileInABatchStopsItBeforeAnythingIsWritten)
{
    writeGuitar("second.wav");
    file("third.wav").replaceWithText("not audio");

    const auto run = render({ "di.wav", "second.wav", "third.wav", "-d", "renders", "--jobs", "2" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errLines().size(), 1u);
    EXPECT_FALSE(file("renders").exists());
}
} // namespace
