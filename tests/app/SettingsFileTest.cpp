#include "app/SettingsFile.h"
#include "app/TakeFolder.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/state/SavedState.h"
#include "tests/support/StateBlobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

/** A state whose text holds sixteen overlong forms of U+007F: converting it as JUCE does
    would write past the string's buffer. */
juce::MemoryBlock overlongState()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BRINDLE_STATE irAPath=\"";
    for (int i = 0; i < 16; ++i)
        text += "\xC1\xBF";
    text += "\" irBPath=\"\"/>";
    return vandrel::test::stateBlob(text);
}

/** A properties file of 20 000 values, which JUCE reads in time that grows with their
    square. */
std::string tooManyValues()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";
    for (int i = 0; i < 20000; ++i)
        text += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"1\"/>";
    return text + "</PROPERTIES>";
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
        std::string content; // bytes
    };
    const auto bytes = [](const juce::String& text) { return text.toStdString(); };
    std::string notStrict = bytes(sound);
    notStrict.insert(notStrict.find("PROPERTIES>") + 11, "<VALUE name=\"x\" val=\"\xC1\xBF\"/>");
    const Case cases[] = {
        { "truncated", bytes(sound.substring(0, sound.length() / 2)) },
        { "truncated before the end tag", bytes(sound.upToLastOccurrenceOf("</PROPERTIES>", false, false)) },
        { "empty", "" },
        { "not XML", "audioSetup=1\nfilterState=abc\n" },
        { "another XML document",
          "<?xml version=\"1.0\"?>\n<SETTINGS><VALUE name=\"filterState\" val=\"\"/></SETTINGS>" },
        { "a state that is not base64", bytes(sound.replace(state, "not*base64")) },
        { "a state the processor refuses",
          bytes(sound.replace(state, juce::MemoryBlock("junk", 4).toBase64Encoding())) },
        { "a state holding overlong UTF-8", bytes(sound.replace(state, overlongState().toBase64Encoding())) },
        { "text that is not strict UTF-8", notStrict },
        { "more values than a settings file holds", tooManyValues() },
    };
    for (const auto& c : cases)
    {
        {
            juce::FileOutputStream out(file); // byte for byte, an empty file too
            ASSERT_TRUE(out.openedOk());
            out.setPosition(0);
            out.truncate();
            out.write(c.content.data(), c.content.size());
        }

        const auto result = Settings::setAsideIfDamaged(file, processorAccepts);

        EXPECT_TRUE(result.damaged) << c.name;
        EXPECT_FALSE(file.exists()) << c.name;
        juce::MemoryBlock kept;
        result.keptAs.loadFileAsData(kept);
        EXPECT_EQ(kept.toString().toStdString(), c.content) << c.name;
    }

    // A named pipe in its place is set aside without being opened (which would wait for a
    // writer for ever).
    ASSERT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    const auto pipe = Settings::setAsideIfDamaged(file, processorAccepts);
    EXPECT_TRUE(pipe.damaged);
    EXPECT_FALSE(file.exists());

    // Each damaged file got a name of its own.
    EXPECT_TRUE(folder.getChildFile("Vandrel Clean.settings.damaged").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("Vandrel Clean.settings.damaged-7").existsAsFile());
    EXPECT_EQ(folder.getChildFile("Vandrel Clean.settings.damaged").loadFileAsString().toStdString(),
              cases[0].content);
}

/** Sets (or, with nullptr, unsets) an environment variable for the scope. */
class ScopedVariable
{
public:
    ScopedVariable(const char* variableName, const char* value) : name(variableName)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (previous.has_value())
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

TEST(SettingsFileLocation, LinuxKeepsItInTheUsersConfigurationFolder)
{
    struct Case
    {
        const char* what;
        const char* configHome;
        const char* home;
        const char* expected; // empty: the password database's home, then .config
    };
    const Case cases[] = {
        { "no XDG_CONFIG_HOME", nullptr, "/home/player", "/home/player/.config/Vandrel Clean.settings" },
        { "an empty one", "", "/home/player", "/home/player/.config/Vandrel Clean.settings" },
        { "a relative one", "relative/config", "/home/player",
          "/home/player/.config/Vandrel Clean.settings" },
        { "an absolute one", "/srv/config", "/home/player", "/srv/config/Vandrel Clean.settings" },
        // Overlong forms of "/x" and of U+007F: JUCE's conversion would write past its buffer.
        { "an overlong XDG_CONFIG_HOME", "\xC0\xAFsrv\xC1\xBF", "/home/player",
          "/home/player/.config/Vandrel Clean.settings" },
        { "an overlong HOME", nullptr, "/home/\xE0\x81\xBF\xC1\xBF", "" },
        { "a surrogate in HOME", nullptr, "/home/\xED\xA0\x80", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
        const ScopedVariable home("HOME", c.home);

        const auto location = Settings::location();
        if (*c.expected != '\0')
            EXPECT_EQ(location.getFullPathName(), c.expected);
        else
        {
            EXPECT_EQ(location.getFileName(), "Vandrel Clean.settings");
            EXPECT_EQ(location.getParentDirectory().getFileName(), ".config");
            EXPECT_TRUE(location.getFullPathName().startsWithChar('/'));
        }
    }
}

TEST(TakeFolderLocation, XdgMusicDirCountsOnlyAsStrictUtf8)
{
    namespace Takes = amp_ui::TakeFolder;
    const auto fallback = Takes::defaultFolder(nullptr);
    EXPECT_EQ(fallback.getFileName(), "Vandrel Clean");
    EXPECT_EQ(Takes::defaultFolder("/srv/music").getFullPathName(), "/srv/music/Vandrel Clean");
    EXPECT_EQ(Takes::defaultFolder("relative"), fallback);
    // Overlong forms: JUCE's conversion of these would write past its buffer.
    EXPECT_EQ(Takes::defaultFolder("/srv/\xC1\xBF\xC1\xBF\xC1\xBF\xC1\xBF\xC1\xBF\xC1\xBF\xC1\xBF\xC1\xBF"),
              fallback);
}

TEST_F(SettingsFileTest, ALinkIsFollowedToTheFileItNames)
{
    const auto repository = folder.getChildFile("dotfiles");
    ASSERT_TRUE(repository.getChildFile("sub").createDirectory());
    const auto target = repository.getChildFile("sub/vandrel.xml");

    // A chain of two links, the second relative, to a file that does not exist yet.
    ASSERT_EQ(::symlink("sub/vandrel.xml", repository.getChildFile("middle").getFullPathName().toRawUTF8()),
              0);
    ASSERT_EQ(::symlink(repository.getChildFile("middle").getFullPathName().toRawUTF8(),
                        file.getFullPathName().toRawUTF8()),
              0);
    EXPECT_EQ(Settings::resolveLinks(file), target);
    EXPECT_EQ(Settings::resolveLinks(target), target) << "a plain path stays";

    // Saved where the link leads, as JUCE saves (beside the file, then renamed over it):
    // the links stay links.
    {
        juce::PropertiesFile properties(Settings::resolveLinks(file), Settings::options());
        properties.setValue("windowX", 40);
        ASSERT_TRUE(properties.save());
    }
    EXPECT_TRUE(file.isSymbolicLink());
    EXPECT_TRUE(repository.getChildFile("middle").isSymbolicLink());
    EXPECT_TRUE(target.existsAsFile());
    EXPECT_TRUE(target.loadFileAsString().contains("windowX"));

    // And a damaged target is set aside where it is, the link left for the new file.
    ASSERT_TRUE(target.replaceWithText("<?xml version=\"1.0\"?><PROPERTIES><VALUE name="));
    const auto result = Settings::setAsideIfDamaged(Settings::resolveLinks(file), processorAccepts);
    EXPECT_TRUE(result.damaged);
    EXPECT_EQ(result.keptAs, repository.getChildFile("sub/vandrel.xml.damaged"));
    EXPECT_TRUE(file.isSymbolicLink());
}
} // namespace

namespace
{
// The window's scale: read as EditorScale's text, clamped or defaulted; a bad value is no
// damage (the file and the sound in it stay).
TEST_F(SettingsFileTest, TheWindowScaleIsClampedOrDefaultedAndNeverDamagesTheFile)
{
    const struct
    {
        const char* text; // nullptr: none kept
        std::optional<float> expected;
    } cases[] = {
        { nullptr, std::nullopt }, { "1.5", 1.5f }, { "1.337", 1.337f },
        { "0.1", 0.75f },          { "40", 2.0f },  { "", 1.0f },
        { "big", 1.0f },           { "inf", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(none)");
        file.deleteFile();
        writeSettings(
            [&](juce::PropertiesFile& properties)
            {
                properties.setValue(Settings::kFilterStateKey, encodedProcessorState());
                if (c.text != nullptr)
                    properties.setValue(Settings::kEditorScaleKey, c.text);
            });
        EXPECT_TRUE(Settings::isSound(file, processorAccepts));
        const juce::PropertiesFile properties(file, Settings::options());
        EXPECT_EQ(Settings::editorScale(properties), c.expected);
    }
}
} // namespace
