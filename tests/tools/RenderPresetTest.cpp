/*
 * Checks presets chosen by name: how they are listed, how they combine with --state and --set, and
 * how a bad one is reported. User presets are saved through a processor into the default preset
 * folder, where the runs look them up, so that folder is shared between tests and has to be
 * emptied after each. Results are read from the states written by --save-state, or from rendered
 * files compared byte for byte.
 */
#include "RenderTestSupport.h"

#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/state/CleanFactoryPresets.h"
#include "tests/support/ProcessorTestUtils.h"

namespace
{
using vandrel::test::RenderFixture;
namespace ids = amp_ui::ParameterIDs;

/** Keeps the user presets of the run's settings folder (the test main's own) empty after a
    test. */
class RenderPresets : public RenderFixture
{
protected:
    // Runs even when an ASSERT has ended the test early, so a leftover preset can't upset the
    // exact line count in the listing test.
    ~RenderPresets() override { amp_ui::UserPresetFolder::defaultFolder().deleteRecursively(); }

    /** A user preset saved as the editor saves one. */
    static void saveUserPreset(const juce::String& name, float volume)
    {
        // A new processor for every preset, so everything but the volume keeps its starting value.
        CleanAmpProcessor processor;
        vandrel::test::setParameter(processor.apvts, ids::cleanVolume, volume);
        ASSERT_TRUE(processor.getPresets().saveAs(name, false).ok());
    }

    // Loads a saved state into a new processor and captures its sound. It uses EXPECT because the
    // ASSERT macros need a function that returns void.
    amp_ui::Sound stateSound(const juce::String& name) const
    {
        juce::MemoryBlock data;
        EXPECT_TRUE(file(name).loadFileAsData(data));
        CleanAmpProcessor processor;
        EXPECT_TRUE(processor.restoreState(data.getData(), static_cast<int>(data.getSize())).has_value());
        return processor.captureSound();
    }
};

TEST_F(RenderPresets, ListsTheFactoryPresetsThenTheUsersOwn)
{
    saveUserPreset("My Verse", 6.0f);
    const auto run = render({ "--list-presets" });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty());
    const auto lines = vandrel::test::splitLines(run.out);
    const auto& table = amp_ui::cleanFactoryPresets();
    // The three extra lines are the two headings and the one user preset.
    ASSERT_EQ(lines.size(), table.size() + 3);
    EXPECT_EQ(lines[0], "Factory presets:");
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(lines[i + 1], std::string("  ") + table[i].name);
    // Searching backwards from position 0 can match just the start of the line; the rest of the
    // heading is left open.
    EXPECT_EQ(lines[table.size() + 1].rfind("User presets (", 0), 0u);
    EXPECT_EQ(lines.back(), "  My Verse");
}

TEST_F(RenderPresets, APresetIsTakenByNameAfterTheStateAndBeforeTheSettings)
{
    saveUserPreset("My Verse", 6.0f);

    // A factory preset, case ignored, with one knob set over it.
    auto run = render({ "--preset", "surf spring", "--set", "clean_reverb=9", "--save-state", "surf.state" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    CleanAmpProcessor reference;
    // Program 2 has to be the preset named above, so a new order of the factory presets would
    // break this check.
    reference.setCurrentProgram(2);
    vandrel::test::setParameter(reference.apvts, ids::cleanReverb, 9.0f);
    EXPECT_EQ(stateSound("surf.state"), reference.captureSound());

    // A user preset, over a state.
    run = render({ "--state", "surf.state", "--preset", "My Verse", "--save-state", "verse.state" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(stateSound("verse.state").values.at(ids::cleanVolume), 6.0f);
    // The state held a reverb of 9. The preset replaces it with the 2.5 it was saved with, not
    // just the volume.
    EXPECT_EQ(stateSound("verse.state").values.at(ids::cleanReverb), 2.5f);

    // It renders like the state it gives.
    writeGuitar("di.wav");
    ASSERT_EQ(render({ "--preset", "My Verse", "di.wav", "-o", "a.wav", "--tail", "0" }).exitCode, 0);
    ASSERT_EQ(render({ "--state", "verse.state", "di.wav", "-o", "b.wav", "--tail", "0" }).exitCode, 0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE(file("a.wav").loadFileAsData(a) && file("b.wav").loadFileAsData(b));
    EXPECT_TRUE(a == b);
}

TEST_F(RenderPresets, AnUnknownOrDamagedPresetIsOneLineAndTheRightExitCode)
{
    saveUserPreset("Damaged", 6.0f);
    // The file keeps its name, so the preset is still found and fails when it is read.
    amp_ui::UserPresetFolder::defaultFolder().getChildFile("Damaged.vcpreset").replaceWithText("garbage");

    // Exit code 2 is for a name that doesn't exist, 1 for a preset that is there but can't be
    // read.
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* fragment;
    } cases[] = {
        { { "--preset", "Nothing Like It", "--save-state", "x.state" },
          2,
          "no preset named 'Nothing Like It'" },
        { { "--preset", "Damaged", "--save-state", "x.state" }, 1, "Damaged.vcpreset: " },
    };
    for (const auto& c : cases)
    {
        const auto run = render(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
        // A failed preset must end the run before --save-state writes anything.
        EXPECT_FALSE(file("x.state").exists());
    }
}
} // namespace
