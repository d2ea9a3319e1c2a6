/*
 * Renders the editor to images and compares chosen pixels, image sizes and look-and-feel colours
 * with expected values. The pixel tests refresh the fixture's editor, render it, save the picture
 * as a PNG in the build folder and then probe flat areas and points on the VOLUME knob's arcs.
 * Positions are given for the 940 by 560 layout at 100 % and multiplied by the scale where the
 * editor is scaled. The colour table is checked against the look-and-feel without drawing.
 */
#include "plugin/parameters/ParameterIDs.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using vandrel::test::CleanEditorFixture;
namespace ids = amp_ui::ParameterIDs;

/** Each channel within tolerance of the expected colour. */
testing::AssertionResult near(juce::Colour drawn, juce::Colour expected, int tolerance = 2)
{
    // Alpha is not compared, though the failure text shows it. With the default tolerance a drawn
    // red of 0xED passes for 0xEB and 0xEE does not.
    const auto close = [&](juce::uint8 a, juce::uint8 b) { return std::abs(int(a) - int(b)) <= tolerance; };
    if (close(drawn.getRed(), expected.getRed()) && close(drawn.getGreen(), expected.getGreen())
        && close(drawn.getBlue(), expected.getBlue()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
        << "drawn " << drawn.toDisplayString(true) << ", expected " << expected.toDisplayString(true);
}

/** The point on a knob's arcs at a share of its travel (JUCE's default sweep, 1.2π to 2.8π). */
juce::Point<int> arcPoint(juce::Rectangle<int> knob, float share)
{
    // The 18 and 4 pixels are cut off at the 100 % size, so the bounds passed in must be unscaled
    // ones. Bounds of 80 by 98 leave a dial of 72 by 72 and a radius of 34.5.
    const auto dial = knob.withTrimmedBottom(18).toFloat().reduced(4.0f);
    const float radius = std::min(dial.getWidth(), dial.getHeight()) * 0.5f - 1.5f;
    const float pi = juce::MathConstants<float>::pi;
    // The angle runs clockwise from twelve o'clock, hence sine for x and minus cosine for y. A
    // share of 0 is 216 degrees, at the lower left, 0.5 is the top and 1 is 144 degrees, at the
    // lower right.
    const float angle = 1.2f * pi + share * 1.6f * pi;
    return { juce::roundToInt(dial.getCentreX() + radius * std::sin(angle)),
             juce::roundToInt(dial.getCentreY() - radius * std::cos(angle)) };
}

TEST(EditorRender, DrawsTheAmpHeadlessAndSavesAPicture)
{
    CleanEditorFixture f;
    f.editor->refresh(juce::Time::getMillisecondCounter());
    const auto image = vandrel::test::render(*f.editor);
    ASSERT_EQ(image.getWidth(), 940);
    ASSERT_EQ(image.getHeight(), 560);

    // Saved for anyone to look at.
    const auto file = juce::File(VANDREL_BUILD_DIR).getChildFile("editor.png");
    // FileOutputStream appends to a file that exists, so an earlier picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));

    struct Point
    {
        const char* what;
        int x, y;
        juce::uint32 colour;
    };
    const Point points[] = {
        { "header band", 300, 5, 0xFF0F1115 },
        { "pilot lamp", 26, 32, 0xFFEB7A34 },
        { "sag meter track, no sag yet", 600, 33, 0xFF20242C },
        { "window between panels", 5, 280, 0xFF121110 },
        { "amp panel", 480, 266, 0xFF1C1B18 },
        { "amp panel outline", 480, 76, 0xFFC9B896 },
        { "common panel", 480, 399, 0xFF181B21 },
        { "cabinet panel", 480, 540, 0xFF100F0E },
    };
    for (const auto& p : points)
        EXPECT_TRUE(near(image.getPixelAt(p.x, p.y), juce::Colour(p.colour))) << p.what;

    // VOLUME stands at 4.2 of 10: its value arc is lit a fifth of the way round, and its
    // track, drawn faintly, shows beyond; the pointer is drawn in its own colour.
    auto& volume = f.find<juce::Slider>(ids::cleanVolume);
    const auto lit = arcPoint(f.boundsOf(ids::cleanVolume), 0.2f);
    // The point is rounded to a whole pixel and may take in some of the arc's soft edge, so a
    // difference of 12 is allowed.
    EXPECT_TRUE(near(image.getPixelAt(lit.x, lit.y), juce::Colour(0xFFEB7A34), 12)) << "value arc";
    const auto faint = arcPoint(f.boundsOf(ids::cleanVolume), 0.8f);
    // The track is translucent, so the expected colour is blended over the amp panel's: red is 28
    // + (201 - 28) * 71 / 255, about 76.
    const auto trackOverPanel
        = juce::Colour(0xFF1C1B18).overlaidWith(juce::Colour(0xFFC9B896).withAlpha(0x47 / 255.0f));
    EXPECT_TRUE(near(image.getPixelAt(faint.x, faint.y), trackOverPanel, 12)) << "track";

    // A disabled knob's value arc turns grey.
    volume.setEnabled(false);
    // The change shows only in a new picture; the first image still holds the enabled knob.
    const auto disabled = vandrel::test::render(*f.editor);
    EXPECT_TRUE(near(disabled.getPixelAt(lit.x, lit.y), juce::Colour(0xFF808080), 12)) << "disabled arc";
}

// At every scale the editor is drawn anew at its size, its parts where the designed layout
// scaled puts them; the pictures are saved for anyone to look at.
TEST(EditorRender, DrawsEveryScaleAtItsSizeAndSavesPictures)
{
    CleanEditorFixture f;
    f.editor->refresh(juce::Time::getMillisecondCounter());
    struct Point
    {
        const char* what;
        int x, y; // at 100 %
        juce::uint32 colour;
    };
    const Point points[] = {
        { "header band", 300, 5, 0xFF0F1115 },      { "pilot lamp", 26, 32, 0xFFEB7A34 },
        { "sag meter track", 600, 33, 0xFF20242C }, { "window between panels", 5, 280, 0xFF121110 },
        { "amp panel", 480, 266, 0xFF1C1B18 },      { "common panel", 480, 399, 0xFF181B21 },
        { "cabinet panel", 480, 540, 0xFF100F0E },  { "window below the panels", 300, 553, 0xFF121110 },
    };
    // Taken before any setScale call, because arcPoint needs the bounds at 100 %.
    const auto designedVolume = f.boundsOf(ids::cleanVolume);
    for (const int percent : { 75, 100, 150, 200 })
    {
        SCOPED_TRACE(percent);
        const float scale = static_cast<float>(percent) / 100.0f;
        f.editor->setScale(scale);
        const auto image = vandrel::test::render(*f.editor);
        ASSERT_EQ(image.getWidth(), juce::roundToInt(940 * scale));
        ASSERT_EQ(image.getHeight(), juce::roundToInt(560 * scale));

        const auto file
            = juce::File(VANDREL_BUILD_DIR).getChildFile("editor-" + juce::String(percent) + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));

        for (const auto& p : points)
        {
            // At 150 % the pilot lamp's 26, 32 is looked for at 39, 48.
            const auto at = juce::Point<float>(static_cast<float>(p.x), static_cast<float>(p.y)) * scale;
            EXPECT_TRUE(near(image.getPixelAt(juce::roundToInt(at.x), juce::roundToInt(at.y)),
                             juce::Colour(p.colour)))
                << p.what;
        }

        // VOLUME's value arc is drawn where the designed one lies, scaled: drawn anew.
        // (A pixel of it: at 75 % the stroke is under two pixels wide.)
        const auto lit = (arcPoint(designedVolume, 0.2f).toFloat() * scale).roundToInt();
        // One match among the nine pixels around the point is enough, since rounding can put the
        // centre just beside a thin stroke.
        bool arcFound = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                arcFound = arcFound
                    || near(image.getPixelAt(lit.x + dx, lit.y + dy), juce::Colour(0xFFEB7A34), 12);
        EXPECT_TRUE(arcFound) << "value arc";
    }
}

TEST(EditorRender, LookAndFeelColoursEveryKindOfControl)
{
    CleanEditorFixture f;
    const auto& lookAndFeel = f.editor->getLookAndFeel();
    struct Entry
    {
        const char* what;
        int colourID;
        juce::uint32 colour;
    };
    // Compared exactly and with alpha, so the value box outline must be fully transparent. The
    // darkened accent is the value arc's 0xEB7A34 with each channel divided by 1.15: 235, 122 and
    // 52 become 204, 106 and 45.
    const Entry table[] = {
        { "value box text", juce::Slider::textBoxTextColourId, 0xFFFFFFFF },
        { "value box outline", juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { "list background", juce::ComboBox::backgroundColourId, 0xFF23272E },
        { "list text", juce::ComboBox::textColourId, 0xFFFFFFFF },
        { "list outline", juce::ComboBox::outlineColourId, 0xFF4A5260 },
        { "button", juce::TextButton::buttonColourId, 0xFF2B303A },
        { "button on (the accent, darkened)", juce::TextButton::buttonOnColourId, 0xFFCC6A2D },
        { "button text", juce::TextButton::textColourOffId, 0xFFFFFFFF },
        { "button text on", juce::TextButton::textColourOnId, 0xFFFFFFFF },
    };
    for (const auto& entry : table)
        EXPECT_EQ(lookAndFeel.findColour(entry.colourID).getARGB(), entry.colour) << entry.what;
}
} // namespace
