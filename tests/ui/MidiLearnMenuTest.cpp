#include "ui/MidiLearnMenu.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{
using amp_ui::MidiControl;
using amp_ui::MidiLearnMenu;
using amp_ui::MidiMapDialog;
using vandrel::test::CleanEditorFixture;
namespace ids = amp_ui::ParameterIDs;

constexpr int kWaitMs = 3000;

struct LearnFixture : CleanEditorFixture
{
    MidiControl& midi() { return processor.getMidi(); }
    MidiLearnMenu& menu() { return editor->getMidiLearnMenu(); }

    /** The items of a control's menu, by their text. */
    std::optional<juce::PopupMenu::Item> item(const juce::String& targetId, const juce::String& startOfText)
    {
        auto built = menu().menuFor(targetId);
        for (juce::PopupMenu::MenuItemIterator it(built); it.next();)
            if (!it.getItem().isSeparator && it.getItem().text.startsWith(startOfText))
                return it.getItem();
        return std::nullopt;
    }

    juce::StringArray itemTexts(const juce::String& targetId)
    {
        auto built = menu().menuFor(targetId);
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it(built); it.next();)
            if (!it.getItem().isSeparator)
                texts.add(it.getItem().text);
        return texts;
    }

    void choose(const juce::String& targetId, const juce::String& startOfText)
    {
        auto chosen = item(targetId, startOfText);
        ASSERT_TRUE(chosen.has_value()) << startOfText;
        ASSERT_TRUE(chosen->isEnabled) << startOfText;
        chosen->action();
    }

    /** A block with one controller move, played on a thread of its own as a host's audio
        thread would. */
    void moveController(int controller, int value)
    {
        std::thread audio(
            [&]
            {
                juce::MidiBuffer buffer;
                buffer.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 10);
                juce::AudioBuffer<float> audioBuffer(2, 256);
                audioBuffer.clear();
                processor.processBlock(audioBuffer, buffer);
            });
        audio.join();
    }

    /** Lets the broadcaster's messages and the MIDI tick reach the editor. */
    void settle() { vandrel::test::pumpMessages(3 * MidiControl::kTickMs); }
};

TEST(MidiLearnMenu, EveryParameterControlOffersLearnForgetAndTheMap)
{
    LearnFixture f;
    int controls = 0;
    for (auto* parameter : f.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*parameter).getParameterID();
        SCOPED_TRACE(id.toStdString());
        auto* control = vandrel::test::findDescendant(*f.editor, id);
        ASSERT_NE(control, nullptr) << "every parameter has a control";
        ++controls;
        auto* host = dynamic_cast<amp_ui::ContextMenuHost*>(control);
        ASSERT_NE(host, nullptr) << "a right-click opens a menu";
        EXPECT_TRUE(host->onMenu != nullptr) << "the learn menu took it up";

        const auto texts = f.itemTexts(id);
        EXPECT_TRUE(texts.contains(MidiLearnMenu::kLearn)) << texts.joinIntoString("|");
        EXPECT_TRUE(texts.contains(MidiLearnMenu::kMapDialog));
        const auto forget = f.item(id, MidiLearnMenu::kForget);
        ASSERT_TRUE(forget.has_value());
        EXPECT_FALSE(forget->isEnabled) << "no controller drives it yet";
    }
    EXPECT_EQ(controls, 19) << "knobs, blend, toggles, the oversampling lists, the stock cabinets, bypass";

    // The tuner's button, whose component ID is its own, names its switch in a property.
    auto& tunerButton = f.find<amp_ui::ContextMenuControl<juce::TextButton>>("tuner_button");
    EXPECT_TRUE(tunerButton.onMenu != nullptr);
    EXPECT_TRUE(f.itemTexts(MidiControl::kTunerSwitch).contains(MidiLearnMenu::kLearn));
    f.choose(MidiControl::kTunerSwitch, MidiLearnMenu::kLearn);
    EXPECT_TRUE(f.midi().isArmed(MidiControl::kTunerSwitch));
    f.settle();
    EXPECT_TRUE(f.menu().getLearnOutline().getBounds().contains(f.boundsOf("tuner_button")));
    // A control with a menu that names no target is left alone.
    amp_ui::ContextMenuControl<juce::TextButton> other;
    other.setComponentID("something_else");
    f.editor->addChildComponent(other);
    f.menu().attachAll(*f.editor);
    EXPECT_TRUE(other.onMenu == nullptr);
    f.editor->removeChildComponent(&other);
    vandrel::test::rightClick(tunerButton);
    EXPECT_FALSE(f.midi().getArmedTarget().has_value());
    EXPECT_FALSE(tunerButton.getToggleState()) << "the right-click did not switch the tuner on";
}

TEST(MidiLearnMenu, LearnOutlinesTheControlAControllerInTheAudioThreadBindsItAndForgetRemovesIt)
{
    LearnFixture f;
    auto& treble = f.find<juce::Slider>(ids::cleanTreble);
    const auto& outline = f.menu().getLearnOutline();
    EXPECT_FALSE(outline.isVisible());

    f.choose(ids::cleanTreble, MidiLearnMenu::kLearn);
    EXPECT_TRUE(f.midi().isArmed(ids::cleanTreble));
    f.settle();
    ASSERT_TRUE(outline.isVisible()) << "the armed control is outlined";
    EXPECT_TRUE(outline.getBounds().contains(f.boundsOf(ids::cleanTreble)));

    // The next controller moved, in a block the audio thread plays, drives the control.
    f.moveController(11, 127);
    ASSERT_TRUE(vandrel::test::pumpMessagesUntil(
        [&] { return f.midi().getController(ids::cleanTreble) == 11; }, kWaitMs));
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil([&] { return !outline.isVisible(); }, kWaitMs));
    f.moveController(11, 0);
    EXPECT_TRUE(
        vandrel::test::pumpMessagesUntil([&] { return treble.getValue() == treble.getMinimum(); }, kWaitMs))
        << "the knob follows the pedal";

    const auto forget = f.item(ids::cleanTreble, MidiLearnMenu::kForget);
    ASSERT_TRUE(forget.has_value());
    EXPECT_EQ(forget->text, "Forget MIDI (CC 11)");
    EXPECT_TRUE(forget->isEnabled);
    forget->action();
    EXPECT_FALSE(f.midi().getController(ids::cleanTreble).has_value());
    f.moveController(11, 127);
    f.settle();
    EXPECT_EQ(treble.getValue(), treble.getMinimum()) << "a forgotten controller drives nothing";
}

TEST(MidiLearnMenu, ARightClickOnTheArmedControlCancelsAndNeverActsOnTheControl)
{
    LearnFixture f;
    // A knob, toggles (the bypass footswitch among them) and a list: a right-click (dragged, for the knob)
    // neither turns, toggles nor opens it.
    for (const auto* id : { ids::cleanVolume, ids::cabBypass, ids::bypass, ids::osFactor })
    {
        SCOPED_TRACE(id);
        auto& control = f.find<juce::Component>(id);
        const float before = f.parameter(id).getValue();
        f.choose(id, MidiLearnMenu::kLearn);
        ASSERT_TRUE(f.midi().isArmed(id));
        vandrel::test::rightClick(control);
        EXPECT_FALSE(f.midi().getArmedTarget().has_value()) << "the second right-click cancels";
        EXPECT_EQ(f.parameter(id).getValue(), before);
        if (auto* box = dynamic_cast<juce::ComboBox*>(&control))
        {
            EXPECT_FALSE(box->isPopupActive());
        }

        // A learn cancelled binds nothing when a controller moves afterwards.
        f.moveController(20, 127);
        f.settle();
        EXPECT_FALSE(f.midi().getController(id).has_value());
        EXPECT_EQ(f.parameter(id).getValue(), before);
    }

    // Learning another control moves the outline and the learn to it.
    f.choose(ids::cleanBass, MidiLearnMenu::kLearn);
    f.choose(ids::irBlend, MidiLearnMenu::kLearn);
    f.settle();
    EXPECT_TRUE(f.midi().isArmed(ids::irBlend));
    EXPECT_TRUE(f.menu().getLearnOutline().getBounds().contains(f.boundsOf(ids::irBlend)));
}

TEST(MidiLearnMenu, TheCabinetListsMenuHoldsTheSlotsItemsAndTheMidiItemsTheButtonOnlyTheSlots)
{
    LearnFixture f;
    EXPECT_EQ(f.itemTexts(ids::irBStock),
              juce::StringArray({ "Match the WAV file's level to the stock cabinets", MidiLearnMenu::kLearn,
                                  MidiLearnMenu::kForget, MidiLearnMenu::kMapDialog }));

    // The load button is no parameter: its menu stays the slot's own.
    auto& button = f.find<amp_ui::ContextMenuControl<juce::TextButton>>("load_ir_b");
    EXPECT_TRUE(button.onMenu == nullptr);
    ASSERT_TRUE(button.ownItems != nullptr);
    EXPECT_EQ(button.ownItems().getNumItems(), 1);

    // Learning the list works as on any control.
    f.choose(ids::irBStock, MidiLearnMenu::kLearn);
    EXPECT_TRUE(f.midi().isArmed(ids::irBStock));
}

TEST(MidiMapDialog, ListsTheMapFollowsItsChangesAndRemovesEntries)
{
    LearnFixture f;
    ASSERT_TRUE(f.midi().bind(ids::cabBypass, 64));
    f.choose(ids::cleanVolume, MidiLearnMenu::kMapDialog);
    auto* dialog = f.menu().getMapDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(f.editor->getLocalBounds().contains(dialog->getBounds()));
    EXPECT_EQ(dialog->rowTexts(), juce::StringArray({ "CC 64 Cab Bypass" }));

    // A binding made elsewhere (a learn, a restored state) shows at once, in the controls'
    // order.
    ASSERT_TRUE(f.midi().bind(ids::cleanVolume, 7));
    f.settle();
    EXPECT_EQ(dialog->rowTexts(), juce::StringArray({ "CC 7 Volume", "CC 64 Cab Bypass" }));

    // Remove forgets the control's controller.
    f.find<juce::Button>("midi_remove.cab_bypass").onClick();
    EXPECT_FALSE(f.midi().getController(ids::cabBypass).has_value());
    f.settle();
    EXPECT_EQ(dialog->rowTexts(), juce::StringArray({ "CC 7 Volume" }));

    // The channel: chosen here, and shown when it changes elsewhere.
    auto& channel = f.find<juce::ComboBox>("midi_channel");
    EXPECT_EQ(channel.getText(), "Omni (every channel)");
    channel.setSelectedId(6, juce::sendNotificationSync); // channel 5
    EXPECT_EQ(f.midi().getChannel(), 5);
    f.midi().setChannel(amp_ui::midi::kAnyChannel);
    f.settle();
    EXPECT_EQ(channel.getText(), "Omni (every channel)");

    // A learn in progress is shown, and can be cancelled from here.
    f.midi().armLearn(ids::cleanBass);
    f.settle();
    EXPECT_EQ(f.find<juce::Label>("midi_learning").getText(), "MIDI Learn: move a controller for Bass");
    auto& cancel = f.find<juce::Button>("midi_cancel_learn");
    ASSERT_TRUE(cancel.isVisible());
    cancel.onClick();
    EXPECT_FALSE(f.midi().getArmedTarget().has_value());
    f.settle();
    EXPECT_FALSE(cancel.isVisible());

    // Escape cancels a learn, and else closes the dialog.
    f.midi().armLearn(ids::cleanBass);
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    EXPECT_TRUE(f.menu().keyPressed(escape, f.editor.get()));
    EXPECT_FALSE(f.midi().getArmedTarget().has_value());
    EXPECT_TRUE(dialog->isVisible()) << "the first Escape only cancels the learn";

    // A restored state without a map empties it.
    f.midi().setMap({});
    f.settle();
    EXPECT_TRUE(dialog->rowTexts().isEmpty());

    const auto closed = [&] { return f.menu().getMapDialog() == nullptr; };
    f.find<juce::Button>("midi_close").onClick();
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil(closed, kWaitMs));
    f.choose(ids::cleanVolume, MidiLearnMenu::kMapDialog);
    ASSERT_NE(f.menu().getMapDialog(), nullptr);
    EXPECT_TRUE(f.menu().keyPressed(escape, f.editor.get()));
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil(closed, kWaitMs));
    EXPECT_FALSE(f.menu().keyPressed(escape, f.editor.get())) << "nothing to cancel or close";
}

TEST(MidiLearnMenu, ClosingTheEditorWhileArmedEndsTheLearn)
{
    LearnFixture f;
    f.choose(ids::cleanReverb, MidiLearnMenu::kLearn);
    f.editor.reset();
    f.moveController(30, 127);
    f.midi().dispatchPending();
    EXPECT_FALSE(f.midi().getController(ids::cleanReverb).has_value())
        << "a pedal moved later does not bind to a control nobody sees waiting";
}
} // namespace

namespace
{
TEST(MidiLearnMenu, TheOutlineAndTheDialogAreDrawnOverTheEditor)
{
    LearnFixture f;
    ASSERT_TRUE(f.midi().bind(ids::cleanVolume, 7));
    ASSERT_TRUE(f.midi().bind(ids::cabBypass, 64));
    ASSERT_TRUE(f.midi().bind(amp_ui::MidiControl::kTunerSwitch, 80));
    f.choose(ids::gateThreshold, MidiLearnMenu::kLearn);
    f.choose(ids::gateThreshold, MidiLearnMenu::kMapDialog);
    f.settle();
    f.editor->refresh(juce::Time::getMillisecondCounter());
    const auto image = vandrel::test::render(*f.editor);

    const auto file = juce::File(VANDREL_BUILD_DIR).getChildFile("editor-midi.png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));

    // The outline's left edge, half-way down, is drawn in the accent colour; the dialog's
    // middle in the panel's.
    const auto theme = amp_ui::CleanAmpEditor::theme();
    const auto frame = f.menu().getLearnOutline().getBounds();
    const auto edge = image.getPixelAt(frame.getX() + 1, frame.getCentreY());
    EXPECT_LT(std::abs(edge.getHue() - theme.accent.getHue()), 0.05f) << edge.toDisplayString(true);
    ASSERT_NE(f.menu().getMapDialog(), nullptr);
    const auto dialog = f.menu().getMapDialog()->getBounds();
    EXPECT_EQ(image.getPixelAt(dialog.getX() + 6, dialog.getBottom() - 40), theme.panel);

    // At another scale both are drawn at it: the frame still round the control, the dialog
    // still in the middle of the window.
    for (const float scale : { 0.75f, 2.0f })
    {
        SCOPED_TRACE(scale);
        f.editor->setScale(scale);
        const auto outlined = vandrel::test::boundsIn(*f.editor, f.menu().getLearnOutline());
        EXPECT_TRUE(outlined.contains(f.boundsOf(ids::gateThreshold)));
        EXPECT_LT(outlined.getWidth(),
                  f.boundsOf(ids::gateThreshold).getWidth() + juce::roundToInt(12 * scale));
        const auto shown = vandrel::test::boundsIn(*f.editor, *f.menu().getMapDialog());
        EXPECT_TRUE(f.editor->getLocalBounds().contains(shown));
        EXPECT_NEAR(shown.getCentreX(), f.editor->getWidth() / 2, 2);
        EXPECT_NEAR(shown.getWidth(), static_cast<float>(MidiMapDialog::kWidth) * scale, 2.0f);
    }
}
} // namespace
