/*
 * Checks what the editor tells the player about the cabinet slots, the power sag and the signal
 * peaks. In most tests a file is loaded into a slot or a block is processed, the loader is waited
 * on where one is used, and then the editor's refresh copies the new state into labels and meters
 * that are read back by component ID. Nothing shown changes before that refresh, so a load, a wait
 * and a refresh must come in that order. Times are mostly made up by advancing a millisecond
 * counter by hand, so holds and expiries pass without sleeping. The sag and peak meter rules are
 * tested directly, without a processor.
 */
#include "dsp/cabinet/StockCabinetNames.h"
#include "plugin/parameters/ParameterIDs.h"
#include "testbench/SyntheticCabinet.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/PeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using amp_ui::AmpEditorBase;
using amp_ui::CabinetSlotView;
using amp_ui::HeaderPanel;
using amp_ui::PeakMeter;
using vandrel::test::CleanEditorFixture;
using vandrel::test::TemporaryFolder;
namespace ids = amp_ui::ParameterIDs;

// The upper limit in milliseconds for a cabinet load to finish or for a status line to take the
// expected text.
constexpr int kWaitMs = 20000;

// An unknown ID, or one of another component type, makes find throw, so a misspelt ID fails the
// test instead of reading through a null pointer.
juce::String textOf(const CleanEditorFixture& f, const char* id)
{
    return f.find<juce::Label>(id).getText();
}

TEST(EditorStatus, LinesNameWhatEachSlotPlaysAndSayWhyAFileWasRefused)
{
    // Declared before the fixture and so destroyed after it: the folder outlasts the processor
    // that loads files from it.
    TemporaryFolder folder;
    const auto myCab = vandrel::test::writeCabinet(folder, "MyCab.wav", 44100);
    // The 15 counts the characters of the text without its terminating null.
    const auto notWav = folder.write("Notes.wav", juce::MemoryBlock("just some words", 15));

    CleanEditorFixture f;
    auto& loader = f.processor.getIRLoader();
    EXPECT_EQ(textOf(f, "ir_a_status"), "") << "empty until the first tick";

    // Only the starting point is real time. Each later refresh moves this value on, so the
    // refusal's display time is tested exactly and at once.
    auto now = juce::Time::getMillisecondCounter();
    f.editor->refresh(now);
    // The expected rate is read from the loader rather than fixed here. The check that it is above
    // zero keeps a slot with nothing loaded from agreeing with a line that says 0 Hz.
    const auto stockLine = [&](const char* prefix, Slot slot, size_t index)
    {
        EXPECT_GT(loader.getIRSampleRate(slot), 0);
        return juce::String(prefix) + amp_dsp::kStockCabinetNames[index] + " ("
            + juce::String(loader.getIRSampleRate(slot)) + " Hz)";
    };
    EXPECT_EQ(textOf(f, "ir_a_status"), stockLine("IR A: ", Slot::A, 0));
    EXPECT_EQ(textOf(f, "ir_b_status"), stockLine("IR B: ", Slot::B, 1));

    loader.loadFile(Slot::B, myCab, false); // at its recorded level: no level to show
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    f.editor->refresh(now += 50);
    EXPECT_EQ(textOf(f, "ir_b_status"), "IR B: MyCab (44100 Hz)");

    // A refusal is told in plain words for a few seconds, then the line shows what plays.
    loader.loadFile(Slot::B, notWav);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    const auto& label = f.find<juce::Label>("ir_b_status");
    // Taken before the refresh that shows the refusal, so this is still the ordinary colour to
    // compare with, both now and after the message expires.
    const auto normalColour = label.findColour(juce::Label::textColourId);
    f.editor->refresh(now += 50);
    EXPECT_EQ(label.getText(), "IR B: could not load Notes.wav: not a WAV file");
    EXPECT_NE(label.findColour(juce::Label::textColourId), normalColour);
    // The refusal first showed at the previous refresh, time t. This one comes at t +
    // kRefusalShownMs - 100, just inside the limit, and the next, 200 ms later, at t +
    // kRefusalShownMs + 100, just past it.
    f.editor->refresh(now += CabinetSlotView::kRefusalShownMs - 100);
    EXPECT_EQ(label.getText(), "IR B: could not load Notes.wav: not a WAV file");
    f.editor->refresh(now += 200);
    EXPECT_EQ(label.getText(), "IR B: MyCab (44100 Hz)");
    EXPECT_EQ(label.findColour(juce::Label::textColourId), normalColour);
    EXPECT_EQ(textOf(f, "ir_a_status"), stockLine("IR A: ", Slot::A, 0)) << "slot A untouched";

    // A long name gives way in its middle; the reason, and a rate, are never cut off.
    const auto longName = "A Very Long Cabinet Name Recorded With Two Microphones At Once";
    loader.loadFile(Slot::B, folder.write(juce::String(longName) + ".wav", juce::MemoryBlock("no", 2)));
    loader.loadFile(Slot::A,
                    vandrel::test::writeCabinet(folder, "Also " + juce::String(longName) + ".wav", 44100),
                    false);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    f.editor->refresh(now += 50);
    EXPECT_TRUE(label.getText().startsWith("IR B: could not load A Very")) << label.getText();
    EXPECT_TRUE(label.getText().endsWith("Once.wav: not a WAV file")) << label.getText();
    EXPECT_TRUE(textOf(f, "ir_a_status").endsWith("At Once (44100 Hz)")) << textOf(f, "ir_a_status");
    // Measures each text in its label's own font against the width left inside the label's border,
    // so a line that passes fits without being squeezed or cut when drawn.
    for (const auto* id : { "ir_a_status", "ir_b_status" })
    {
        const auto& line = f.find<juce::Label>(id);
        EXPECT_LE(line.getFont().getStringWidthFloat(line.getText()),
                  static_cast<float>(line.getBorderSize().subtractedFrom(line.getLocalBounds()).getWidth()))
            << id;
    }
    // Lets the long name's refusal run out. Were it still showing, the check for "could not load"
    // below would pass even if the repeated refusal were missed.
    f.editor->refresh(now += CabinetSlotView::kRefusalShownMs);

    // The same file refused again is news again; a new editor does not repeat an old refusal.
    loader.loadFile(Slot::B, notWav);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    f.editor->refresh(now += 50);
    EXPECT_TRUE(label.getText().startsWith("IR B: could not load"));
    std::unique_ptr<juce::AudioProcessorEditor> second(f.processor.createEditor());
    auto& secondEditor = dynamic_cast<AmpEditorBase&>(*second);
    // The label reference taken earlier belongs to this editor and must not be used from here on.
    f.editor.reset();
    // The time has not moved since the first editor showed the refusal, so it is missing here
    // because the editor is new, not because it expired.
    secondEditor.refresh(now);
    EXPECT_EQ(
        dynamic_cast<juce::Label*>(vandrel::test::findDescendant(secondEditor, "ir_b_status"))->getText(),
        "IR B: MyCab (44100 Hz)");
}

TEST(EditorStatus, BeforeAudioStartsTheLinesShowWhatWillPlayAndAFileIsCheckedAtOnce)
{
    // No audio device (or a host that has not prepared the plug-in yet).
    TemporaryFolder folder;
    const auto myCab = vandrel::test::writeCabinet(folder, "MyCab.wav", 44100);
    const auto notWav = folder.write("Notes.wav", juce::MemoryBlock("just some words", 15));
    // Built by hand because CleanEditorFixture calls prepareToPlay in its constructor, which is
    // the very step this test has to hold back.
    CleanAmpProcessor processor;
    std::unique_ptr<AmpEditorBase> editor(dynamic_cast<AmpEditorBase*>(processor.createEditor()));
    auto& loader = processor.getIRLoader();
    const auto line = [&](const char* id)
    { return dynamic_cast<juce::Label&>(*vandrel::test::findDescendant(*editor, id)).getText(); };
    // Refreshes with the real clock on each poll while messages are pumped, and succeeds as soon
    // as the text matches. A refusal therefore only has to be seen once during the seconds it is
    // shown.
    const auto lineReads = [&](const char* id, const juce::String& text)
    {
        return vandrel::test::pumpMessagesUntil(
            [&]
            {
                editor->refresh(juce::Time::getMillisecondCounter());
                return line(id) == text;
            },
            kWaitMs);
    };

    EXPECT_TRUE(lineReads("ir_a_status", "IR A: 1x12 Open Ceramic (48000 Hz)")) << line("ir_a_status");
    EXPECT_TRUE(lineReads("ir_b_status", "IR B: 1x12 Open Alnico (48000 Hz)")) << line("ir_b_status");

    loader.loadFile(Slot::B, notWav);
    EXPECT_TRUE(lineReads("ir_b_status", "IR B: could not load Notes.wav: not a WAV file"))
        << line("ir_b_status");
    loader.loadFile(Slot::A, myCab, false); // as recorded: no level to show
    EXPECT_TRUE(lineReads("ir_a_status", "IR A: MyCab (44100 Hz)")) << line("ir_a_status");

    // Once audio starts, the file plays.
    processor.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    EXPECT_EQ(loader.getIRPath(Slot::A), myCab.getFullPathName());
    EXPECT_TRUE(lineReads("ir_a_status", "IR A: MyCab (44100 Hz)"));
    // The editor goes before the processor that created it.
    editor.reset();
}

/** The slot menu's one item. */
juce::PopupMenu::Item levelItem(AmpEditorBase& editor, Slot slot)
{
    auto* view = dynamic_cast<CabinetSlotView*>(
        vandrel::test::findDescendant(editor, slot == Slot::A ? "slot_a" : "slot_b"));
    EXPECT_NE(view, nullptr);
    auto menu = view->menu();
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called.
    juce::PopupMenu::MenuItemIterator items(menu);
    EXPECT_TRUE(items.next());
    // Returned as a copy, because the menu is local to this function while callers read the item
    // and run its action later.
    return items.getItem();
}

TEST(EditorStatus, AMatchedFileShowsItsLevelAndTheSlotMenuPlaysItAsRecorded)
{
    // A response normalised to full scale, as packs ship them.
    TemporaryFolder folder;
    const auto myCab = folder.file("MyCab.wav");
    ASSERT_TRUE(vandrel::test::writeMonoWav(
        myCab, vandrel::test::syntheticCabinetIR(vandrel::test::SyntheticCabinet::bright(), 44100.0),
        44100.0));

    CleanEditorFixture f;
    auto& loader = f.processor.getIRLoader();
    EXPECT_FALSE(levelItem(*f.editor, Slot::B).isEnabled) << "nothing to match on a stock cabinet";

    auto now = juce::Time::getMillisecondCounter();
    loader.loadFile(Slot::B, myCab);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    f.editor->refresh(now += 50);
    const float db = loader.getSlotStatus(Slot::B).levelDb;
    // The line shows one decimal, so a level below -0.05 dB reads as at least 0.1. A level of
    // -3.24 dB, for example, would read as 3.2 after the minus sign.
    ASSERT_LT(db, -0.05f) << "a response this loud is turned down";
    // The sign is not ASCII, so its bytes are passed explicitly as UTF-8; the expected line then
    // differs from one written with a hyphen.
    const auto minus = juce::String(juce::CharPointer_UTF8("\xe2\x88\x92"));
    const auto matchedLine = "IR B: MyCab (44100 Hz, level " + minus + juce::String(-db, 1) + " dB)";
    EXPECT_EQ(textOf(f, "ir_b_status"), matchedLine);

    // The menu turns the match off for the slot, and on again.
    auto item = levelItem(*f.editor, Slot::B);
    EXPECT_TRUE(item.isEnabled);
    EXPECT_TRUE(item.isTicked);
    item.action();
    EXPECT_FALSE(loader.getLevelMatch(Slot::B));
    EXPECT_TRUE(loader.getLevelMatch(Slot::A)) << "the other slot keeps its own";
    f.editor->refresh(now += 50);
    EXPECT_EQ(textOf(f, "ir_b_status"), "IR B: MyCab (44100 Hz)");
    // The item is a snapshot of a menu built earlier, so it is fetched again to see the new tick.
    item = levelItem(*f.editor, Slot::B);
    EXPECT_FALSE(item.isTicked);
    item.action();
    f.editor->refresh(now += 50);
    EXPECT_EQ(textOf(f, "ir_b_status"), matchedLine);

    // A right-click on a slot's list or button asks for the menu, and opens neither the list
    // nor the file chooser.
    for (const auto* id : { "load_ir_a", "load_ir_b", "ir_a_stock", "ir_b_stock" })
    {
        SCOPED_TRACE(id);
        auto& control = f.find<juce::Component>(id);
        bool clicked = false, menu = false;
        // The reference cast throws if the control cannot host a context menu, which fails the
        // test.
        auto& host = dynamic_cast<amp_ui::ContextMenuHost&>(control);
        ASSERT_TRUE(host.ownItems != nullptr) << "the slot's own items";
        // Recording handlers replace whatever was set, so the click raises a flag instead of
        // opening a real menu or file chooser.
        host.onMenu = [&menu] { menu = true; };
        if (auto* button = dynamic_cast<juce::Button*>(&control))
            button->onClick = [&clicked] { clicked = true; };
        vandrel::test::rightClick(control);
        EXPECT_TRUE(menu);
        EXPECT_FALSE(clicked);
        // A list has no click handler to record, so its closed popup is the evidence that the
        // right-click did not open it.
        if (auto* box = dynamic_cast<juce::ComboBox*>(&control))
        {
            EXPECT_FALSE(box->isPopupActive());
        }
    }
}

TEST(EditorStatus, SagMeterFillsWithTheSag)
{
    struct Case
    {
        float sagDb;
        float width;
    };
    // The bar is full, 130 wide, at 4.5 dB of sag; half of that, 2.25 dB, gives 130 * 2.25 / 4.5 =
    // 65. Deeper sag stays at 130, while zero, positive and not-a-number values give an empty bar.
    const Case cases[] = {
        { -2.25f, 65.0f }, { 1.0f, 0.0f },    { 0.0f, 0.0f },
        { -4.5f, 130.0f }, { -9.0f, 130.0f }, { std::nanf(""), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(HeaderPanel::sagFillWidth(c.sagDb), c.width) << c.sagDb;
}

TEST(EditorStatus, PeakMeterShowsPeaksFallsBackAndHoldsItsClipLight)
{
    PeakMeter meter(juce::Colours::green, juce::Colours::orange);
    struct Step
    {
        juce::uint32 atMs;
        float peak;
        float shownDb;
        bool clip;
    };
    // The steps share one meter, so their order matters. A peak of 0.5 is 20 * log10(0.5) = -6.02
    // dB, and 500 ms later the bar has fallen by half of kFallDbPerSecond. The light set at 1600
    // is still on after 900 ms and off after 1050 ms, which brackets the hold.
    const Step steps[] = {
        { 1000, 0.0f, PeakMeter::kFloorDb, false },
        { 1050, 0.5f, -6.02f, false },
        { 1550, 0.0f, -6.02f - 0.5f * PeakMeter::kFallDbPerSecond, false }, // falls back slowly
        { 1600, 1.0f, 0.0f, true }, // full scale lights it
        { 2500, 0.0f, -0.9f * PeakMeter::kFallDbPerSecond, true }, // held
        { 2650, 0.0f, -1.05f * PeakMeter::kFallDbPerSecond, false }, // for about a second
        { 2700, 3.0f, 0.0f, true }, // above full scale too, the bar at its top
        { 9000, 0.0f, PeakMeter::kFloorDb, false },
    };
    for (const auto& step : steps)
    {
        meter.update(step.peak, step.atMs);
        EXPECT_NEAR(meter.getShownDb(), step.shownDb, 0.06f) << step.atMs;
        EXPECT_EQ(meter.isClipLit(), step.clip) << step.atMs;
    }
}

TEST(EditorStatus, MetersLightForAFullScaleBlock)
{
    CleanEditorFixture f;
    // The references point into the fixture's editor and stay valid through every refresh below.
    auto& input = f.find<PeakMeter>("input_meter");
    auto& output = f.find<PeakMeter>("output_meter");
    juce::MidiBuffer midi;
    auto now = juce::Time::getMillisecondCounter();

    auto quiet = vandrel::test::makeSineBuffer(2, 256, 441.0, 48000.0, 0.01f);
    EXPECT_REALTIME_SAFE(f.processor.processBlock(quiet, midi));
    f.editor->refresh(now);
    EXPECT_FALSE(input.isClipLit());
    EXPECT_FALSE(output.isClipLit());
    EXPECT_GT(input.getShownDb(), PeakMeter::kFloorDb);

    // A full-scale input sample, and an output driven past full scale.
    vandrel::test::setParameter(f.processor.apvts, ids::outputLevel, 24.0f);
    auto loud = vandrel::test::makeSineBuffer(2, 256, 441.0, 48000.0, 0.5f);
    // One sample on one channel is enough to reach full scale; the sine around it peaks at only
    // 0.5.
    loud.setSample(0, 100, 1.0f);
    for (int block = 0; block < 8; ++block)
    {
        // processBlock writes its output over its input, so each round needs a fresh copy;
        // otherwise the amp would be fed its own output.
        auto copy = loud;
        EXPECT_REALTIME_SAFE(f.processor.processBlock(copy, midi));
    }
    f.editor->refresh(now += 50);
    EXPECT_TRUE(input.isClipLit());
    EXPECT_TRUE(output.isClipLit());

    // No audio is processed in between, and two seconds is longer than the roughly one-second
    // hold, so both lights must be out.
    f.editor->refresh(now += 2000);
    EXPECT_FALSE(input.isClipLit());
    EXPECT_FALSE(output.isClipLit());
}
} // namespace
