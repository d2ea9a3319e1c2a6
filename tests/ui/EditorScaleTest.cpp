/*
 * Changes the editor's scale by setScale, the menu's actions, a drag of the corner handle, bounds
 * asked for by a host and a restored state, and checks the window size or scale that results.
 * Several tests also check that the processor holds the same scale, since that is what gets saved
 * and what a new editor opens at. Mouse events and the timer tick are delivered by calling the
 * handlers directly. Sizes derive from 940 by 560 at 100 %, and scales are held between 0.75 and
 * 2.
 */
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using vandrel::test::CleanEditorFixture;
namespace ids = amp_ui::ParameterIDs;

/** Where every part with an ID lies in the editor. */
std::map<juce::String, juce::Rectangle<int>> placesIn(juce::Component& editor)
{
    // Keyed by component ID, so a later part with the same ID would replace the earlier one.
    std::map<juce::String, juce::Rectangle<int>> places;
    for (auto* child : vandrel::test::descendantsOf(editor))
        if (child->getComponentID().isNotEmpty())
            places[child->getComponentID()] = vandrel::test::boundsIn(editor, *child);
    return places;
}

/** The window's size: at a scale, and keeping the designed proportions. */
testing::AssertionResult hasSizeOfScale(const juce::Component& editor, float scale)
{
    // Compared in whole pixels: at 1.337 the size is 1257 by 749, from 1256.78 and 748.72.
    const int w = juce::roundToInt(940.0f * scale), h = juce::roundToInt(560.0f * scale);
    if (editor.getWidth() == w && editor.getHeight() == h)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
        << editor.getWidth() << " x " << editor.getHeight() << ", not " << w << " x " << h;
}

/** A mouse event on a component at a point of it. */
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> at, juce::Point<float> downAt,
                         juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    // The event's component is also its originator, so both positions are in that component's own
    // coordinates. The last argument marks the event as a drag, which holds only if the position
    // differs from where the button went down.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             mods,
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             downAt,
             now,
             1,
             at != downAt };
}

TEST(EditorScale, EveryScaleLaysOutTheDesignedLayoutScaled)
{
    CleanEditorFixture f;
    const auto designed = placesIn(*f.editor);
    // An empty or nearly empty map would let the loops below pass without checking much.
    ASSERT_GT(designed.size(), 40u);

    // 1.0 comes last, because the comparison after the loop needs the editor back at 100 %.
    for (const float scale : { 0.75f, 1.25f, 1.337f, 1.5f, 2.0f, 1.0f })
    {
        SCOPED_TRACE(scale);
        f.editor->setScale(scale);
        EXPECT_TRUE(hasSizeOfScale(*f.editor, scale));
        // Exact equality needs the scale kept as it was set: worked out from the width, 1257 / 940
        // would give about 1.3372.
        EXPECT_EQ(f.editor->getScale(), scale);
        EXPECT_EQ(f.processor.getEditorScale(), scale);
        const auto scaled = placesIn(*f.editor);
        for (const auto& [id, place] : designed)
        {
            // The transform's area rounded out to whole pixels: within a pixel of each edge.
            const auto expected = place.toFloat() * scale;
            const auto got = scaled.at(id).toFloat();
            EXPECT_TRUE(std::abs(got.getX() - expected.getX()) <= 1.0f
                        && std::abs(got.getY() - expected.getY()) <= 1.0f
                        && std::abs(got.getRight() - expected.getRight()) <= 1.0f
                        && std::abs(got.getBottom() - expected.getBottom()) <= 1.0f)
                << id << " at " << scaled.at(id).toString() << ", designed " << place.toString();
        }
    }
    EXPECT_TRUE(placesIn(*f.editor) == designed) << "back at 100 %, exactly as designed";

    // Out of the limits, the nearest limit.
    f.editor->setScale(5.0f);
    EXPECT_TRUE(hasSizeOfScale(*f.editor, 2.0f));
    f.editor->setScale(0.2f);
    EXPECT_TRUE(hasSizeOfScale(*f.editor, 0.75f));
}

TEST(EditorScale, TheMenuOffersTheFiveScalesAndSetsOne)
{
    CleanEditorFixture f;
    // The pointers returned point into the menu, so the caller has to keep the menu in a variable
    // while it uses them.
    const auto itemsOf = [](const juce::PopupMenu& menu)
    {
        std::vector<const juce::PopupMenu::Item*> items;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSectionHeader)
                items.push_back(&it.getItem());
        return items;
    };

    const char* texts[] = { "75 %", "100 %", "125 %", "150 %", "200 %" };
    const float scales[] = { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    for (int chosen = 0; chosen < 5; ++chosen)
    {
        SCOPED_TRACE(texts[chosen]);
        // Built anew each turn, because the ticks must match the scale at that moment: after 75 %
        // is chosen, the next menu has to tick 75 %.
        const auto menu = f.editor->makeScaleMenu();
        const auto items = itemsOf(menu);
        ASSERT_EQ(items.size(), 5u);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(items[size_t(i)]->text, texts[i]);
            EXPECT_EQ(items[size_t(i)]->isTicked, f.editor->getScale() == scales[i]) << texts[i];
        }
        // Calling an empty std::function throws, so the action is checked before it is run,
        // without the menu being shown.
        ASSERT_TRUE(items[size_t(chosen)]->action != nullptr);
        items[size_t(chosen)]->action();
        EXPECT_TRUE(hasSizeOfScale(*f.editor, scales[chosen]));
        EXPECT_EQ(f.processor.getEditorScale(), scales[chosen]);
    }

    // A scale between the menu's ticks none.
    f.editor->setScale(1.337f);
    const auto between = f.editor->makeScaleMenu();
    for (const auto* item : itemsOf(between))
        EXPECT_FALSE(item->isTicked) << item->text;
}

TEST(EditorScale, ARightClickOnTheBackgroundOpensTheMenuOneOnAControlDoesNot)
{
    CleanEditorFixture f;
    f.editor->setScale(1.5f);
    auto& editor = *f.editor;
    editor.setVisible(true); // only a shown component is hit

    // Which component a click lands on: the background between and inside the panels is the
    // editor's, a control is its own.
    const juce::Point<int> background[] = { { 7, 420 }, { 720, 399 }, { 200, 30 }, { 1200, 800 } };
    for (const auto at : background)
        EXPECT_EQ(editor.getComponentAt(at), &editor) << at.toString();
    EXPECT_EQ(editor.getComponentAt(f.boundsOf(ids::cleanVolume).getCentre()),
              &f.find<juce::Component>(ids::cleanVolume));

    const auto rightClick = [&](juce::Component& on)
    {
        const auto centre = on.getLocalBounds().getCentre().toFloat();
        on.mouseDown(
            mouseAt(on, centre, centre, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
        // The result is true if a menu was open, so one call both answers the question and clears
        // up.
        return juce::PopupMenu::dismissAllActiveMenus();
    };
    EXPECT_TRUE(rightClick(editor));
    vandrel::test::pumpMessages(50); // the dismissed menu goes
    const auto centre = editor.getLocalBounds().getCentre().toFloat();
    editor.mouseDown(mouseAt(editor, centre, centre));
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "a left click opens nothing";
}

TEST(EditorScale, TheCornerHandleKeepsTheProportionsWithinTheLimits)
{
    CleanEditorFixture f;
    auto& editor = *f.editor;
    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* found = dynamic_cast<juce::ResizableCornerComponent*>(child))
            corner = found;
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->getBounds().getBottomRight(), editor.getLocalBounds().getBottomRight());

    // The expected scale is 1 plus the pull over the designed size: 235 / 940 and 140 / 560 both
    // give 1.25. The last two drags pass the limits and stop at 2 and 0.75.
    const struct
    {
        float dx, dy; // dragged from the window at 100 %
        float expectedScale;
    } drags[] = {
        { 470.0f, 280.0f, 1.5f }, // along the diagonal
        { 235.0f, 0.0f, 1.25f }, // sideways only: the height follows
        { 0.0f, 140.0f, 1.25f }, // down only: the width follows
        { 5000.0f, 5000.0f, 2.0f }, { -800.0f, -800.0f, 0.75f },
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE(juce::String(d.dx) + ", " + juce::String(d.dy));
        editor.setScale(1.0f);
        const juce::Point<float> start(5.0f, 5.0f), end = start + juce::Point<float>(d.dx, d.dy);
        juce::Component& handle = *corner; // its handlers are protected in the corner
        // The press comes first, because the handle measures the drag from the bounds it noted
        // then.
        handle.mouseDown(mouseAt(handle, start, start));
        handle.mouseDrag(mouseAt(handle, end, start));
        handle.mouseUp(mouseAt(handle, end, start));
        // The window has whole pixels, so a scale taken from its size can be slightly off: one
        // pixel is about 0.0011 of the width and 0.0018 of the height.
        EXPECT_NEAR(editor.getScale(), d.expectedScale, 0.002f);
        EXPECT_NEAR(editor.getWidth() * 560.0 / 940.0, editor.getHeight(), 1.0) << "proportions kept";
        EXPECT_NEAR(f.processor.getEditorScale(), editor.getScale(), 1.0e-6f);
    }

    // A host sizing its window gets the largest editor of the proportions that fits in it,
    // within the limits.
    const struct
    {
        juce::Rectangle<int> asked, given;
    } hosts[] = {
        { { 1410, 875 }, { 1410, 840 } }, // jalv's widget at 150 % with room to spare below
        { { 1400, 500 }, { 839, 500 } },
        { { 3000, 3000 }, { 1880, 1120 } },
        { { 100, 100 }, { 705, 420 } },
    };
    for (const auto& host : hosts)
    {
        editor.setScale(1.0f);
        editor.setBoundsConstrained(host.asked);
        EXPECT_EQ(editor.getBounds(), host.given) << host.asked.toString();
    }
}

TEST(EditorScale, TheEditorOpensAtTheSavedScaleAndFollowsARestoredState)
{
    CleanAmpProcessor source;
    source.setEditorScale(1.337f);
    juce::MemoryBlock saved;
    source.getStateInformation(saved);

    CleanEditorFixture f;
    EXPECT_TRUE(hasSizeOfScale(*f.editor, 1.0f)) << "a fresh amp opens at 100 %";
    ASSERT_TRUE(f.processor.restoreState(saved.getData(), static_cast<int>(saved.getSize())));
    // The tick is called by hand, so the editor takes up the restored scale without a message loop
    // running.
    f.editor->timerCallback();
    EXPECT_TRUE(hasSizeOfScale(*f.editor, 1.337f));
    EXPECT_EQ(f.editor->getScale(), 1.337f);

    // With the editor open the state saves again as the same bytes.
    juce::MemoryBlock again;
    // Taking up the scale must not write a rounded one back to the processor, or the bytes would
    // differ.
    f.processor.getStateInformation(again);
    EXPECT_TRUE(again == saved);

    // A new editor opens at the scale.
    f.editor.reset();
    f.editor.reset(dynamic_cast<amp_ui::AmpEditorBase*>(f.processor.createEditor()));
    ASSERT_NE(f.editor, nullptr);
    EXPECT_TRUE(hasSizeOfScale(*f.editor, 1.337f));
}
} // namespace
