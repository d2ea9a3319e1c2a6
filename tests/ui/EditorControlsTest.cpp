#include "dsp/cabinet/StockCabinetNames.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using vandrel::test::CleanEditorFixture;
using vandrel::test::TemporaryFolder;
using vandrel::test::writeCabinet;
namespace ids = amp_ui::ParameterIDs;

constexpr int kWaitMs = 20000;

/** The text in a slider's value box. */
juce::String valueBoxText(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText();
    return {};
}

void doubleClick(juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, centre, now, 2, false);
    component.mouseDoubleClick(event);
}

TEST(EditorControls, KnobsFollowTheirParametersBothWaysAndReturnToDefaults)
{
    CleanEditorFixture f;
    // Each knob at 0.8 of its travel, and what its value box shows there: the parameter's
    // text, in its unit where it has one.
    const std::pair<const char*, juce::String> knobs[] = {
        { ids::cleanVolume, "8.00" }, { ids::cleanTremIntensity, "8.00" }, { ids::inputGain, "14.4 dB" },
        { ids::postHpf, "150 Hz" },   { ids::outputLevel, "14.4 dB" },
    };
    for (const auto& [id, shown] : knobs)
    {
        SCOPED_TRACE(id);
        auto& slider = f.find<juce::Slider>(id);
        auto& parameter = f.parameter(id);

        // From the knob: the parameter moves and the value box shows it.
        const auto target = parameter.convertFrom0to1(0.8f);
        slider.setValue(target, juce::sendNotificationSync);
        EXPECT_NEAR(f.valueOf(id), target, 1.0e-3f);
        EXPECT_EQ(valueBoxText(slider), shown) << parameter.getCurrentValueAsText();

        // From the host: the knob moves.
        parameter.setValueNotifyingHost(0.25f);
        EXPECT_NEAR(slider.getValue(), parameter.convertFrom0to1(0.25f), 1.0e-3);

        doubleClick(slider);
        EXPECT_NEAR(f.valueOf(id), parameter.convertFrom0to1(parameter.getDefaultValue()), 1.0e-3f);
    }
}

TEST(EditorControls, ButtonsAndListsFollowTheirParameters)
{
    CleanEditorFixture f;

    // A click toggles cab_bypass, and the button is drawn in the darkened accent while on.
    auto& bypass = f.find<juce::TextButton>(ids::cabBypass);
    EXPECT_EQ(bypass.getButtonText(), "CAB BYPASS");
    EXPECT_EQ(bypass.findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xFFCC6A2D));
    bypass.triggerClick();
    ASSERT_TRUE(vandrel::test::pumpMessagesUntil([&] { return f.valueOf(ids::cabBypass) >= 0.5f; }, 2000));
    EXPECT_TRUE(bypass.getToggleState());

    // A click flashes the button down for a moment; at rest it shows its on colour.
    bypass.setState(juce::Button::buttonNormal);
    const auto image = vandrel::test::render(*f.editor);
    const auto at = f.boundsOf(ids::cabBypass).getTopLeft() + juce::Point<int>(6, 5);
    const auto drawn = image.getPixelAt(at.x, at.y);
    const auto expected = juce::Colour(0xFFCC6A2D).withMultipliedSaturation(0.9f); // LookAndFeel_V4's fill
    EXPECT_NEAR(drawn.getRed(), expected.getRed(), 3);
    EXPECT_NEAR(drawn.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR(drawn.getBlue(), expected.getBlue(), 3);

    f.parameter(ids::cabBypass).setValueNotifyingHost(0.0f);
    EXPECT_FALSE(bypass.getToggleState());

    auto& phase = f.find<juce::TextButton>(ids::irPhaseInvert);
    EXPECT_EQ(phase.getButtonText(), "PHASE INV B");
    phase.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(f.valueOf(ids::irPhaseInvert), 1.0f);

    // Lists hold the parameters' own items, so the stock cabinets cannot drift from the loader's.
    struct List
    {
        const char* id;
        int item;
    };
    for (const auto& list : { List { ids::osFactor, 2 }, List { ids::osMode, 1 }, List { ids::irBStock, 2 } })
    {
        SCOPED_TRACE(list.id);
        auto& box = f.find<juce::ComboBox>(list.id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&f.parameter(list.id));
        ASSERT_NE(choice, nullptr);
        ASSERT_EQ(box.getNumItems(), choice->choices.size());
        for (int i = 0; i < box.getNumItems(); ++i)
            EXPECT_EQ(box.getItemText(i), choice->choices[i]);
        EXPECT_EQ(box.getSelectedItemIndex(), choice->getIndex());

        box.setSelectedItemIndex(list.item, juce::sendNotificationSync);
        EXPECT_EQ(choice->getIndex(), list.item);
        choice->setValueNotifyingHost(0.0f);
        EXPECT_EQ(box.getSelectedItemIndex(), 0);
    }
    auto& stock = f.find<juce::ComboBox>(ids::irAStock);
    for (int i = 0; i < amp_dsp::kNumStockCabinets; ++i)
        EXPECT_EQ(stock.getItemText(i), amp_dsp::kStockCabinetNames[static_cast<size_t>(i)]);
}

TEST(EditorControls, EveryControlHasAnAccessibleTitle)
{
    CleanEditorFixture f;
    for (auto* child : vandrel::test::descendantsOf(*f.editor))
    {
        const bool control = dynamic_cast<juce::Slider*>(child) != nullptr
            || dynamic_cast<juce::Button*>(child) != nullptr
            || dynamic_cast<juce::ComboBox*>(child) != nullptr;
        if (control)
        {
            EXPECT_TRUE(child->getTitle().isNotEmpty()) << child->getComponentID();
        }
    }
    EXPECT_EQ(f.find<juce::Slider>(ids::cleanTremSpeed).getTitle(), "TREM SPEED");
}

TEST(EditorControls, StockListReturnsFromAFileToAnyCabinetInOneChoice)
{
    TemporaryFolder folder;
    const auto cab = writeCabinet(folder, "MyCab.wav", 44100);
    CleanEditorFixture f;
    auto& loader = f.processor.getIRLoader();
    auto& box = f.find<juce::ComboBox>(ids::irAStock);

    // The list names the cabinet the parameter holds (the first) and the slot plays a file:
    // choosing that very cabinet brings it back. So does choosing another.
    for (const int item : { 0, 2 })
    {
        SCOPED_TRACE(item);
        loader.loadFile(Slot::A, cab);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        f.editor->refresh(juce::Time::getMillisecondCounter());
        EXPECT_EQ(box.getSelectedId(), 0) << "a file plays, so no cabinet is shown";
        EXPECT_EQ(box.getTextWhenNothingSelected(), "(WAV file)");

        box.setSelectedItemIndex(item, juce::sendNotificationSync);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        EXPECT_EQ(loader.getIRPath(Slot::A), "");
        EXPECT_EQ(loader.getIRName(Slot::A), amp_dsp::kStockCabinetNames[static_cast<size_t>(item)]);
        EXPECT_EQ(f.valueOf(ids::irAStock), static_cast<float>(item));

        f.editor->refresh(juce::Time::getMillisecondCounter());
        EXPECT_EQ(box.getSelectedItemIndex(), item);
    }

    // Back to the parameter's own item once a file gives way: the list shows it again.
    box.setSelectedItemIndex(0, juce::sendNotificationSync);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    f.editor->refresh(juce::Time::getMillisecondCounter());
    EXPECT_EQ(box.getSelectedItemIndex(), 0);
    EXPECT_EQ(loader.getIRName(Slot::B), amp_dsp::kStockCabinetNames[1]) << "slot B untouched";
}

TEST(EditorControls, AStockParameterThatChangesNothingLeavesAFileWithTheEditorOpenOrClosed)
{
    TemporaryFolder folder;
    const auto cab = writeCabinet(folder, "MyCab.wav", 44100);
    for (const bool editorOpen : { true, false })
    {
        SCOPED_TRACE(editorOpen ? "editor open" : "editor closed");
        CleanEditorFixture f;
        if (!editorOpen)
            f.editor.reset();
        auto& loader = f.processor.getIRLoader();
        auto& stock = f.parameter(ids::irAStock);
        loader.loadFile(Slot::A, cab);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        if (editorOpen)
            f.editor->refresh(juce::Time::getMillisecondCounter());

        // The host (or an automation lane) sends the cabinet the parameter already holds.
        stock.setValueNotifyingHost(stock.getValue());
        vandrel::test::pumpMessages(60);
        if (editorOpen)
            f.editor->refresh(juce::Time::getMillisecondCounter());
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        EXPECT_EQ(loader.getIRPath(Slot::A), cab.getFullPathName());
        if (editorOpen)
        {
            EXPECT_EQ(f.find<juce::ComboBox>(ids::irAStock).getSelectedId(), 0) << "the list shows the file";
        }

        // Another cabinet does replace it, and the list shows that cabinet.
        stock.setValueNotifyingHost(stock.convertTo0to1(2.0f));
        vandrel::test::pumpMessages(60);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        EXPECT_EQ(loader.getIRPath(Slot::A), "");
        EXPECT_EQ(loader.getIRName(Slot::A), amp_dsp::kStockCabinetNames[2]);
        if (editorOpen)
        {
            f.editor->refresh(juce::Time::getMillisecondCounter());
            EXPECT_EQ(f.find<juce::ComboBox>(ids::irAStock).getSelectedItemIndex(), 2);
        }
    }
}

/** The editor in a window of its own on the screen, as a host or the standalone shows it;
    mouse and keys arrive through the window, as the user's do. */
struct ShownEditor
{
    explicit ShownEditor(juce::Component& editor) : window("host", juce::Colours::black, 0)
    {
        window.setContentNonOwned(&editor, true);
        window.addToDesktop();
        window.setVisible(true);
    }

    ~ShownEditor() { window.clearContentComponent(); }

    void click(juce::Point<int> inEditor)
    {
        auto* peer = window.getPeer();
        const auto at = window.getLocalPoint(window.getContentComponent(), inEditor).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent(
            juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                               juce::ModifierKeys::noModifiers, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time + 50);
    }

    void press(const juce::KeyPress& key) { window.getPeer()->handleKeyPress(key); }

    /** One notch of a mouse wheel, up, some milliseconds after the last (a slider takes
        two events of the same time for one). */
    void wheel(juce::Point<int> inEditor)
    {
        juce::MouseWheelDetails notch {};
        notch.deltaY = 0.1f;
        wheelTime = std::max(wheelTime + 30, juce::Time::currentTimeMillis());
        window.getPeer()->handleMouseWheel(
            juce::MouseInputSource::InputSourceType::mouse,
            window.getLocalPoint(window.getContentComponent(), inEditor).toFloat(), wheelTime, notch);
    }

    juce::int64 wheelTime = 0;

    juce::DocumentWindow window;
};

TEST(EditorControls, TakesTheKeysWhenShownAndAWheelRunIsOneUndo)
{
    ASSERT_FALSE(juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        << "needs a display (the suite runs under xvfb-run without one)";
    CleanEditorFixture f;
    auto& editor = *f.editor;
    ShownEditor shown(editor);
    const auto hasTheKeys = [&] { return editor.hasKeyboardFocus(true); };
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil(hasTheKeys, 2000)) << "when shown, without a click";

    // A window that becomes active gives the keys to itself; they come back to the editor.
    shown.window.grabKeyboardFocus();
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil(hasTheKeys, 2000)) << "after the window took them";

    // Ctrl+Z through the window, with no click first, takes back a turn of a knob.
    auto& volume = f.parameter(ids::cleanVolume);
    const float before = volume.getValue();
    volume.beginChangeGesture();
    volume.setValueNotifyingHost(0.9f);
    volume.endChangeGesture();
    shown.press(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_FLOAT_EQ(volume.getValue(), before);

    // The keys went elsewhere (another window); a click anywhere in the editor brings them back.
    juce::TextEditor elsewhere;
    elsewhere.setSize(100, 20);
    elsewhere.addToDesktop(0);
    elsewhere.setVisible(true);
    const auto centreOf = [&](const char* id) { return f.boundsOf(id).getCentre(); };
    struct Click
    {
        const char* what;
        juce::Point<int> at;
    };
    const Click clicks[] = {
        { "the amp panel", { 20, 200 } },
        { "a knob", centreOf(ids::cleanBass) },
        { "a caption", centreOf("blend_label") },
        { "the header", { 30, 10 } },
    };
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(click.what);
        elsewhere.grabKeyboardFocus();
        ASSERT_TRUE(vandrel::test::pumpMessagesUntil([&] { return !hasTheKeys(); }, 2000));
        shown.click(click.at);
        EXPECT_TRUE(hasTheKeys());
    }
    elsewhere.removeFromDesktop();

    // Four quick notches of the wheel on a knob are one step: one Ctrl+Z takes them back.
    const float beforeWheel = volume.getValue();
    for (int notch = 0; notch < 4; ++notch)
        shown.wheel(centreOf(ids::cleanVolume));
    EXPECT_NEAR(volume.getValue(), beforeWheel + 4 * 0.015f, 0.002f) << "each notch turns it 1.5 %";
    shown.press(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_FLOAT_EQ(volume.getValue(), beforeWheel);
    shown.press(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_NEAR(volume.getValue(), beforeWheel + 4 * 0.015f, 0.002f) << "one redo brings all four back";
}

/** A component of the given kind inside another, at any depth. */
template <typename ComponentType> ComponentType* findInside(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*>(child))
            return found;
        if (auto* found = findInside<ComponentType>(*child))
            return found;
    }
    return nullptr;
}

TEST(EditorControls, TheLoadButtonsOpenAWavChooserAndCancellingItChangesNothing)
{
    ASSERT_FALSE(juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        << "needs a display (the suite runs under xvfb-run without one)";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own file dialog would open; this looks into JUCE's";

    CleanEditorFixture f;
    const auto before = f.processor.captureSound();
    for (const char* button : { "load_ir_a", "load_ir_b" })
    {
        SCOPED_TRACE(button);
        f.find<juce::TextButton>(button).triggerClick();
        juce::FileChooserDialogBox* dialog = nullptr;
        vandrel::test::pumpMessagesUntil(
            [&]
            {
                for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && dialog == nullptr; ++i)
                    dialog = dynamic_cast<juce::FileChooserDialogBox*>(
                        juce::TopLevelWindow::getTopLevelWindow(i));
                return dialog != nullptr;
            },
            5000);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "Select Cabinet Impulse Response (WAV)");

        // WAV files (JUCE's own dialog ignores the case the pattern spells out for the
        // system's dialogs), one at a time, and nothing else.
        auto* browser = findInside<juce::FileBrowserComponent>(*dialog);
        ASSERT_NE(browser, nullptr);
        struct Offered
        {
            const char* name;
            bool shown;
        };
        for (const auto& file :
             { Offered { "cab.wav", true }, Offered { "CAB.WAV", true }, Offered { "cab.Wav", true },
               Offered { "cab.txt", false }, Offered { "cab.wav.txt", false } })
            EXPECT_EQ(browser->isFileSuitable(juce::File("/tmp").getChildFile(file.name)), file.shown)
                << file.name;
        EXPECT_FALSE(browser->isSaveMode());
        EXPECT_EQ(browser->getNumSelectedFiles(), 0);

        dialog->exitModalState(0);
        vandrel::test::pumpMessages(50);
    }
    EXPECT_EQ(f.processor.captureSound(), before) << "cancelled: both slots as they were";
}

TEST(EditorControls, DroppedWavFilesLoadIntoTheHalfTheyLandOn)
{
    TemporaryFolder folder;
    const auto left = writeCabinet(folder, "Left.wav", 48000);
    const auto right = writeCabinet(folder, "Right.WAV", 48000);
    const auto text = folder.write("notes.txt", juce::MemoryBlock("hello", 5));
    CleanEditorFixture f;
    auto& editor = *f.editor;
    auto& loader = f.processor.getIRLoader();
    const auto one = [](const juce::File& file) { return juce::StringArray { file.getFullPathName() }; };

    EXPECT_TRUE(editor.isInterestedInFileDrag(one(left)));
    EXPECT_TRUE(editor.isInterestedInFileDrag(one(right)));
    EXPECT_FALSE(editor.isInterestedInFileDrag(one(text)));
    EXPECT_FALSE(editor.isInterestedInFileDrag({ left.getFullPathName(), right.getFullPathName() }));
    EXPECT_FALSE(editor.isInterestedInFileDrag({ "relative/cab.wav" }));

    // While a file is dragged over the panel, the half it would go to is marked.
    const juce::Colour panel(0xFF100F0E),
        marked = panel.overlaidWith(juce::Colour(0xFFEB7A34).withAlpha(0.14f));
    const auto shows = [&](int x, int y, juce::Colour colour)
    {
        const auto drawn = vandrel::test::render(editor).getPixelAt(x, y);
        return std::abs(drawn.getRed() - colour.getRed()) <= 2
            && std::abs(drawn.getGreen() - colour.getGreen()) <= 2
            && std::abs(drawn.getBlue() - colour.getBlue()) <= 2;
    };
    editor.fileDragEnter(one(left), 200, 480);
    EXPECT_TRUE(shows(25, 535, marked)) << "the left half, marked";
    EXPECT_TRUE(shows(915, 535, panel)) << "the right half, not";
    editor.fileDragMove(one(left), 800, 480);
    EXPECT_TRUE(shows(25, 535, panel));
    EXPECT_TRUE(shows(915, 535, marked));
    editor.fileDragExit(one(left));
    EXPECT_TRUE(shows(915, 535, panel)) << "unmarked once the drag leaves";

    // Outside the cabinet panel nothing happens.
    editor.filesDropped(one(left), 300, 200);
    EXPECT_EQ(loader.getIRPath(Slot::A), "");

    editor.filesDropped(one(left), 200, 480);
    editor.filesDropped(one(right), 800, 480);
    EXPECT_EQ(loader.getIRPath(Slot::A), left.getFullPathName());
    EXPECT_EQ(loader.getIRPath(Slot::B), right.getFullPathName());

    // The file chooser then opens in that folder, for each slot; before, at the default.
    EXPECT_EQ(editor.browseStartFolder(Slot::A), folder.getFolder());
    EXPECT_EQ(editor.browseStartFolder(Slot::B), folder.getFolder());
    loader.selectStock(Slot::B, 2);
    EXPECT_EQ(editor.browseStartFolder(Slot::B), folder.getFolder()) << "the last file given stays the guide";

    CleanEditorFixture fresh;
    EXPECT_EQ(fresh.editor->browseStartFolder(Slot::A), juce::File());
}
} // namespace
