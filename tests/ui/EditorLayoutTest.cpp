/*
 * Pins the amp editor's layout and drawing to fixed pixel positions. Controls are looked up by
 * component ID and their bounds compared in the editor's coordinates, so IDs, sizes and places all
 * have to change here in step with the layout. The Clean editor comes from a fixture, while column
 * ordering and unusual spec lists are tried by giving AmpEditorBase a small processor with four
 * parameters of its own. Three of the tests end their layout checks with one shared pass that goes
 * through the panels and their contents; the drawing test instead paints into an image and
 * compares it with text drawn alone.
 */
#include "plugin/AmpPluginProcessorBase.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/AmpFonts.h"
#include "ui/FramedPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using amp_ui::AmpEditorBase;
using amp_ui::AmpKnobSpec;
using vandrel::test::CleanEditorFixture;
namespace ids = amp_ui::ParameterIDs;

/** An amplifier of two knobs, one choice and one toggle, without an engine. */
class MixedControlsProcessor : public amp_ui::AmpPluginProcessorBase
{
public:
    MixedControlsProcessor() : AmpPluginProcessorBase("Mixed", makeLayout(), nullptr) { }

    // Static because it runs while the base class's constructor arguments are evaluated, before
    // any part of this object exists. It must not come to depend on members.
    static ParameterLayout makeLayout()
    {
        ParameterLayout layout;
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { "drive", 1 }, "Drive", juce::NormalisableRange<float> { 0.0f, 10.0f }, 5.0f));
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { "tone", 1 }, "Tone", juce::NormalisableRange<float> { 0.0f, 10.0f }, 5.0f));
        // The default is index 1, "Bright". The list shows it as item ID 2, since the item IDs are
        // the indices plus one.
        layout.add(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID { "voice", 1 }, "Voice", juce::StringArray { "Warm", "Bright", "Dark" }, 1));
        layout.add(
            std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "boost", 1 }, "Boost", false));
        addCommonParameters(layout);
        return layout;
    }

    // The tests construct AmpEditorBase on this processor themselves, so nothing here needs an
    // editor from it.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void pushAmpParameters() override { }
};

// Null means either that no component has the ID or that the one found is of another type; the
// result alone does not tell which.
template <typename ComponentType> ComponentType* findIn(juce::Component& editor, const juce::String& id)
{
    return dynamic_cast<ComponentType*>(vandrel::test::findDescendant(editor, id));
}

/** The header band and the three panels' frames lie in their places, and every control
    (every part with an ID) lies wholly inside its own. */
void expectEveryControlInsideItsPanel(juce::Component& editor)
{
    const int w = editor.getWidth();
    struct Part
    {
        const char* id;
        juce::Rectangle<int> area;
    };
    const auto& children = editor.getChildren();
    // Counts the editor's visible direct children, leaving out the resize handle. The loop below
    // looks only inside the four named parts, so a control placed straight on the editor would
    // escape it; this count is what catches such a control.
    const auto parts = std::count_if(
        children.begin(), children.end(),
        [](juce::Component* child)
        { return child->isVisible() && dynamic_cast<juce::ResizableCornerComponent*>(child) == nullptr; });
    // A failed ASSERT leaves only this function, not the test that called it, so the caller
    // carries on after it.
    ASSERT_EQ(parts, 4) << "the four parts, which hold every control, beside the corner handle (and MIDI "
                           "learn's outline, shown only while a learn is armed)";
    // The parts are stacked with 12-pixel gaps: 64 to 76, 274 to 286 and 404 to 416. Only the
    // widths follow the editor, so at 940 the panels are 908 wide; tops and heights are fixed.
    const Part places[] = {
        { "header", { 0, 0, w, 64 } },
        { "amp_panel", { 16, 76, w - 32, 198 } },
        { "common_row", { 16, 286, w - 32, 118 } },
        { "cabinet_panel", { 16, 416, w - 32, 130 } },
    };
    // Counted so that the check cannot pass by finding no controls at all.
    int controls = 0;
    for (const auto& part : places)
    {
        SCOPED_TRACE(part.id);
        auto* panel = vandrel::test::findDescendant(editor, part.id);
        ASSERT_NE(panel, nullptr);
        // A framed panel is measured by its frame, converted from the panel's coordinates to the
        // editor's. Any other part is measured by its whole bounds.
        const auto* framed = dynamic_cast<amp_ui::FramedPanel*>(panel);
        EXPECT_EQ(framed != nullptr ? editor.getLocalArea(panel, framed->getFrame())
                                    : vandrel::test::boundsIn(editor, *panel),
                  part.area);
        for (auto* child : vandrel::test::descendantsOf(*panel))
        {
            // Children without an ID, such as those JUCE creates inside its own widgets, are not
            // checked separately.
            if (child->getComponentID().isEmpty())
                continue;
            ++controls;
            const auto bounds = vandrel::test::boundsIn(editor, *child);
            EXPECT_TRUE(part.area.contains(bounds)) << child->getComponentID() << " at " << bounds.toString();
        }
    }
    EXPECT_GT(controls, 0);
}

TEST(EditorLayout, CleanAmpKnobsCommonKnobsAndCabinetSitInTheirPlaces)
{
    CleanEditorFixture f;
    auto& editor = *f.editor;
    ASSERT_EQ(editor.getWidth(), 940);
    ASSERT_EQ(editor.getHeight(), 560);
    EXPECT_TRUE(editor.isResizable()) << "by its corner handle and by the host";

    // Six rotary knobs in 147-pixel columns, in the amp's order; no buttons or lists of its own.
    const char* ampIDs[] = { ids::cleanVolume, ids::cleanTreble,    ids::cleanBass,
                             ids::cleanReverb, ids::cleanTremSpeed, ids::cleanTremIntensity };
    const char* ampLabels[] = { "VOLUME", "TREBLE", "BASS", "REVERB", "TREM SPEED", "TREM INTENSITY" };
    // Column i starts at 34 + 147 * i, so the last is at 34 + 735 = 769. Each knob is 12 pixels
    // narrower than its column, and the caption ends at 98 + 22 = 120, where the knob begins.
    const int ampX[] = { 34, 181, 328, 475, 622, 769 };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(ampIDs[i]);
        auto& knob = f.find<juce::Slider>(ampIDs[i]);
        EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(f.boundsOf(ampIDs[i]), juce::Rectangle<int>(ampX[i], 120, 135, 134));
        EXPECT_EQ(knob.getTitle(), ampLabels[i]);
        auto& label = f.find<juce::Label>(juce::String(ampIDs[i]) + ".label");
        EXPECT_EQ(label.getText(), ampLabels[i]);
        EXPECT_EQ(f.boundsOf(juce::String(ampIDs[i]) + ".label"), juce::Rectangle<int>(ampX[i], 98, 135, 22));
    }

    const char* commonIDs[]
        = { ids::inputGain, ids::gateThreshold, ids::postHpf, ids::postLpf, ids::outputLevel };
    const char* commonLabels[] = { "INPUT", "GATE", "POST HPF", "POST LPF", "OUTPUT" };
    // Five columns of 176 pixels: 34 + 4 * 176 = 738 for the last, with knobs again 12 narrower at
    // 164. The captions end at 296 + 18 = 314, the top of the knobs.
    const int commonX[] = { 34, 210, 386, 562, 738 };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(commonIDs[i]);
        EXPECT_EQ(f.boundsOf(commonIDs[i]), juce::Rectangle<int>(commonX[i], 314, 164, 80));
        EXPECT_EQ(f.boundsOf(juce::String(commonIDs[i]) + ".label"),
                  juce::Rectangle<int>(commonX[i], 296, 164, 18));
        EXPECT_EQ(f.find<juce::Label>(juce::String(commonIDs[i]) + ".label").getText(), commonLabels[i]);
    }

    // The meters stand beside the knobs they belong to, clear of their caps.
    const auto beside = [&](const char* meterID, const char* knobID)
    {
        const auto meter = f.boundsOf(meterID);
        const auto knob = f.boundsOf(knobID);
        EXPECT_TRUE(knob.contains(meter)) << meterID;
        // For the input knob the centre is 34 + 82 = 116, so the meter has to start beyond 143; it
        // stands at 153. For the output knob the limit is 847 and the meter is at 857.
        EXPECT_GT(meter.getX(), knob.getCentreX() + 27) << meterID;
    };
    beside("input_meter", ids::inputGain);
    beside("output_meter", ids::outputLevel);

    // The header's controls and the cabinet panel's: slot A's at the left, slot B's mirrored
    // at the right, the blend and its buttons centred between them.
    struct Place
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // The mirroring is about x = 470. Slot A's list starts 30 from the left, so slot B's starts at
    // 940 - 30 - 190 = 720, and the 300-wide status at 610. The two buttons span 340 to 600 with a
    // 16-pixel gap, which is centred on 470 too.
    const Place places[] = {
        { "preset_bar", { 240, 6, 320, 54 } },     { "oversampling_label", { 716, 8, 204, 14 } },
        { ids::osFactor, { 716, 24, 60, 26 } },    { ids::osMode, { 780, 24, 140, 26 } },
        { ids::irAStock, { 30, 446, 190, 26 } },   { "load_ir_a", { 30, 478, 190, 26 } },
        { "ir_a_status", { 30, 508, 300, 20 } },   { ids::irBStock, { 720, 446, 190, 26 } },
        { "load_ir_b", { 720, 478, 190, 26 } },    { "ir_b_status", { 610, 508, 300, 20 } },
        { "blend_label", { 330, 444, 280, 16 } },  { ids::irBlend, { 330, 460, 280, 38 } },
        { ids::cabBypass, { 340, 502, 122, 26 } }, { ids::irPhaseInvert, { 478, 502, 122, 26 } },
        { "input_meter", { 153, 318, 8, 54 } },    { "output_meter", { 857, 318, 8, 54 } },
    };
    for (const auto& place : places)
        EXPECT_EQ(f.boundsOf(place.id), place.bounds) << place.id;
    EXPECT_EQ(f.find<juce::Label>("ir_a_status").getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(f.find<juce::Label>("ir_b_status").getJustificationType(), juce::Justification::centredRight);

    expectEveryControlInsideItsPanel(editor);
}

/** The box around the pixels of an area drawn closer to the ink than to the background. */
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink,
                               juce::Colour background)
{
    // Squared distance over red, green and blue. The root is not needed, as distances are only
    // compared with each other; alpha is ignored.
    const auto distance = [](juce::Colour a, juce::Colour b)
    {
        const auto d = [](juce::uint8 x, juce::uint8 y) { return (int(x) - int(y)) * (int(x) - int(y)); };
        return d(a.getRed(), b.getRed()) + d(a.getGreen(), b.getGreen()) + d(a.getBlue(), b.getBlue());
    };
    // Stays empty if no pixel counts as ink, which the caller asserts against. A tie counts as
    // background. With white ink on the header band (15, 17, 21), an edge pixel of grey 140 is ink
    // (39675 against 44915), while grey 130 is background (46875 against 37875).
    juce::Rectangle<int> bounds;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto pixel = image.getPixelAt(x, y); distance(pixel, ink) < distance(pixel, background))
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}

TEST(EditorLayout, HeaderAndHeadingTextsAreDrawnInTheirPlaces)
{
    CleanEditorFixture f;
    // The editor's own drawing and its parts', without the controls over them.
    juce::Image image(juce::Image::ARGB, f.editor->getWidth(), f.editor->getHeight(), true);
    {
        juce::Graphics g(image);
        f.editor->paint(g);
        for (auto* part : f.editor->getChildren())
        {
            // setOrigin is relative to the current origin and clips only ever shrink, so each part
            // needs the state restored before the next one is placed.
            const juce::Graphics::ScopedSaveState saved(g);
            // The origin has to move first: the clip below is given in the part's own coordinates.
            g.setOrigin(part->getPosition());
            g.reduceClipRegion(part->getLocalBounds());
            part->paint(g);
        }
    }

    const juce::Colour band(0xFF0F1115), cabinet(0xFF100F0E);
    // The bullets are written as UTF-8 bytes, which a juce::String built straight from a char
    // pointer would not decode; hence fromUTF8.
    const auto subtitle
        = juce::String::fromUTF8("6V6 Tube Clean  \xe2\x80\xa2  Mid-Scoop Passive Stack  \xe2\x80\xa2  "
                                 "Spring Tank & Optical Pulse  \xe2\x80\xa2  Tube Rectifier Sag");
    struct Text
    {
        const char* what;
        juce::String text;
        juce::Rectangle<int> area; // where it is drawn, left-aligned and centred vertically
        float height;
        bool bold;
        juce::Colour ink, background;
        bool fitted; // shrunk to the area's width
    };
    const Text texts[] = {
        { "title", "VANDREL CLEAN", { 52, 10, 420, 26 }, 22.0f, true, juce::Colours::white, band, false },
        { "subtitle", subtitle, { 52, 36, 440, 18 }, 12.0f, false, juce::Colour(0xFF9AA5B1), band, true },
        { "sag caption", "B+ SAG", { 572, 8, 130, 13 }, 10.0f, true, juce::Colour(0xFF9AA5B1), band, false },
        { "cabinet heading",
          "CABINET & DUAL-IR CONVOLUTION LOADER (ZERO-LATENCY / LOCK-FREE)",
          { 30, 424, 520, 18 },
          12.0f,
          true,
          juce::Colour(0xFFCFD8E3),
          cabinet,
          false },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.what);
        // Looked for a few pixels around the area too, so that text drawn elsewhere shows.
        const auto ink = inkBounds(image, t.area.expanded(4, 3), t.ink, t.background);
        ASSERT_FALSE(ink.isEmpty());
        // These looser checks on the ink's box report where misplaced text went; the pixel
        // comparison further down gives only a count.
        EXPECT_TRUE(t.area.contains(ink)) << ink.toString();
        EXPECT_LE(ink.getX() - t.area.getX(), 2);
        EXPECT_LE(std::abs(ink.getCentreY() - t.area.getCentreY()), 2) << ink.toString();

        // The very text, font, colour and place: the area matches the text drawn alone.
        auto font = amp_ui::makeFont(t.height, t.bold);
        // As large as the real image, so the text can be drawn at the same coordinates and its
        // edges fall on the same pixels.
        juce::Image expected(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        {
            juce::Graphics g(expected);
            // Smoothed glyph edges blend with what lies beneath, so the background has to match
            // for the pixels to be equal.
            g.fillAll(t.background);
            g.setColour(t.ink);
            if (t.fitted)
            {
                // Too long for its area, drawn smaller and at most 10 % narrower, whole.
                const float natural = font.getStringWidthFloat(t.text) * 0.9f;
                // Picks the height at which the text, squeezed to 90 %, just fills the area. Text
                // measuring 500 pixels at height 12 would give 500 * 0.9 = 450, and for a
                // 440-pixel area 12 * 440 / 450, about 11.73. Text that already fits when squeezed
                // would be enlarged by this, so the flag suits only longer text.
                font = font.withHeight(t.height * static_cast<float>(t.area.getWidth()) / natural);
                g.setFont(font);
                g.drawFittedText(t.text, t.area, juce::Justification::centredLeft, 1, 0.9f);
            }
            else
            {
                g.setFont(font);
                g.drawText(t.text, t.area.toFloat(), juce::Justification::centredLeft, true);
            }
        }
        int differing = 0;
        for (int y = t.area.getY(); y < t.area.getBottom(); ++y)
            for (int x = t.area.getX(); x < t.area.getRight(); ++x)
                differing += image.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }

    // The header band, the pilot light and the meter's track in their places.
    struct Pixel
    {
        const char* what;
        juce::Point<int> at;
        juce::Colour colour;
    };
    // The points on either side of a track end bracket it: the first track pixel lies within 570
    // to 574 and the last within 700 to 704.
    const Pixel pixels[] = {
        { "band's last row", { 470, 63 }, band },
        { "below the band", { 470, 66 }, juce::Colour(0xFF121110) },
        { "pilot lamp", { 26, 32 }, juce::Colour(0xFFEB7A34) },
        { "track's left end", { 574, 33 }, juce::Colour(0xFF20242C) },
        { "left of the track", { 569, 33 }, band },
        { "track's right end", { 700, 33 }, juce::Colour(0xFF20242C) },
        { "right of the track", { 705, 33 }, band },
    };
    // Compared without tolerance, so a point must lie on flat colour and not on a smoothed edge.
    for (const auto& p : pixels)
        EXPECT_EQ(image.getPixelAt(p.at.x, p.at.y).getARGB(), p.colour.getARGB()) << p.what;
}

TEST(EditorLayout, ChoicesComeFirstThenKnobsThenToggles)
{
    // Declared before the editor, so that it is destroyed after the editor that refers to it.
    MixedControlsProcessor processor;
    // The kinds are mixed here, and the layout groups them while "drive" stays ahead of "tone".
    // The first flag makes a toggle, the second a choice; with neither, the control is a knob.
    const std::vector<AmpKnobSpec> specs {
        { "boost", "BOOST", true, false },
        { "drive", "DRIVE" },
        { "voice", "VOICE", false, true },
        { "tone", "TONE" },
    };
    AmpEditorBase editor(processor, "MIXED", "four controls", vandrel::test::testTheme(), specs);

    // Four columns of (940 - 56) / 4 = 221 pixels.
    const int col = 221;
    auto* voice = findIn<juce::ComboBox>(editor, "voice");
    auto* drive = findIn<juce::Slider>(editor, "drive");
    auto* tone = findIn<juce::Slider>(editor, "tone");
    auto* boost = findIn<juce::TextButton>(editor, "boost");
    ASSERT_TRUE(voice != nullptr && drive != nullptr && tone != nullptr && boost != nullptr);

    // 205 pixels. Lists and toggles are centred in this width with integer division: the list at
    // 36 + 79 / 2 = 75, the toggle at 36 + 663 + 89 / 2 = 743. Knobs use a box 2 pixels wider on
    // each side, hence 34 and col - 12.
    const int inner = col - 16;
    EXPECT_EQ(vandrel::test::boundsIn(editor, *voice),
              juce::Rectangle<int>(36 + (inner - 126) / 2, 173, 126, 30));
    EXPECT_EQ(vandrel::test::boundsIn(editor, *findIn<juce::Label>(editor, "voice.label")),
              juce::Rectangle<int>(36, 100, inner, 24));
    EXPECT_EQ(vandrel::test::boundsIn(editor, *drive), juce::Rectangle<int>(34 + col, 120, col - 12, 134));
    EXPECT_EQ(vandrel::test::boundsIn(editor, *tone), juce::Rectangle<int>(34 + 2 * col, 120, col - 12, 134));
    EXPECT_EQ(vandrel::test::boundsIn(editor, *boost),
              juce::Rectangle<int>(36 + 3 * col + (inner - 116) / 2, 159, 116, 34));

    // Filled from the parameter and attached both ways.
    ASSERT_EQ(voice->getNumItems(), 3);
    EXPECT_EQ(voice->getItemText(2), "Dark");
    EXPECT_EQ(voice->getSelectedId(), 2);
    voice->setSelectedId(3, juce::sendNotificationSync);
    // The raw value of a choice is its index, not a 0 to 1 position: item ID 3 is index 2.
    EXPECT_EQ(processor.apvts.getRawParameterValue("voice")->load(), 2.0f);
    EXPECT_TRUE(boost->getClickingTogglesState());
    EXPECT_EQ(boost->getButtonText(), "BOOST");

    expectEveryControlInsideItsPanel(editor);
}

TEST(EditorLayout, EmptySpecListAndUnknownParametersGiveAWorkingEditor)
{
    MixedControlsProcessor processor;

    // Only the common controls; drawing and laying out still work.
    {
        // The enclosing block destroys this editor before the second one is built on the same
        // processor.
        AmpEditorBase editor(processor, "EMPTY", "", vandrel::test::testTheme(), {});
        // The processor does have a "drive" parameter; an amp control appears only when a spec
        // names it.
        EXPECT_EQ(findIn<juce::Slider>(editor, "drive"), nullptr);
        EXPECT_NE(findIn<juce::Slider>(editor, ids::inputGain), nullptr);
        const auto image = vandrel::test::render(editor);
        EXPECT_EQ(image.getWidth(), 940);
        expectEveryControlInsideItsPanel(editor);
    }

    // Controls naming no parameter are shown and the list stays empty. (Whether an
    // attachment was made cannot be seen: JUCE's own, given an unknown ID, does nothing
    // outside a debug build.) The knob has no default to return to.
    const std::vector<AmpKnobSpec> specs {
        { "no_such_knob", "GHOST" },
        { "no_such_toggle", "GHOST SWITCH", true, false },
        { "no_such_choice", "GHOST LIST", false, true },
    };
    AmpEditorBase editor(processor, "GHOSTS", "", vandrel::test::testTheme(), specs);
    auto* knob = findIn<juce::Slider>(editor, "no_such_knob");
    auto* toggle = findIn<juce::TextButton>(editor, "no_such_toggle");
    auto* list = findIn<juce::ComboBox>(editor, "no_such_choice");
    ASSERT_TRUE(knob != nullptr && toggle != nullptr && list != nullptr);
    EXPECT_TRUE(knob->isVisible() && toggle->isVisible() && list->isVisible());
    // The items come from the choice parameter, and here there is none to supply them.
    EXPECT_EQ(list->getNumItems(), 0);

    EXPECT_FALSE(knob->isDoubleClickReturnEnabled());

    // Moving them changes no parameter.
    const auto before = processor.apvts.copyState().toXmlString();
    knob->setValue(knob->getMaximum(), juce::sendNotificationSync);
    toggle->setToggleState(true, juce::sendNotificationSync);
    // Index 0 is already out of range in an empty list, so this asks for an item that does not
    // exist.
    list->setSelectedItemIndex(0, juce::sendNotificationSync);
    // Comparing the whole state as text catches a change to any parameter, not just to ones with
    // similar names.
    EXPECT_EQ(processor.apvts.copyState().toXmlString(), before);
    // Nothing is compared here; it checks that drawing still completes after the unattached
    // controls were moved.
    vandrel::test::render(editor);
}
} // namespace
