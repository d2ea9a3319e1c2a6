#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/state/CleanFactoryPresets.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using amp_ui::PresetManager;
using amp_ui::Sound;
using amp_ui::UserPresetFolder;
using Kind = amp_ui::SavedState::PresetTag::Kind;
using Slot = amp_dsp::DualIRLoader::Slot;
using vandrel::test::TemporaryFolder;
namespace ids = amp_ui::ParameterIDs;

constexpr int kWaitMs = 20000;

/** A processor whose user presets live in a folder of the test's own. */
struct PresetFixture
{
    PresetFixture() { presets().setUserFolder(folder.file("Presets")); }

    PresetManager& presets() { return processor.getPresets(); }

    float valueOf(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    void set(const char* id, float value) { vandrel::test::setParameter(processor.apvts, id, value); }

    /** A gesture on a control, as the editor's attachments make one. */
    void gesture(const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter(id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        parameter->endChangeGesture();
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    juce::File writeCabinet(const juce::String& name) const
    {
        vandrel::test::WavFormat format;
        std::vector<float> h(256, 0.0f);
        h[0] = 0.7f;
        h[5] = 0.2f;
        return folder.write(name, vandrel::test::makeWav(format, { h }));
    }

    TemporaryFolder folder;
    CleanAmpProcessor processor;
};

juce::String entryName(const PresetManager::Entry& entry)
{
    return entry.name;
}

//==============================================================================
TEST(FactoryPresets, AreTheHostsProgramsAndLoadTheirOwnSettings)
{
    PresetFixture f;
    auto& p = f.processor;
    const auto& table = amp_ui::cleanFactoryPresets();
    ASSERT_GE(table.size(), 8u);
    ASSERT_EQ(p.getNumPrograms(), static_cast<int>(table.size()));

    // A fresh processor plays the first preset, which is the defaults.
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_TRUE(table.front().settings.empty());
    EXPECT_EQ(f.presets().getCurrentName(), "Vandrel Default");
    EXPECT_FALSE(f.presets().isModified());

    juce::StringArray names;
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        SCOPED_TRACE(table[static_cast<size_t>(i)].name);
        EXPECT_EQ(p.getProgramName(i), table[static_cast<size_t>(i)].name);
        names.addIfNotAlreadyThere(p.getProgramName(i));

        p.setCurrentProgram(i);
        EXPECT_EQ(p.getCurrentProgram(), i);
        EXPECT_EQ(f.presets().getCurrentName(), table[static_cast<size_t>(i)].name);
        EXPECT_FALSE(f.presets().isModified());

        // Its own settings, the defaults elsewhere; only stock cabinets.
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const auto id = ranged->getParameterID();
            float expected = ranged->convertFrom0to1(ranged->getDefaultValue());
            for (const auto& [settingID, value] : table[static_cast<size_t>(i)].settings)
                if (id == settingID)
                    expected = amp_ui::heldValue(*ranged, value);
            EXPECT_NEAR(f.valueOf(id.toRawUTF8()), expected, 1.0e-4f) << id;
        }
        EXPECT_TRUE(p.getIRLoader().getIRPath(Slot::A).isEmpty());
        EXPECT_TRUE(p.getIRLoader().getIRPath(Slot::B).isEmpty());

        // Every setting names a parameter of the sound, on its range and step.
        for (const auto& [settingID, value] : table[static_cast<size_t>(i)].settings)
        {
            auto* parameter = p.apvts.getParameter(settingID);
            ASSERT_NE(parameter, nullptr) << settingID;
            EXPECT_FALSE(amp_ui::isInstanceParameter(settingID)) << settingID;
            EXPECT_NEAR(parameter->convertFrom0to1(parameter->convertTo0to1(value)), value, 1.0e-4f)
                << settingID;
        }
    }
    EXPECT_EQ(names.size(), p.getNumPrograms()) << "names are unique";

    // The LV2 description carries each name as a quoted literal that JUCE's writer does not
    // escape: a quote or a backslash would make the whole bundle unreadable to hosts.
    for (const auto& name : names)
    {
        EXPECT_FALSE(name.containsAnyOf("\"\\\n")) << name;
        EXPECT_FALSE(amp_ui::UserPresetFolder::checkName(name).has_value()) << name;
    }

    // Out of range: nothing changes. The names are fixed.
    p.setCurrentProgram(p.getNumPrograms());
    p.setCurrentProgram(-1);
    p.changeProgramName(0, "Other");
    EXPECT_EQ(p.getCurrentProgram(), p.getNumPrograms() - 1);
    EXPECT_EQ(p.getProgramName(0), "Vandrel Default");
    EXPECT_EQ(p.getProgramName(p.getNumPrograms()), "");
}

TEST(FactoryPresets, LeaveTheOversamplingChoicesAlone)
{
    PresetFixture f;
    f.set(ids::osFactor, 2.0f);
    f.set(ids::osMode, 1.0f);
    f.processor.setCurrentProgram(3);
    EXPECT_EQ(f.presets().load({ Kind::factory, 5, "Edge of Break-up" }), "");
    EXPECT_EQ(f.valueOf(ids::osFactor), 2.0f);
    EXPECT_EQ(f.valueOf(ids::osMode), 1.0f);
}

//==============================================================================
TEST(UserPresets, RoundTripExactlyThroughTheirFileWithCabinetFiles)
{
    PresetFixture f;
    const auto cabA = f.writeCabinet("cab a.wav");
    const auto cabB = f.writeCabinet("cab b.wav");
    const std::pair<const char*, float> moves[] = {
        { ids::cleanVolume, 7.35f },  { ids::cleanTreble, 1.2f },     { ids::cleanTremIntensity, 3.3f },
        { ids::inputGain, -6.4f },    { ids::gateThreshold, -55.5f }, { ids::irBlend, 0.625f },
        { ids::irPhaseInvert, 1.0f }, { ids::postHpf, 120.5f },       { ids::outputLevel, 3.7f },
    };
    for (const auto& [id, value] : moves)
        f.set(id, value);
    f.processor.getIRLoader().loadFile(Slot::A, cabA);
    f.processor.getIRLoader().loadFile(Slot::B, cabB, false); // played as recorded
    const auto saved = f.processor.captureSound();
    EXPECT_FALSE(saved.paths.matchLevelB);

    ASSERT_TRUE(f.presets().saveAs("  Verse Tone ", false).ok());
    EXPECT_EQ(f.presets().getCurrentName(), "Verse Tone");
    EXPECT_TRUE(f.presets().isFromUserPreset());
    EXPECT_TRUE(f.folder.file("Presets/Verse Tone.vcpreset").existsAsFile());
    EXPECT_EQ(f.folder.file("Presets").getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1)
        << "nothing but the preset is left beside it";

    // The file is a saved state: another processor reads it as one, with the same sound.
    CleanAmpProcessor other;
    juce::MemoryBlock bytes;
    ASSERT_TRUE(f.folder.file("Presets/Verse Tone.vcpreset").loadFileAsData(bytes));
    ASSERT_TRUE(other.restoreState(bytes.getData(), static_cast<int>(bytes.getSize())).has_value());
    EXPECT_EQ(other.captureSound(), saved);

    // Loading it back after everything moved gives exactly the saved sound.
    f.processor.setCurrentProgram(2);
    ASSERT_NE(f.processor.captureSound(), saved);
    EXPECT_EQ(f.presets().load({ Kind::user, -1, "Verse Tone" }), "");
    EXPECT_EQ(f.processor.captureSound(), saved);
    EXPECT_EQ(f.presets().getCurrentName(), "Verse Tone");
    EXPECT_FALSE(f.presets().isModified());

    // A changed knob marks it, and moving it back clears the mark; so does a slot's level.
    f.set(ids::cleanBass, 9.0f);
    EXPECT_TRUE(f.presets().isModified());
    f.set(ids::cleanBass, 5.0f);
    EXPECT_FALSE(f.presets().isModified());
    f.processor.getIRLoader().setLevelMatch(Slot::B, true);
    EXPECT_TRUE(f.presets().isModified());
    f.processor.getIRLoader().setLevelMatch(Slot::B, false);
    EXPECT_FALSE(f.presets().isModified());
}

TEST(UserPresets, AFileWhoseCabinetHasGoneFallsBackToTheStockCabinet)
{
    PresetFixture f;
    const auto cab = f.writeCabinet("gone.wav");
    f.set(ids::irAStock, 2.0f);
    f.processor.getIRLoader().loadFile(Slot::A, cab);
    ASSERT_TRUE(f.presets().saveAs("Gone", false).ok());
    ASSERT_TRUE(cab.deleteFile());

    f.processor.setCurrentProgram(1);
    EXPECT_EQ(f.presets().load({ Kind::user, -1, "Gone" }), "");
    EXPECT_EQ(f.processor.getIRLoader().getIRPath(Slot::A), "");
    EXPECT_EQ(f.valueOf(ids::irAStock), 2.0f);
    EXPECT_FALSE(f.presets().isModified()) << "what it became is what it is compared with";
}

TEST(UserPresets, DamagedOrTruncatedFilesAreRefusedAndTheSoundStays)
{
    PresetFixture f;
    f.set(ids::cleanReverb, 6.0f);
    ASSERT_TRUE(f.presets().saveAs("Good", false).ok());
    juce::MemoryBlock good;
    ASSERT_TRUE(f.folder.file("Presets/Good.vcpreset").loadFileAsData(good));

    const auto prefix = [&](size_t bytes) { return juce::MemoryBlock(good.getData(), bytes); };
    const std::string otherRoot
        = "<?xml version=\"1.0\"?><OTHER><PARAM id=\"clean_volume\" value=\"9\"/></OTHER>";
    juce::MemoryBlock otherRootBlob;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(otherRoot), otherRootBlob);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "header only", prefix(8) },
        { "cut in the middle", prefix(good.getSize() / 2) },
        { "end missing", prefix(good.getSize() - 2) },
        { "one byte more",
          [&]
          {
              auto longer = good;
              longer.append("x", 1);
              return longer;
          }() },
        { "text", juce::MemoryBlock("just some words", 15) },
        { "another root", otherRootBlob },
    };

    f.set(ids::cleanVolume, 2.5f);
    f.processor.setCurrentProgram(4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        f.folder.write("Presets/Broken.vcpreset", c.bytes);
        const auto before = f.processor.captureSound();
        const auto nameBefore = f.presets().getCurrentName();

        const auto message = f.presets().load({ Kind::user, -1, "Broken" });
        EXPECT_TRUE(message.contains("Broken")) << message;
        EXPECT_EQ(f.processor.captureSound(), before);
        EXPECT_EQ(f.presets().getCurrentName(), nameBefore);
    }

    // A file too large for a preset is not read beyond the cap; a link to a device or a
    // named pipe is not read at all (they read without end, or wait for a writer for ever).
    f.folder.write("Presets/Huge.vcpreset", juce::MemoryBlock(UserPresetFolder::kMaxFileBytes + 1, true));
    const auto presetsFolder = f.folder.file("Presets");
    ASSERT_EQ(
        ::symlink("/dev/zero", presetsFolder.getChildFile("Zeros.vcpreset").getFullPathName().toRawUTF8()),
        0);
    ASSERT_EQ(::mkfifo(presetsFolder.getChildFile("Pipe.vcpreset").getFullPathName().toRawUTF8(), 0600), 0);
    const std::pair<const char*, const char*> unread[] = {
        { "Huge", "too large" },
        { "Zeros", "is a device, not a file" },
        { "Pipe", "is a named pipe (FIFO), not a file" },
        { "Missing", "No preset" },
    };
    for (const auto& [name, reason] : unread)
    {
        SCOPED_TRACE(name);
        const auto before = f.processor.captureSound();
        EXPECT_TRUE(f.presets().load({ Kind::user, -1, name }).contains(reason));
        EXPECT_EQ(f.processor.captureSound(), before);
    }
    EXPECT_FALSE(f.presets().getUserFolder().getNames().contains("Pipe")) << "only files are listed";
    EXPECT_FALSE(f.presets().getUserFolder().getNames().contains("Zeros"));

    // A file name that is not UTF-8 (an overlong form, which JUCE's own listing would copy
    // past its buffer) names no preset.
    const auto overlong = presetsFolder.getFullPathName().toStdString() + "/Bad\xC1\xBF.vcpreset";
    std::fclose(std::fopen(overlong.c_str(), "w"));
    const auto names = f.presets().getUserFolder().getNames();
    EXPECT_EQ(names, juce::StringArray({ "Broken", "Good", "Huge" }));
}

TEST(UserPresets, NamesAreCheckedAndAClashAsksBeforeReplacing)
{
    PresetFixture f;
    const char* refused[] = {
        "",
        "   ",
        "a/b",
        "..\\up",
        "../../etc/passwd",
        ".hidden",
        "..",
        "tab\there",
        "0123456789012345678901234567890123456789012345678901234567890123456789",
        "Surf Spring",
        "surf spring", // a factory preset's name
    };
    for (const auto* name : refused)
    {
        const auto result = f.presets().saveAs(name, true);
        EXPECT_EQ(result.outcome, UserPresetFolder::Outcome::refused) << name;
        EXPECT_FALSE(result.message.isEmpty()) << name;
    }
    EXPECT_FALSE(f.folder.file("Presets").exists()
                 && f.folder.file("Presets").getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*")
                     > 0);
    EXPECT_FALSE(f.folder.getFolder().getParentDirectory().getChildFile("passwd").exists());

    for (const auto* name : { "Clean 2", "Ünïcode & Co (live)", "a.b", "x" })
        EXPECT_TRUE(f.presets().saveAs(name, false).ok()) << name;

    // A clash is reported, not replaced, unless asked; the file keeps its sound.
    f.set(ids::cleanVolume, 9.0f);
    const auto clash = f.presets().saveAs("Clean 2", false);
    EXPECT_EQ(clash.outcome, UserPresetFolder::Outcome::exists);
    juce::String problem;
    EXPECT_FLOAT_EQ(f.presets().readUserPreset("Clean 2", problem)->values.at(ids::cleanVolume), 4.2f);
    EXPECT_TRUE(f.presets().saveAs("Clean 2", true).ok());
    EXPECT_FLOAT_EQ(f.presets().readUserPreset("Clean 2", problem)->values.at(ids::cleanVolume), 9.0f);

    // Rename and delete, with the same checks; the playing preset follows a rename.
    EXPECT_EQ(f.presets().rename("Clean 2", "x", false).outcome, UserPresetFolder::Outcome::exists);
    EXPECT_EQ(f.presets().rename("Clean 2", "a/b", true).outcome, UserPresetFolder::Outcome::refused);
    EXPECT_TRUE(f.presets().rename("Clean 2", "Clean Two", false).ok());
    EXPECT_EQ(f.presets().getCurrentName(), "Clean Two");
    EXPECT_TRUE(f.presets().remove("Clean Two").ok());
    EXPECT_EQ(f.presets().getCurrentName(), "No preset");
    EXPECT_EQ(f.presets().remove("Clean Two").outcome, UserPresetFolder::Outcome::refused);
    EXPECT_EQ(f.presets().remove("../Presets/x").outcome, UserPresetFolder::Outcome::refused);
    EXPECT_TRUE(f.folder.file("Presets/x.vcpreset").existsAsFile());
}

TEST(UserPresets, NamesStartingWithATildeStayInsideTheFolder)
{
    // A leading "~" is a home folder to juce::File, never to a preset's name.
    PresetFixture f;
    const auto presetsFolder = f.folder.file("Presets");
    for (const juce::String name : { "~Mine", "~", "~root", "~~x" })
    {
        SCOPED_TRACE(name);
        f.set(ids::cleanBass, 1.5f);
        const auto saved = f.presets().saveAs(name, false);
        ASSERT_TRUE(saved.ok()) << saved.message;
        const auto file
            = presetsFolder.getChildFile("." + juce::File::getSeparatorString() + name + ".vcpreset");
        EXPECT_TRUE(file.existsAsFile());
        EXPECT_EQ(file.getParentDirectory(), presetsFolder);
        EXPECT_TRUE(f.presets().getUserFolder().getNames().contains(name));

        f.set(ids::cleanBass, 9.0f);
        EXPECT_EQ(f.presets().load({ Kind::user, -1, name }), "");
        EXPECT_FLOAT_EQ(f.valueOf(ids::cleanBass), 1.5f);

        EXPECT_TRUE(f.presets().rename(name, name + " 2", false).ok());
        EXPECT_TRUE(f.presets().remove(name + " 2").ok());
        EXPECT_EQ(presetsFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
    }

    // One copied into the folder by hand is listed and loads.
    f.set(ids::cleanBass, 2.5f);
    const auto state = f.save();
    f.folder.write("Presets/~Copied.vcpreset", state);
    f.set(ids::cleanBass, 7.0f);
    EXPECT_TRUE(f.presets().getUserFolder().getNames().contains("~Copied"));
    EXPECT_EQ(f.presets().load({ Kind::user, -1, "~Copied" }), "");
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanBass), 2.5f);
}

TEST(UserPresets, ListFollowsTheFactoryOnesSortedByNameAndNextPreviousWrap)
{
    PresetFixture f;
    for (const auto* name : { "zebra", "Alpha", "preset 10", "preset 9" })
        ASSERT_TRUE(f.presets().saveAs(name, false).ok());
    f.folder.write("Presets/.Alpha.vcpreset.partial", juce::MemoryBlock("x", 1));
    f.folder.write("Presets/notes.txt", juce::MemoryBlock("x", 1));

    const auto entries = f.presets().getEntries();
    const auto numFactory = static_cast<size_t>(f.processor.getNumPrograms());
    ASSERT_EQ(entries.size(), numFactory + 4);
    for (size_t i = 0; i < numFactory; ++i)
        EXPECT_EQ(entries[i].kind, Kind::factory);
    juce::StringArray user;
    for (size_t i = numFactory; i < entries.size(); ++i)
        user.add(entryName(entries[i]));
    EXPECT_EQ(user.joinIntoString("|"), "Alpha|preset 9|preset 10|zebra");

    // From the first factory preset back to the last user one, and forward again.
    f.processor.setCurrentProgram(0);
    EXPECT_EQ(f.presets().step(-1), "");
    EXPECT_EQ(f.presets().getCurrentName(), "zebra");
    EXPECT_EQ(f.presets().step(+1), "");
    EXPECT_EQ(f.presets().getCurrentName(), "Vandrel Default");
    for (size_t i = 0; i < numFactory; ++i)
        f.presets().step(+1);
    EXPECT_EQ(f.presets().getCurrentName(), "Alpha");
    EXPECT_EQ(f.processor.getCurrentProgram(), static_cast<int>(numFactory) - 1)
        << "a user preset leaves the host's program as it was";

    // Without a preset, next starts at the first and previous at the last.
    ASSERT_TRUE(f.presets().remove("Alpha").ok());
    EXPECT_EQ(f.presets().step(-1), "");
    EXPECT_EQ(f.presets().getCurrentName(), "zebra");
}

//==============================================================================
/** The largest sample-to-sample step of channel 0 over [from, to). */
float largestStep(const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float largest = 0.0f;
    const float* x = buffer.getReadPointer(0);
    for (int i = std::max(1, from); i < to; ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

struct ComparePlayer
{
    explicit ComparePlayer(CleanAmpProcessor& p) : processor(p)
    {
        processor.prepareToPlay(kRate, kBlock);
        EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(kWaitMs));
    }

    /** Plays a 220 Hz tone for the given time; the result, sample by sample. */
    juce::AudioBuffer<float> play(double seconds)
    {
        const int n = static_cast<int>(seconds * kRate);
        auto buffer = vandrel::test::makeSineBuffer(2, n, 220.0, kRate, 0.1f);
        // The second channel carries the same tone, as from a mono guitar.
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
        vandrel::test::processInBlocks(processor, buffer, kBlock);
        return buffer;
    }

    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 128;
    CleanAmpProcessor& processor;
};

TEST(CompareAB, SwitchingGlidesWithoutAClickAndRestoresEachSideExactly)
{
    PresetFixture f;
    ComparePlayer player(f.processor);

    // A quiet dark A and a loud bright B on another cabinet pair.
    const std::pair<const char*, float> sideA[] = { { ids::cleanVolume, 3.0f },
                                                    { ids::cleanTreble, 2.0f },
                                                    { ids::outputLevel, -12.0f },
                                                    { ids::postLpf, 4000.0f } };
    const std::pair<const char*, float> sideB[]
        = { { ids::cleanVolume, 6.5f }, { ids::cleanTreble, 8.0f }, { ids::outputLevel, 6.0f },
            { ids::irAStock, 2.0f },    { ids::irBlend, 0.7f },     { ids::postLpf, 16000.0f } };
    for (const auto& [id, value] : sideA)
        f.set(id, value);
    const auto soundA = f.processor.captureSound();
    f.presets().copyToOtherSide();
    f.presets().switchSide();
    EXPECT_TRUE(f.presets().isSideBActive());
    for (const auto& [id, value] : sideB)
        f.set(id, value);
    const auto soundB = f.processor.captureSound();
    ASSERT_TRUE(f.processor.getIRLoader().waitUntilIdle(kWaitMs));

    // Steady B, then A, switched at the start of a block; then back to B.
    // Each switch's cabinet response is read before the next block, so that its cross-fade
    // starts with the controls' glides whatever the machine's load (a response landing
    // part-way through a glide is another, random, case each run).
    const auto steadyB = player.play(0.5);
    f.presets().switchSide();
    EXPECT_FALSE(f.presets().isSideBActive());
    EXPECT_EQ(f.processor.captureSound(), soundA);
    ASSERT_TRUE(f.processor.getIRLoader().waitUntilIdle(kWaitMs));
    const auto toA = player.play(0.25);
    const auto steadyA = player.play(0.25);
    f.presets().switchSide();
    EXPECT_EQ(f.processor.captureSound(), soundB);
    ASSERT_TRUE(f.processor.getIRLoader().waitUntilIdle(kWaitMs));
    const auto toB = player.play(0.25);

    // The tone's own steps at the louder side bound every step of the glides, the
    // cabinet's change of stock response (a cross-fade whose gains sum to one) included.
    // A gain jump at the tone's crest is several times larger.
    const int settled = static_cast<int>(0.2 * ComparePlayer::kRate);
    const float steady = std::max(largestStep(steadyB, settled, steadyB.getNumSamples()),
                                  largestStep(steadyA, 0, steadyA.getNumSamples()));
    const float allowed = steady * 1.05f;
    const float stepToA = largestStep(toA, 0, toA.getNumSamples());
    const float stepToB = largestStep(toB, 0, toB.getNumSamples());
    EXPECT_LE(stepToA, allowed);
    EXPECT_LE(stepToB, allowed);

    // The measure itself catches a click: the same tone with its gain switched at once.
    auto jump = steadyB;
    jump.applyGain(0, jump.getNumSamples() / 2, jump.getNumSamples() / 2, 0.125f);
    const float click = largestStep(jump, settled, jump.getNumSamples());
    EXPECT_GT(click, 5.0f * allowed);
    // Four decimals whatever another test left the stream set to.
    const auto shown = [](float step) { return juce::String(step, 4); };
    std::cout << "largest step: steady " << shown(steady) << ", switching to A " << shown(stepToA)
              << ", to B " << shown(stepToB) << ", allowed " << shown(allowed) << ", a click " << shown(click)
              << '\n';
}

// The same cabinet file on both sides, matched on one and as recorded on the other: each
// switch gives the slot the side's own setting.
TEST(CompareAB, EachSideKeepsItsCabinetFilesLevelSetting)
{
    PresetFixture f;
    auto& loader = f.processor.getIRLoader();
    loader.loadFile(Slot::A, f.writeCabinet("cab.wav"));
    f.presets().copyToOtherSide();
    f.presets().switchSide();
    loader.setLevelMatch(Slot::A, false);

    for (const bool sideB : { false, true, false })
    {
        f.presets().switchSide();
        EXPECT_EQ(f.presets().isSideBActive(), sideB);
        EXPECT_EQ(loader.getLevelMatch(Slot::A), !sideB);
    }
    EXPECT_EQ(loader.getIRPath(Slot::A), f.folder.file("cab.wav").getFullPathName());
}

TEST(CompareAB, ThePairSurvivesAStateSaveAndRestore)
{
    PresetFixture f;
    const auto cab = f.writeCabinet("b side.wav");
    f.processor.setCurrentProgram(2); // A: Surf Spring
    f.presets().copyToOtherSide();
    f.presets().switchSide();
    f.set(ids::cleanVolume, 8.0f); // B: a louder Surf Spring on a file
    f.processor.getIRLoader().loadFile(Slot::B, cab);
    const auto soundB = f.processor.captureSound();

    for (const bool playB : { true, false })
    {
        SCOPED_TRACE(playB ? "B playing" : "A playing");
        if (f.presets().isSideBActive() != playB)
            f.presets().switchSide();
        const auto playing = f.processor.captureSound();
        const auto blob = f.save();

        PresetFixture g;
        g.processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(g.presets().isSideBActive(), playB);
        EXPECT_EQ(g.processor.captureSound(), playing);
        EXPECT_EQ(g.presets().getCurrentName(), "Surf Spring");
        EXPECT_EQ(g.presets().isModified(), playB);
        EXPECT_EQ(g.processor.getCurrentProgram(), 2);

        g.presets().switchSide();
        EXPECT_EQ(g.processor.captureSound(), playB ? f.presets().getFactorySound(2) : soundB);
        EXPECT_EQ(g.presets().isModified(), !playB);
    }
}

TEST(CompareAB, OldStatesLoadAsBeforeAndNewOnesReadAsSideAWithoutThePair)
{
    // A state as a build without the pair writes it: the root's parameters and paths.
    PresetFixture f;
    f.set(ids::cleanTreble, 9.0f);
    juce::MemoryBlock oldState;
    amp_ui::SavedState::write(f.processor.apvts.copyState(), {}, f.processor, oldState);

    PresetFixture g;
    g.processor.setStateInformation(oldState.getData(), static_cast<int>(oldState.getSize()));
    EXPECT_EQ(g.processor.captureSound(), f.processor.captureSound());
    EXPECT_FALSE(g.presets().isSideBActive());
    EXPECT_EQ(g.presets().getCurrentName(), "No preset");
    g.presets().switchSide(); // B starts as a copy of A
    EXPECT_EQ(g.processor.captureSound(), f.processor.captureSound());

    // With B playing, the root still holds A: its "PARAM" children and paths are A's, and
    // side B sits one level down, where the parameter tree never looks.
    f.presets().copyToOtherSide();
    f.presets().switchSide();
    f.set(ids::cleanTreble, 1.0f);
    const auto blob = f.save();
    const auto xml = amp_ui::SavedState::readXml(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByAttribute("id", ids::cleanTreble)->getDoubleAttribute("value"), 9.0);
    const auto* sideB = xml->getChildByName("SIDE_B");
    ASSERT_NE(sideB, nullptr);
    EXPECT_FALSE(sideB->hasAttribute("id"));
    EXPECT_EQ(sideB->getChildByAttribute("id", ids::cleanTreble)->getDoubleAttribute("value"), 1.0);

    // The parameter tree alone, as such a build restores it, plays side A.
    CleanAmpProcessor older;
    older.apvts.replaceState(juce::ValueTree::fromXml(*xml));
    EXPECT_EQ(older.apvts.getRawParameterValue(ids::cleanTreble)->load(), 9.0f);
}

//==============================================================================
TEST(EditHistory, UndoAndRedoStepThroughGesturesPresetLoadsAndSwitches)
{
    PresetFixture f;
    auto& history = f.presets().getHistory();
    EXPECT_FALSE(history.canUndo());
    // A second between one gesture and the next: none joins another.
    juce::uint32 nowMs = 0;
    history.setClockForTests([&] { return nowMs += 1000; });

    // Host automation and host program changes are no steps.
    f.set(ids::cleanBass, 7.0f);
    f.processor.setCurrentProgram(1);
    EXPECT_FALSE(history.canUndo());
    const auto start = f.processor.captureSound();

    // Forty gestures on the volume knob: every one can be taken back.
    for (int i = 1; i <= 40; ++i)
        f.gesture(ids::cleanVolume, static_cast<float>(i) * 0.2f);
    f.gesture(ids::cleanTreble, 1.0f); // a gesture that ends where it began is no step
    f.gesture(ids::cleanTreble, 1.0f);
    EXPECT_EQ(f.presets().load({ Kind::factory, 3, "Slow Deep Tremolo" }), "");
    f.presets().switchSide();
    const auto end = f.processor.captureSound();

    ASSERT_TRUE(history.undo()); // the switch
    EXPECT_FALSE(f.presets().isSideBActive());
    ASSERT_TRUE(history.undo()); // the preset
    EXPECT_EQ(f.presets().getCurrentName(), "Bright Clean");
    EXPECT_EQ(f.processor.getCurrentProgram(), 1);
    ASSERT_TRUE(history.undo()); // the treble gesture
    EXPECT_EQ(f.valueOf(ids::cleanTreble), f.presets().getFactorySound(1).values.at(ids::cleanTreble));
    for (int i = 40; i >= 2; --i)
    {
        EXPECT_EQ(f.valueOf(ids::cleanVolume),
                  amp_ui::heldValue(*f.processor.apvts.getParameter(ids::cleanVolume),
                                    static_cast<float>(i) * 0.2f));
        ASSERT_TRUE(history.undo()) << i;
    }
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(f.processor.captureSound(), start);
    EXPECT_FALSE(history.canUndo());

    while (history.canRedo())
        history.redo();
    EXPECT_EQ(f.processor.captureSound(), end);
    EXPECT_TRUE(f.presets().isSideBActive());

    // Undoing does not itself become a step, and a new gesture drops what could be redone.
    history.undo();
    f.gesture(ids::cleanReverb, 9.0f);
    EXPECT_FALSE(history.canRedo());
}
} // namespace

namespace
{
TEST(EditHistory, QuickGesturesOnOneControlAreOneStep)
{
    // Wheel notches and key presses on a knob or a list arrive as gestures of their own;
    // those that follow within half a second make one step, as a drag does.
    struct Gesture
    {
        const char* id;
        float value;
        juce::uint32 pauseMs; // from the end of the previous gesture
    };
    struct Case
    {
        const char* name;
        std::vector<Gesture> gestures;
        int steps;
    };
    const Case cases[] = {
        { "four notches",
          { { ids::cleanVolume, 4.4f, 0 },
            { ids::cleanVolume, 4.6f, 80 },
            { ids::cleanVolume, 4.8f, 120 },
            { ids::cleanVolume, 5.0f, 450 } },
          1 },
        { "a pause between notches",
          { { ids::cleanVolume, 4.4f, 0 },
            { ids::cleanVolume, 4.6f, 100 },
            { ids::cleanVolume, 4.8f, 700 },
            { ids::cleanVolume, 5.0f, 100 } },
          2 },
        { "another knob between",
          { { ids::cleanVolume, 4.4f, 0 }, { ids::cleanTreble, 6.0f, 100 }, { ids::cleanVolume, 4.6f, 100 } },
          3 },
        { "arrow keys on a list", { { ids::irAStock, 1.0f, 0 }, { ids::irAStock, 2.0f, 150 } }, 1 },
        { "a switch pressed twice", { { ids::cabBypass, 1.0f, 0 }, { ids::cabBypass, 0.0f, 150 } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PresetFixture f;
        auto& history = f.presets().getHistory();
        juce::uint32 nowMs = 10000;
        history.setClockForTests([&] { return nowMs; });
        const auto start = f.processor.captureSound();

        for (const auto& g : c.gestures)
        {
            nowMs += g.pauseMs;
            f.gesture(g.id, g.value);
        }
        const auto end = f.processor.captureSound();

        int steps = 0;
        while (history.undo())
            ++steps;
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(f.processor.captureSound(), start) << "each step takes back the whole run";
        while (history.redo())
        {
        }
        EXPECT_EQ(f.processor.captureSound(), end);
    }
}
} // namespace

namespace
{
TEST(EditHistoryThreads, ARestoredStateStartsTheHistoryAfresh)
{
    // The state a project or a state file holds.
    PresetFixture saved;
    saved.set(ids::cleanVolume, 2.0f);
    saved.set(ids::cleanTreble, 9.0f);
    const auto state = saved.save();

    for (const bool fromAnotherThread : { false, true })
    {
        SCOPED_TRACE(fromAnotherThread ? "restored on another thread" : "restored on the message thread");
        PresetFixture f;
        auto& history = f.presets().getHistory();
        juce::uint32 nowMs = 0;
        history.setClockForTests([&] { return nowMs += 1000; });

        // Steps on both sides of the present: one to undo, one to redo.
        f.gesture(ids::cleanVolume, 6.0f);
        f.gesture(ids::cleanBass, 3.0f);
        f.gesture(ids::cleanTreble, 1.0f);
        ASSERT_TRUE(history.undo());
        ASSERT_TRUE(history.canUndo() && history.canRedo());

        const auto restore
            = [&] { f.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize())); };
        if (fromAnotherThread)
            std::thread(restore).join();
        else
            restore();
        const auto restoredSound = f.processor.captureSound();
        EXPECT_EQ(restoredSound, saved.processor.captureSound());

        // Neither way leads to a sound that mixes the two.
        EXPECT_FALSE(history.canUndo());
        EXPECT_FALSE(history.canRedo());
        EXPECT_FALSE(history.undo());
        EXPECT_FALSE(history.redo());
        EXPECT_EQ(f.processor.captureSound(), restoredSound);

        // The history goes on from the restored sound.
        f.gesture(ids::cleanReverb, 8.0f);
        ASSERT_TRUE(history.undo());
        EXPECT_EQ(f.processor.captureSound(), restoredSound);
        EXPECT_FALSE(history.canUndo());
    }
}
} // namespace
