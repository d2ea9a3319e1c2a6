#include "app/SettingsFile.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/SavedState.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
namespace Settings = amp_ui::SettingsFile;

bool processorAccepts(const juce::MemoryBlock& state)
{
    return amp_ui::SavedState::isState(state.getData(), static_cast<int>(state.getSize()));
}

juce::String encodedProcessorState()
{
    CleanAmpProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state.toBase64Encoding();
}

/** A settings file as the application writes it, in a folder of its own. */
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    void writeSettings(const std::function<void(juce::PropertiesFile&)>& fill)
    {
        juce::PropertiesFile properties(file, Settings::options());
        fill(properties);
        ASSERT_TRUE(properties.save());
    }

    juce::File folder { juce::File::createTempFile("vandrel-settings-test") };
    juce::File file { folder.getChildFile("Vandrel Clean.settings") };
};

TEST_F(SettingsFileTest, SoundFilesAreLeftWhereTheyAre)
{
    const auto state = encodedProcessorState();
    const std::function<void(juce::PropertiesFile&)> fills[] = {
        [&](juce::PropertiesFile& p) { p.setValue(Settings::kFilterStateKey, state); },
        [](juce::PropertiesFile& p) { p.setValue("windowX", 40); }, // no state saved yet
        [](juce::PropertiesFile& p) { p.setValue(Settings::kFilterStateKey, ""); },
    };
    for (const auto& fill : fills)
    {
        writeSettings(fill);
        const auto before = file.loadFileAsString();

        EXPECT_FALSE(Settings::setAsideIfDamaged(file, processorAccepts).damaged);
        EXPECT_EQ(file.loadFileAsString(), before);
    }

    file.deleteFile();
    EXPECT_FALSE(Settings::setAsideIfDamaged(file, processorAccepts).damaged) << "a missing file";
}

TEST_F(SettingsFileTest, DamagedFilesAreKeptAsideNeverOverwritten)
{
    const auto state = encodedProcessorState();
    writeSettings([&](juce::PropertiesFile& p) { p.setValue(Settings::kFilterStateKey, state); });
    const auto sound = file.loadFileAsString();

    struct Case
    {
        const char* name;
        juce::String content;
    };
    const Case cases[] = {
        { "truncated", sound.substring(0, sound.length() / 2) },
        { "truncated before the end tag", sound.upToLastOccurrenceOf("</PROPERTIES>", false, false) },
        { "empty", "" },
        { "not XML", "audioSetup=1\nfilterState=abc\n" },
        { "another XML document",
          "<?xml version=\"1.0\"?>\n<SETTINGS><VALUE name=\"filterState\" val=\"\"/></SETTINGS>" },
        { "a state that is not base64", sound.replace(state, "not*base64") },
        { "a state the processor refuses",
          sound.replace(state, juce::MemoryBlock("junk", 4).toBase64Encoding()) },
    };
    for (const auto& c : cases)
    {
        {
            juce::FileOutputStream out(file); // byte for byte, an empty file too
            ASSERT_TRUE(out.openedOk());
            out.setPosition(0);
            out.truncate();
            out.write(c.content.toRawUTF8(), c.content.getNumBytesAsUTF8());
        }

        const auto result = Settings::setAsideIfDamaged(file, processorAccepts);

        EXPECT_TRUE(result.damaged) << c.name;
        EXPECT_FALSE(file.exists()) << c.name;
        EXPECT_EQ(result.keptAs.loadFileAsString(), c.content) << c.name;
    }

    // Each damaged file got a name of its own.
    EXPECT_TRUE(folder.getChildFile("Vandrel Clean.settings.damaged").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("Vandrel Clean.settings.damaged-7").existsAsFile());
    EXPECT_EQ(folder.getChildFile("Vandrel Clean.settings.damaged").loadFileAsString(), cases[0].content);
}

TEST(SettingsFileLocation, LinuxKeepsItInTheUsersConfigurationFolder)
{
    EXPECT_EQ(Settings::linuxConfigFolder(nullptr), "~/.config");
    EXPECT_EQ(Settings::linuxConfigFolder(""), "~/.config");
    EXPECT_EQ(Settings::linuxConfigFolder("relative/config"), "~/.config");
    EXPECT_EQ(Settings::linuxConfigFolder("/srv/config"), "/srv/config");

    const auto options = Settings::options();
    EXPECT_EQ(options.getDefaultFile().getFileName(), "Vandrel Clean.settings");
    EXPECT_EQ(options.getDefaultFile().getParentDirectory(),
              juce::File(Settings::linuxConfigFolder(std::getenv("XDG_CONFIG_HOME"))));
}
} // namespace
