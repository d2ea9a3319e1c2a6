/*
 * Runs the scripts/check-includes script as a child process and judges it by its exit code and
 * output. One test runs it on the repository itself, which must pass. The other builds a small
 * temporary tree for each table row, holding one file with one include, and expects the script to
 * accept it or to fail and name the file. The second test keeps the first meaningful: a script
 * that accepted everything would pass on the repository too.
 */
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
struct CheckResult
{
    // 0 when the includes are in order, 1 when the script reports a wrong one, and -1 from
    // checkIncludes when the script could not be started.
    int exitCode;
    std::string output;
};

/** scripts/check-includes run on the tree at `root`. */
CheckResult checkIncludes(const juce::File& root)
{
    // The script comes from the source tree even when root is a temporary one.
    const auto script = juce::File(VANDREL_SOURCE_DIR).getChildFile("scripts/check-includes");
    juce::ChildProcess process;
    if (!process.start(juce::StringArray { script.getFullPathName(), root.getFullPathName() }))
        return { -1, "could not start " + script.getFullPathName().toStdString() };
    // Read to the end before waiting for the exit: a child with much to say could fill the pipe
    // and stall if nobody emptied it.
    const auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish(60000);
    return { static_cast<int>(process.getExitCode()), output };
}

TEST(IncludeDirections, HoldInTheRepository)
{
    const auto result = checkIncludes(juce::File(VANDREL_SOURCE_DIR));
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Each include in a tree of its own: the ones that break the folders' order are named and
// fail the check, the allowed ones pass.
TEST(IncludeDirections, NameEveryIncludeThatRunsTheWrongWay)
{
    struct Case
    {
        const char* file;
        const char* include;
        bool allowed;
    };
    // Direction matters, not just the pair of folders: dsp/wdf/elements may include
    // dsp/core/Lanes.h, but dsp/core/Lanes.h may not include dsp/wdf/elements/Omega.h. The same
    // holds for libraries, as juce_dsp is allowed in dsp/chain and refused in dsp/wdf/elements.
    const Case cases[] = {
        { "dsp/chain/PostStage.h", "#include \"plugin/parameters/CommonParameters.h\"", false },
        { "dsp/clean/CleanAmpEngine.cpp", "#include \"ui/AmpTheme.h\"", false },
        { "dsp/cabinet/DualIRLoader.h", "#  include \"app/Settings.h\"", false },
        { "dsp/chain/AmpChain.cpp", "#include \"testbench/GuitarDi.h\"", false },
        { "dsp/wdf/WdfTriodeStage.h", "#include \"dsp/clean/CleanVoicing.h\"", false },
        { "dsp/wdf/elements/OmegaTable.h", "#include \"dsp/wdf/RcCorner.h\"", false },
        { "dsp/core/Lanes.h", "#include \"dsp/wdf/elements/Omega.h\"", false },
        { "dsp/core/FastMath.h", "#include <juce_core/juce_core.h>", false },
        { "dsp/wdf/elements/Omega.h", "#include <juce_dsp/juce_dsp.h>", false },
        { "dsp/wdf/elements/OmegaTable.h", "#include \"dsp/core/Lanes.h\"", true },
        { "dsp/wdf/WdfPowerStage.h", "#include \"dsp/wdf/elements/DiodeConstants.h\"", true },
        { "dsp/core/Lanes.h", "#include <emmintrin.h>", true },
        { "dsp/clean/SpringTank.h", "#include \"dsp/wdf/WdfLowPass.h\"", true },
        { "dsp/chain/AmpChain.h", "#include <juce_dsp/juce_dsp.h>", true },
        { "dsp/cabinet/ImpulseResponseReader.cpp", "#include \"io/RegularFile.h\"", true },
        { "dsp/core/Lanes.h", "#include \"io/StrictUtf8.h\"", false },
        { "io/RegularFile.h", "#include \"plugin/state/SavedState.h\"", false },
        { "plugin/parameters/CommonParameters.h", "#include \"plugin/AmpPluginProcessorBase.h\"", false },
        { "plugin/parameters/CleanParameters.h", "#include \"ui/AmpTheme.h\"", false },
        { "plugin/parameters/CleanParameters.h", "#include \"dsp/clean/CleanVoicing.h\"", true },
        { "plugin/parameters/CommonParameterReader.h", "#include \"plugin/parameters/CommonParameters.h\"",
          true },
        { "plugin/state/PresetManager.cpp", "#include \"plugin/AmpPluginProcessorBase.h\"", false },
        { "plugin/state/CleanFactoryPresets.cpp", "#include \"plugin/CleanAmpProcessor.h\"", false },
        { "plugin/state/LiveSound.h", "#include \"ui/AmpEditorBase.h\"", false },
        { "plugin/state/Sound.cpp", "#include \"plugin/parameters/ParameterIDs.h\"", true },
        { "plugin/state/LiveSound.h", "#include \"dsp/cabinet/DualIRLoader.h\"", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + ": " + c.include);
        // Used only for its unique path, which becomes a folder here. That folder has contents, so
        // it is removed recursively at the end of the round.
        juce::TemporaryFile tree;
        const auto root = tree.getFile();
        ASSERT_TRUE(root.getChildFile("dsp").createDirectory()); // what makes it a tree of ours
        // Also creates the missing parent folders, so they exist before the text is written.
        ASSERT_TRUE(root.getChildFile(c.file).create());
        ASSERT_TRUE(
            root.getChildFile(c.file).replaceWithText(juce::String("#pragma once\n\n") + c.include + "\n"));

        const auto result = checkIncludes(root);
        if (c.allowed)
            EXPECT_EQ(result.exitCode, 0) << result.output;
        else
        {
            // Exactly 1, not just nonzero, so a script that could not start (-1) does not pass for
            // one that found the wrong include.
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_NE(result.output.find(c.file), std::string::npos) << result.output;
        }
        root.deleteRecursively();
    }
}
} // namespace
