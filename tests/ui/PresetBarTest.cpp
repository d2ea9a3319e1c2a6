/*
 * Drives the preset bar inside a working editor and processor, calling button handlers, menu
 * choices and key presses directly, and checks the shown text, parameter values and preset files
 * that result. Each test builds its own BarFixture, whose dialogs answer at once, so a save or
 * delete has finished when the call returns. The bar takes up outside changes in refresh(), which
 * is handed a time in milliseconds; tests call it by hand where they need the name's mark or a
 * button's state brought up to date. The last test runs the audio block on a second thread and
 * pumps messages instead.
 */
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using amp_ui::PresetBar;
using vandrel::test::CleanEditorFixture;
using vandrel::test::TemporaryFolder;
namespace ids = amp_ui::ParameterIDs;

/** The clean editor with its user presets in a folder of the test's own, and dialogs that
    answer as the test says. */
struct BarFixture : CleanEditorFixture
{
    // Both handlers capture this and stay in the bar, so the fixture must remain where it was
    // built. The user folder is switched first, before a test can save anything.
    BarFixture()
    {
        processor.getPresets().setUserFolder(folder.getFolder());
        bar().askForName =
            [this](const juce::String&, const juce::String&, std::function<void(const juce::String&)> onName)
        {
            ++namesAsked;
            // An empty name plays the user cancelling: the callback isn't called, though the
            // request has been counted.
            if (nameToGive.isNotEmpty())
                onName(nameToGive);
        };
        bar().confirm = [this](const juce::String& question, const juce::String&, std::function<void()> onYes)
        {
            lastQuestion = question;
            if (answerYes)
                onYes();
        };
    }

    PresetBar& bar() { return find<PresetBar>("preset_bar"); }

    // Looks among the bar's direct children. The cast gives null both for a missing id and for a
    // child that is no button, and either case throws, since a reference can't be null.
    juce::Button& button(const char* id)
    {
        auto* found = dynamic_cast<juce::Button*>(bar().findChildWithID(id));
        if (found == nullptr)
            throw std::runtime_error(std::string("no button ") + id);
        return *found;
    }

    // Calls the handler itself, with no mouse event. ASSERT_TRUE returns from this function alone,
    // so a disabled button records a failure and the calling test carries on without the click.
    // The enabled state is what the bar last set, hence the refresh() before some clicks.
    void click(const char* id)
    {
        auto& b = button(id);
        ASSERT_TRUE(b.isEnabled()) << id;
        b.onClick();
    }

    juce::String shown() { return bar().getShownText(); }

    TemporaryFolder folder;
    juce::String nameToGive;
    bool answerYes = true;
    int namesAsked = 0;
    juce::String lastQuestion;
};

// Flattens the top level of a menu to strings a test can compare: a header becomes [Factory], a
// ticked item *My Tone, and a disabled one gains (off). Separators are dropped, so they don't
// count in the size expected below.
juce::StringArray itemsOf(const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            items.add("[" + item.text + "]");
        else if (!item.isSeparator)
            items.add((item.isTicked ? "*" : "") + item.text + (item.isEnabled ? "" : " (off)"));
    }
    return items;
}

TEST(PresetBar, SitsInTheHeaderClearOfTheMeterAndTheOversamplingLists)
{
    BarFixture f;
    const auto barBounds = f.boundsOf("preset_bar");
    EXPECT_TRUE(juce::Rectangle<int>(0, 0, 940, 64).contains(barBounds));
    const juce::Rectangle<int> sagMeter { 572, 8, 130, 36 };
    for (auto* child : f.bar().getChildren())
    {
        const auto bounds = child->getBounds() + barBounds.getPosition();
        SCOPED_TRACE(child->getComponentID());
        EXPECT_TRUE(child->isVisible());
        EXPECT_FALSE(bounds.intersects(sagMeter));
        EXPECT_FALSE(bounds.intersects(f.boundsOf(ids::osFactor)));
        EXPECT_FALSE(bounds.getX() < 236) << "clear of the title";
        // The left limit depends on the row: a control starting at y 34 or less may begin at x
        // 236, one starting at y 35 must begin at x 496 or later.
        if (bounds.getY() > 34)
        {
            EXPECT_GE(bounds.getX(), 496) << "clear of the subtitle";
        }
        EXPECT_GE(bounds.getWidth(), 24);
        EXPECT_FALSE(child->getTitle().isEmpty());
    }
    EXPECT_TRUE(f.boundsOf(ids::osMode).getRight() <= 920);
}

TEST(PresetBar, NextAndPreviousWrapAndTheNameIsMarkedWhenChanged)
{
    BarFixture f;
    const int numFactory = f.processor.getNumPrograms();
    EXPECT_EQ(f.shown(), "Vandrel Default");

    // The user folder is empty, so stepping back from program 0 wraps to the last factory preset.
    // The two steps forward then wrap to 0 and go on to 1.
    f.click("preset_previous");
    EXPECT_EQ(f.shown(), f.processor.getProgramName(numFactory - 1));
    f.click("preset_next");
    f.click("preset_next");
    EXPECT_EQ(f.shown(), f.processor.getProgramName(1));
    EXPECT_EQ(f.processor.getCurrentProgram(), 1);

    // A knob moved from the editor marks the name; moved back, the mark goes.
    auto& volume = f.find<juce::Slider>(ids::cleanVolume);
    const auto loaded = volume.getValue();
    volume.setValue(9.0, juce::sendNotificationSync);
    f.bar().refresh(0);
    EXPECT_EQ(f.shown(), f.processor.getProgramName(1) + " *");
    volume.setValue(loaded, juce::sendNotificationSync);
    f.bar().refresh(0);
    EXPECT_EQ(f.shown(), f.processor.getProgramName(1));
}

TEST(PresetBar, MenuListsEveryPresetAndLoadsOrRefusesOne)
{
    BarFixture f;
    f.nameToGive = "My Tone";
    f.bar().saveAs();
    f.folder.write("Broken.vcpreset", juce::MemoryBlock("not a state at all", 18));

    const auto items = itemsOf(f.bar().buildMenu());
    const int numFactory = f.processor.getNumPrograms();
    // One header, the factory presets, a second header, two user presets and four commands. Broken
    // comes before My Tone though it was written later, and the tick is on My Tone because it was
    // just saved.
    ASSERT_EQ(items.size(), 1 + numFactory + 1 + 2 + 4);
    EXPECT_EQ(items[0], "[Factory]");
    EXPECT_EQ(items[1], "Vandrel Default");
    EXPECT_EQ(items[1 + numFactory], "[User]");
    EXPECT_EQ(items[2 + numFactory], "Broken");
    EXPECT_EQ(items[3 + numFactory], "*My Tone");
    EXPECT_EQ(items.joinIntoString("|").fromFirstOccurrenceOf("*My Tone|", false, false),
              "Save \"My Tone\"|Save As...|Rename...|Delete");

    // Choosing a factory preset loads it; a damaged file is refused, the sound stays, and
    // the bar says why for a while.
    f.bar().menuItemChosen(PresetBar::kFactoryItemBase + 2);
    EXPECT_EQ(f.shown(), f.processor.getProgramName(2));
    const auto before = f.processor.captureSound();
    f.bar().buildMenu();
    // Sets the bar's time to 1000, from which the refusal's message is counted; at 1000 +
    // kMessageShownMs it has already given way to the preset's name.
    f.bar().refresh(1000);
    // User items are numbered through the whole preset list, factory presets first, so index
    // numFactory is the first user preset, Broken.
    f.bar().menuItemChosen(PresetBar::kUserItemBase + numFactory);
    EXPECT_TRUE(f.shown().contains("Broken")) << f.shown();
    EXPECT_EQ(f.processor.captureSound(), before);
    f.bar().refresh(1000 + PresetBar::kMessageShownMs);
    EXPECT_EQ(f.shown(), f.processor.getProgramName(2));
}

TEST(PresetBar, SaveAsAsksForANameAndBeforeReplacingRenameAndDeleteFollow)
{
    BarFixture f;
    f.nameToGive = "a/b";
    f.bar().saveAs();
    EXPECT_TRUE(f.shown().contains("/")) << f.shown();
    EXPECT_EQ(f.folder.getFolder().getNumberOfChildFiles(juce::File::findFiles, "*"), 0);

    f.nameToGive = "Lead";
    f.bar().refresh(10000);
    f.bar().save(); // not from a user preset yet: asks for a name
    EXPECT_EQ(f.namesAsked, 2);
    EXPECT_EQ(f.shown(), "Lead");
    EXPECT_TRUE(f.folder.file("Lead.vcpreset").existsAsFile());

    // Saving again replaces it without asking; Save As under a taken name asks first.
    f.find<juce::Slider>(ids::cleanTreble).setValue(9.0, juce::sendNotificationSync);
    f.bar().save();
    EXPECT_EQ(f.namesAsked, 2);
    // The name given is still Lead, so Save As meets the existing file. With the answer no, the
    // file keeps the 9.0 from the save above while the knob stands at 1.0; with yes, it takes the
    // 1.0.
    f.answerYes = false;
    f.find<juce::Slider>(ids::cleanTreble).setValue(1.0, juce::sendNotificationSync);
    f.bar().saveAs();
    EXPECT_TRUE(f.lastQuestion.contains("Replace")) << f.lastQuestion;
    juce::String problem;
    EXPECT_FLOAT_EQ(f.processor.getPresets().readUserPreset("Lead", problem)->values.at(ids::cleanTreble),
                    9.0f);
    f.answerYes = true;
    f.bar().saveAs();
    EXPECT_FLOAT_EQ(f.processor.getPresets().readUserPreset("Lead", problem)->values.at(ids::cleanTreble),
                    1.0f);

    f.nameToGive = "Solo";
    f.bar().renameCurrent();
    EXPECT_EQ(f.shown(), "Solo");
    EXPECT_TRUE(f.folder.file("Solo.vcpreset").existsAsFile());
    EXPECT_FALSE(f.folder.file("Lead.vcpreset").exists());

    f.bar().deleteCurrent();
    EXPECT_TRUE(f.lastQuestion.contains("Delete")) << f.lastQuestion;
    EXPECT_FALSE(f.folder.file("Solo.vcpreset").exists());
    EXPECT_EQ(f.shown(), "No preset");
}

TEST(PresetBar, CompareButtonsAndUndoRedoWithButtonsAndKeys)
{
    BarFixture f;
    auto& editor = *f.editor;
    EXPECT_FALSE(f.button("undo").isEnabled());

    // Gestures made with the editor's controls.
    f.find<juce::ComboBox>(ids::irBStock).setSelectedId(3, juce::sendNotificationSync);
    f.find<juce::TextButton>(ids::cabBypass).setToggleState(true, juce::sendNotificationSync);
    f.bar().refresh(0);
    ASSERT_TRUE(f.button("undo").isEnabled());

    const auto ctrl = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress('z', ctrl, 0)));
    EXPECT_EQ(f.valueOf(ids::cabBypass), 0.0f);
    f.click("undo");
    // Combo box ids start at 1, so id 3 chosen above is value 2; undo returns to the 1 held
    // before.
    EXPECT_EQ(f.valueOf(ids::irBStock), 1.0f);
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress('z', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(f.valueOf(ids::irBStock), 2.0f);
    f.bar().refresh(0);
    f.click("redo");
    EXPECT_EQ(f.valueOf(ids::cabBypass), 1.0f);
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress('z', 0, 0)));

    // A/B: copy, switch, change B; switching back plays A again; each is one undo step.
    f.click("compare_copy");
    f.click("compare_ab");
    f.bar().refresh(0);
    EXPECT_TRUE(f.button("compare_ab").getToggleState());
    f.find<juce::Slider>(ids::cleanReverb).setValue(8.0, juce::sendNotificationSync);
    f.click("compare_ab");
    EXPECT_EQ(f.valueOf(ids::cleanReverb), 2.5f);
    EXPECT_EQ(f.find<juce::Slider>(ids::cleanReverb).getValue(), 2.5);
    // The step undone is the switch itself: side B is active again with its own 8.0, not side A
    // with an older reverb value.
    f.click("undo");
    EXPECT_EQ(f.valueOf(ids::cleanReverb), 8.0f);
    EXPECT_TRUE(f.processor.getPresets().isSideBActive());

    // Drawn as a user sees it: B playing, a changed preset.
    editor.refresh(juce::Time::getMillisecondCounter());
    const auto image = vandrel::test::render(editor);
    const auto file = juce::File(VANDREL_BUILD_DIR).getChildFile("editor-preset-bar.png");
    // FileOutputStream appends to a file that exists, so without the delete a second run would
    // write its image after the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}
} // namespace

namespace
{
// A foot controller's program change shows in the bar, and a pedal's move on its knob,
// both from the audio thread through the message thread's tick, as with a host.
TEST(PresetBar, FollowsAProgramChangeAndTheKnobsAPedal)
{
    BarFixture f;
    ASSERT_TRUE(f.processor.getMidi().bind(ids::cleanVolume, 7));
    // Runs one block of 256 samples with the message at its first sample. join() waits for the
    // block to end, so the processor isn't inside it while the test pumps messages.
    const auto playOnAnAudioThread = [&](const juce::MidiMessage& message)
    {
        std::thread audio(
            [&]
            {
                juce::MidiBuffer midi;
                midi.addEvent(message, 0);
                juce::AudioBuffer<float> buffer(2, 256);
                buffer.clear();
                f.processor.processBlock(buffer, midi);
            });
        audio.join();
    };

    playOnAnAudioThread(juce::MidiMessage::programChange(1, 2));
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil([&] { return f.shown() == "Surf Spring"; }, 3000))
        << f.shown();

    playOnAnAudioThread(juce::MidiMessage::controllerEvent(1, 7, 127));
    auto& volume = f.find<juce::Slider>(ids::cleanVolume);
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil([&] { return volume.getValue() == 10.0; }, 3000))
        << volume.getValue();
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil([&] { return f.shown() == "Surf Spring *"; }, 3000))
        << f.shown();
    EXPECT_FALSE(f.button("undo").isEnabled()) << "neither is an undo step";
}
} // namespace
