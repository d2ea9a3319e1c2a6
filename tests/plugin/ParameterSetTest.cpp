/*
 * Builds a fresh CleanAmpProcessor for each parameter test and compares what a host would see with
 * a hand-written table: ids, names, labels, ranges, defaults and types. Two further tests look at
 * what the table leaves out, the skew of the ranges and the text shown for default values. The
 * last test needs no processor: it hands plain atomics to the readers in amp_ui::params and checks
 * which raw values they convert, clamp or refuse.
 */
#include "plugin/CleanAmpProcessor.h"
#include "plugin/ParameterReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Selects the JUCE parameter class a row must cast to, and with it the extra checks made for that
// row.
enum class Kind
{
    Float,
    Choice,
    Toggle
};

struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    // Compared for Float rows only; the other kinds carry it just to fill the row.
    float step;
    // In plain units, not 0 to 1: an index for a Choice, 0 or 1 for a Toggle.
    float defaultValue;
    const char* label;
    std::vector<const char*> items;
};

const std::vector<ExpectedParameter>& expectedParameters()
{
    // Row order is part of the check, since row i is compared with the processor's parameter i. A
    // parameter inserted in the middle needs its row at the same place.
    static const std::vector<ExpectedParameter> table {
        { "clean_volume", "Volume", Kind::Float, 0, 10, 0.05f, 4.2f, "", {} },
        { "clean_treble", "Treble", Kind::Float, 0, 10, 0.05f, 5.8f, "", {} },
        { "clean_bass", "Bass", Kind::Float, 0, 10, 0.05f, 5.0f, "", {} },
        { "clean_reverb", "Reverb", Kind::Float, 0, 10, 0.05f, 2.5f, "", {} },
        { "clean_trem_speed", "Trem Speed", Kind::Float, 0, 10, 0.05f, 4.5f, "", {} },
        { "clean_trem_intensity", "Trem Intensity", Kind::Float, 0, 10, 0.05f, 0.0f, "", {} },
        { "input_gain", "Input Gain", Kind::Float, -24, 24, 0.1f, 0.0f, "dB", {} },
        { "gate_threshold", "Noise Gate", Kind::Float, -80, -20, 0.5f, -80.0f, "dB", {} },
        { "os_factor", "Oversampling", Kind::Choice, 0, 2, 1, 1, "", { "2x", "4x", "8x" } },
        { "os_mode", "AA Filter", Kind::Choice, 0, 1, 1, 0, "", { "IIR (Min-Phase)", "Linear Phase" } },
        { "cab_bypass", "Cab Bypass", Kind::Toggle, 0, 1, 1, 0, "", {} },
        { "ir_blend", "IR Blend", Kind::Float, 0, 1, 0.001f, 0.0f, "", {} },
        { "ir_phase_invert", "IR B Phase Invert", Kind::Toggle, 0, 1, 1, 0, "", {} },
        { "ir_a_stock",
          "IR A Stock Cab",
          Kind::Choice,
          0,
          2,
          1,
          0,
          "",
          { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" } },
        { "ir_b_stock",
          "IR B Stock Cab",
          Kind::Choice,
          0,
          2,
          1,
          1,
          "",
          { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" } },
        { "post_hpf", "Post HPF", Kind::Float, 40, 200, 0.5f, 80.0f, "Hz", {} },
        { "post_lpf", "Post LPF", Kind::Float, 3000, 18000, 10, 12000.0f, "Hz", {} },
        { "output_level", "Output", Kind::Float, -24, 24, 0.1f, 0.0f, "dB", {} },
    };
    return table;
}

class ParameterSet : public ::testing::Test
{
protected:
    // GoogleTest constructs the fixture anew for each test, so the live values are still the
    // defaults when a test starts.
    CleanAmpProcessor processor;
};

TEST_F(ParameterSet, HostSeesEighteenParametersInTableOrder)
{
    const auto& parameters = processor.getParameters();
    const auto& expected = expectedParameters();
    // Stops here on a different count, because the loop indexes both lists with the same i.
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), e.id);
        // 100 is the maximum length asked for, well above the longest name in the table, so no
        // name is cut short.
        EXPECT_EQ(ranged->getName(100), e.name);
        EXPECT_EQ(ranged->getLabel(), e.label);
        // Audio Unit builds use the version hint when ordering parameters, so a changed hint can
        // disturb the order hosts rely on.
        EXPECT_EQ(ranged->getVersionHint(), 1);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.minimum);
        EXPECT_FLOAT_EQ(range.end, e.maximum);
        // getDefaultValue() is normalised, so it is converted back first: input_gain gives 0.5,
        // which is 0 dB in -24 to 24.
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.defaultValue);

        switch (e.kind)
        {
        case Kind::Float:
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
            EXPECT_FLOAT_EQ(range.interval, e.step);
            EXPECT_FALSE(range.symmetricSkew);
            break;
        case Kind::Choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(choice, nullptr);
            // The sizes must agree before the loop below indexes both lists.
            ASSERT_EQ(choice->choices.size(), static_cast<int>(e.items.size()));
            for (size_t k = 0; k < e.items.size(); ++k)
                EXPECT_EQ(choice->choices[static_cast<int>(k)], e.items[k]);
            break;
        }
        case Kind::Toggle:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
            break;
        }

        // The live value of a fresh processor is the default, read through the raw pointer
        // the audio thread uses.
        EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(e.id)->load(), e.defaultValue);
    }
}

// A centre c gives the skew log(0.5) / log((c - start) / (end - start)). For post_hpf that is
// log(0.5) / log(50 / 160) = 0.595922, and for post_lpf log(0.5) / log(5000 / 15000) = 0.630930.
TEST_F(ParameterSet, SkewedFiltersPutTheirCentreAtMidTravel)
{
    struct Case
    {
        const char* id;
        float centre;
        float skew;
    };

    for (const auto& c : { Case { "post_hpf", 90.0f, 0.595922f }, Case { "post_lpf", 8000.0f, 0.630930f } })
    {
        SCOPED_TRACE(c.id);
        auto* parameter = processor.apvts.getParameter(c.id);
        ASSERT_NE(parameter, nullptr);
        EXPECT_NEAR(parameter->getNormalisableRange().skew, c.skew, 1e-6f);
        // The tolerance is relative, 0.009 Hz at 90 and 0.8 Hz at 8000, which stays below one step
        // of either range.
        EXPECT_NEAR(parameter->convertFrom0to1(0.5f), c.centre, c.centre * 1e-4f);
    }

    // Every other float is linear.
    for (const auto* id : { "clean_volume", "input_gain", "gate_threshold", "ir_blend", "output_level" })
        EXPECT_FLOAT_EQ(processor.apvts.getParameter(id)->getNormalisableRange().skew, 1.0f) << id;
}

TEST_F(ParameterSet, DefaultTextsAreJucesOwn)
{
    struct Case
    {
        const char* id;
        const char* text;
    };

    // The number of decimals follows the step: 0.1 and 0.5 show one, 0.05 shows two, so 4.2 reads
    // "4.20".
    for (const auto& c : { Case { "input_gain", "0.0 dB" }, Case { "post_hpf", "80.0 Hz" },
                           Case { "clean_volume", "4.20" }, Case { "os_factor", "4x" },
                           Case { "cab_bypass", "Off" }, Case { "ir_b_stock", "1x12 Open Alnico" } })
    {
        auto* parameter = processor.apvts.getParameter(c.id);
        ASSERT_NE(parameter, nullptr) << c.id;
        juce::String text = parameter->getCurrentValueAsText();
        // The value's text comes without its unit, so the label is added here, and only where
        // there is one, to avoid a trailing space.
        if (parameter->getLabel().isNotEmpty())
            text << " " << parameter->getLabel();
        EXPECT_EQ(text, c.text) << c.id;
    }
}

// The audio thread's view of a raw value: a missing pointer or a non-finite value keeps
// the stage's setting, a choice is truncated and kept in its list, a toggle is on at 0.5.
TEST(ParameterReads, ConvertRawValuesSafely)
{
    using namespace amp_ui::params;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct ChoiceCase
    {
        float raw;
        std::optional<int> index;
    };

    // 1.99 gives 1, so nothing is rounded up, and 7 and -3 land on the ends of the list.
    // Infinities are refused rather than clamped: converting a non-finite float to int is
    // undefined in C++.
    for (const auto& c : { ChoiceCase { 1.99f, 1 }, ChoiceCase { 0.0f, 0 }, ChoiceCase { 2.0f, 2 },
                           ChoiceCase { 2.7f, 2 }, ChoiceCase { 7.0f, 2 }, ChoiceCase { -0.5f, 0 },
                           ChoiceCase { -3.0f, 0 }, ChoiceCase { nan, std::nullopt },
                           ChoiceCase { inf, std::nullopt }, ChoiceCase { -inf, std::nullopt } })
    {
        std::atomic<float> raw { c.raw };
        // 3 is the number of choices, so the highest index is 2. Comparing optionals keeps "no
        // value" distinct from index 0.
        EXPECT_EQ(readChoice(&raw, 3), c.index) << c.raw;
    }

    struct ToggleCase
    {
        float raw;
        std::optional<bool> on;
    };

    // 0.49 and 0.5 pin the threshold from both sides. NaN must give no value: a bare comparison
    // with 0.5 would be false and switch the toggle off.
    for (const auto& c : { ToggleCase { 0.0f, false }, ToggleCase { 0.49f, false }, ToggleCase { 0.5f, true },
                           ToggleCase { 1.0f, true }, ToggleCase { nan, std::nullopt } })
    {
        std::atomic<float> raw { c.raw };
        EXPECT_EQ(readToggle(&raw), c.on) << c.raw;
    }

    struct FloatCase
    {
        float raw;
        std::optional<float> value;
    };

    // Finite values outside the range move to its nearest end, 30 to 24, but infinity gives no
    // value instead of 24.
    for (const auto& c : { FloatCase { 30.0f, 24.0f }, FloatCase { -30.0f, -24.0f }, FloatCase { 3.5f, 3.5f },
                           FloatCase { nan, std::nullopt }, FloatCase { inf, std::nullopt } })
    {
        std::atomic<float> raw { c.raw };
        EXPECT_EQ(readClamped(&raw, -24.0f, 24.0f), c.value) << c.raw;
    }

    // With no atomic to load from, the readers must return before dereferencing.
    EXPECT_EQ(read(nullptr), std::nullopt);
    EXPECT_EQ(readChoice(nullptr, 3), std::nullopt);
}
} // namespace
