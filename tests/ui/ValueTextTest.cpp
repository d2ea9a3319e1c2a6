/*
 * Checks how a value becomes display text with its unit and how typed text becomes a value again,
 * first through ValueText's own functions and then through the value boxes of the editor's knobs.
 * The last test types into a box, reads the parameter this sets and then the text the box shows
 * for it. The first two tests need no editor.
 */
#include "ui/ValueText.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using vandrel::test::CleanEditorFixture;
namespace ids = amp_ui::ParameterIDs;
namespace ValueText = amp_ui::ValueText;

TEST(ValueText, ValuesAreShownInTheirUnit)
{
    // From 1000 Hz the text turns to kHz with one decimal whatever count is passed: 12000 with 0
    // gives 12.0 kHz. Below that a zero decimal is dropped, so 80.0 reads 80 Hz, while dB keeps
    // it. -0.01 dB rounds to zero and must lose its minus sign.
    const struct
    {
        double value;
        const char* unit;
        int decimals;
        const char* shown;
    } cases[] = {
        { 80.0, "Hz", 1, "80 Hz" },     { 80.5, "Hz", 1, "80.5 Hz" },     { 999.0, "Hz", 1, "999 Hz" },
        { 1000.0, "Hz", 1, "1.0 kHz" }, { 12000.0, "Hz", 0, "12.0 kHz" }, { 8010.0, "Hz", 0, "8.0 kHz" },
        { 0.0, "dB", 1, "0.0 dB" },     { -0.01, "dB", 1, "0.0 dB" },     { -12.5, "dB", 1, "-12.5 dB" },
        { 14.4, "dB", 1, "14.4 dB" },   { 3.25, "", 2, "3.25" },          { 2.0, "ms", 0, "2 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText::format(c.value, c.unit, c.decimals), c.shown) << c.value << " " << c.unit;

    // The decimals are those needed to write one step: 0.5 needs one, 0.001 three; steps of 1 or
    // more, and 0, need none.
    const std::pair<double, int> steps[]
        = { { 1.0, 0 }, { 0.5, 1 }, { 0.1, 1 }, { 0.01, 2 }, { 0.001, 3 }, { 10.0, 0 }, { 0.0, 0 } };
    for (const auto& [step, decimals] : steps)
        EXPECT_EQ(ValueText::decimalsFor(step), decimals) << step;
}

TEST(ValueText, TypedTextIsReadWithOrWithoutTheUnit)
{
    const struct
    {
        const char* typed;
        const char* unit;
        // Empty where the text must be refused. A k multiplies by 1000 for Hz but is refused for
        // dB, Hz typed for a dB value is refused too, and so are nan and inf, although common
        // number parsers accept them.
        std::optional<double> value;
    } cases[] = {
        { "12 kHz", "Hz", 12000.0 },
        { "12kHz", "Hz", 12000.0 },
        { "12.5 KHZ", "Hz", 12500.0 },
        { "12k", "Hz", 12000.0 },
        { "12000", "Hz", 12000.0 },
        { "12000 Hz", "Hz", 12000.0 },
        { " 80hz ", "Hz", 80.0 },
        { "-3 dB", "dB", -3.0 },
        { "-3", "dB", -3.0 },
        { "+2.5dB", "dB", 2.5 },
        { "\xe2\x88\x92"
          "6 dB",
          "dB", -6.0 }, // a typographic minus
        { "4.2", "", 4.2 },
        { "", "Hz", std::nullopt },
        { "loud", "dB", std::nullopt },
        { "3 Hz", "dB", std::nullopt },
        { "12 k", "dB", std::nullopt },
        { "kHz", "Hz", std::nullopt },
        { "1x2 Hz", "Hz", std::nullopt },
        { "nan", "dB", std::nullopt },
        { "inf Hz", "Hz", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("'") + juce::String::fromUTF8(c.typed) + "' in '" + c.unit + "'");
        const auto value = ValueText::parse(juce::String::fromUTF8(c.typed), c.unit);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value.has_value())
        {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
    }
}

/** A slider's value box. */
juce::Label& valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    throw std::runtime_error("no value box");
}

TEST(ValueText, TheKnobsValueBoxesShowTheUnitAndTakeWhatIsTyped)
{
    CleanEditorFixture f;
    // The rows run in order on one editor, and a row may start from what an earlier one left: the
    // second finds the 8.0 kHz typed by the first. Moving rows therefore changes the text expected
    // before typing.
    const struct
    {
        const char* id;
        const char* shownAtDefault;
        const char* typed;
        float value; // what the parameter then holds
        const char* shown;
    } cases[] = {
        { ids::postLpf, "12.0 kHz", "8 kHz", 8000.0f, "8.0 kHz" },
        { ids::postLpf, "8.0 kHz", "12000", 12000.0f, "12.0 kHz" },
        { ids::postHpf, "80 Hz", "120 Hz", 120.0f, "120 Hz" },
        { ids::outputLevel, "0.0 dB", "-3 dB", -3.0f, "-3.0 dB" },
        { ids::inputGain, "0.0 dB", "-3", -3.0f, "-3.0 dB" },
        { ids::inputGain, "-3.0 dB", "warm", -3.0f, "-3.0 dB" }, // no value: the box is put back
        { ids::cleanVolume, nullptr, "7.5", 7.5f, "7.50" }, // no unit: the parameter's text
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " '" + c.typed + "'");
        auto& slider = f.find<juce::Slider>(c.id);
        auto& box = valueBoxOf(slider);
        if (c.shownAtDefault != nullptr)
        {
            EXPECT_EQ(box.getText(), c.shownAtDefault);
        }
        // Synchronous, so the parameter is set and the box rewritten when the call returns; a
        // typed 12000 reads 12.0 kHz by then.
        box.setText(c.typed, juce::sendNotificationSync);
        EXPECT_NEAR(f.valueOf(c.id), c.value, 1.0e-3f);
        EXPECT_EQ(box.getText(), c.shown);
    }

    // Hosts keep the parameter's own text, the unit being its label.
    auto& lpf = f.parameter(ids::postLpf);
    EXPECT_EQ(lpf.getCurrentValueAsText(), "12000");
    EXPECT_EQ(lpf.getLabel(), "Hz");
}
} // namespace
