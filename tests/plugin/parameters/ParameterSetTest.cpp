/*
 * Pins the plugin's parameters from three sides: what the host sees, how raw values are converted
 * for the audio thread, and what the README tells users. The fixture tests compare a fresh
 * processor with a table of expected parameters. The conversion tests feed hand-made atomics to
 * the read functions, with no processor involved. The README test parses the Markdown table and
 * compares it row by row with the code's definitions, so the order matters on both sides. The last
 * test renders the engine twice to show that its built-in start equals the knob defaults.
 */
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/CleanParameters.h"
#include "plugin/parameters/CommonParameters.h"
#include "plugin/parameters/ParameterReads.h"
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <cmath>
#include <limits>

namespace
{
using vandrel::test::ExpectedKind;
using vandrel::test::expectedParameters;

// GoogleTest builds a new fixture for each test, so every test starts from an untouched processor
// at its defaults.
class ParameterSet : public ::testing::Test
{
protected:
    CleanAmpProcessor processor;
};

TEST_F(ParameterSet, HostSeesNineteenParametersInTableOrder)
{
    const auto& parameters = processor.getParameters();
    const auto& expected = expectedParameters();
    // Stops the test on a mismatch, because the loop below indexes the processor's list by the
    // expected table's positions.
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);

        // The host's list holds base-class pointers; the ID and the range are only reachable
        // through the ranged type.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), juce::String(e.id));
        EXPECT_EQ(ranged->getName(100), juce::String(e.name));
        EXPECT_EQ(ranged->getLabel(), juce::String(e.unit));
        EXPECT_EQ(ranged->getVersionHint(), 1);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.minimum);
        EXPECT_FLOAT_EQ(range.end, e.maximum);
        // JUCE keeps the default normalised from 0 to 1, so it is converted back to the
        // parameter's own units before comparing.
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.defaultValue);

        switch (e.kind)
        {
        case ExpectedKind::Float:
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
            EXPECT_FLOAT_EQ(range.interval, e.step);
            EXPECT_FALSE(range.symmetricSkew);
            break;
        case ExpectedKind::Choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(choice, nullptr);
            // The count must match before the items are indexed, or a shorter list would be read
            // past its end.
            ASSERT_EQ(choice->choices.size(), static_cast<int>(e.items.size()));
            for (size_t k = 0; k < e.items.size(); ++k)
                EXPECT_EQ(choice->choices[static_cast<int>(k)], juce::String(e.items[k]));
            break;
        }
        case ExpectedKind::Toggle:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
            break;
        }

        // The live value of a fresh processor is the default, read through the raw pointer
        // the audio thread uses.
        EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(e.id.c_str())->load(), e.defaultValue);
    }
}

TEST_F(ParameterSet, SkewedFiltersPutTheirCentreAtMidTravel)
{
    struct Case
    {
        const char* id;
        float centre;
        float skew;
    };

    // Mid travel lands at start + (end - start) * 0.5^(1 / skew). A skew of 0.595922 puts it
    // 0.3125 of the way along the range, and 0.630930 puts it a third of the way. Changing either
    // end of a range therefore changes the skew needed to keep the same centre.
    for (const auto& c : { Case { "post_hpf", 90.0f, 0.595922f }, Case { "post_lpf", 8000.0f, 0.630930f } })
    {
        SCOPED_TRACE(c.id);
        auto* parameter = processor.apvts.getParameter(c.id);
        ASSERT_NE(parameter, nullptr);
        EXPECT_NEAR(parameter->getNormalisableRange().skew, c.skew, 1e-6f);
        // The tolerance grows with the centre: 0.009 Hz at 90 Hz and 0.8 Hz at 8000 Hz.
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

    for (const auto& c : { Case { "input_gain", "0.0 dB" }, Case { "post_hpf", "80.0 Hz" },
                           Case { "clean_volume", "4.20" }, Case { "os_factor", "4x" },
                           Case { "cab_bypass", "Off" }, Case { "ir_b_stock", "1x12 Open Alnico" } })
    {
        auto* parameter = processor.apvts.getParameter(c.id);
        ASSERT_NE(parameter, nullptr) << c.id;
        juce::String text = parameter->getCurrentValueAsText();
        // The value's text comes without its unit, so the label is added here. A parameter with no
        // label, such as clean_volume, must not gain a trailing space.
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

    // With three items the valid indices are 0 to 2. Truncation makes 1.99 into 1 rather than 2,
    // and -0.5 into 0; 7 and -3 are then held at the ends. An infinity gives no value instead of
    // being held at an end.
    for (const auto& c : { ChoiceCase { 1.99f, 1 }, ChoiceCase { 0.0f, 0 }, ChoiceCase { 2.0f, 2 },
                           ChoiceCase { 2.7f, 2 }, ChoiceCase { 7.0f, 2 }, ChoiceCase { -0.5f, 0 },
                           ChoiceCase { -3.0f, 0 }, ChoiceCase { nan, std::nullopt },
                           ChoiceCase { inf, std::nullopt }, ChoiceCase { -inf, std::nullopt } })
    {
        std::atomic<float> raw { c.raw };
        EXPECT_EQ(readChoice(&raw, 3), c.index) << c.raw;
    }

    struct ToggleCase
    {
        float raw;
        std::optional<bool> on;
    };

    // NaN must give no value: a plain comparison with 0.5 would be false and read as off.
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

    // A finite value out of range is held at the nearest limit, so 30 becomes 24, but infinity is
    // not treated as a very large value and gives nothing.
    for (const auto& c : { FloatCase { 30.0f, 24.0f }, FloatCase { -30.0f, -24.0f }, FloatCase { 3.5f, 3.5f },
                           FloatCase { nan, std::nullopt }, FloatCase { inf, std::nullopt } })
    {
        std::atomic<float> raw { c.raw };
        EXPECT_EQ(readClamped(&raw, -24.0f, 24.0f), c.value) << c.raw;
    }

    // A null pointer means there is no parameter to read, and gives an empty result like a
    // non-finite value does.
    EXPECT_EQ(read(nullptr), std::nullopt);
    EXPECT_EQ(readChoice(nullptr, 3), std::nullopt);

    // By the parameter's kind, as the per-block reads take them.
    namespace common = amp_ui::CommonParameters;
    struct KindCase
    {
        // A reference, so the definition must outlive the case; the ones used below are named
        // objects, not temporaries.
        const amp_ui::ParameterDefinition& definition;
        float raw;
        std::optional<float> value;
    };
    // The result is a float whatever the kind: a choice gives its index (2.7 becomes 2), a toggle
    // gives 0 or 1 (0.6 becomes 1), and a float is held within the definition's own range (250
    // becomes 200).
    for (const auto& c :
         { KindCase { common::osFactor, 2.7f, 2.0f }, KindCase { common::osMode, -1.0f, 0.0f },
           KindCase { common::cabBypass, 0.6f, 1.0f }, KindCase { common::cabBypass, 0.4f, 0.0f },
           KindCase { common::postHpf, 250.0f, 200.0f }, KindCase { common::irBlend, 1.5f, 1.0f },
           KindCase { common::postHpf, nan, std::nullopt } })
    {
        std::atomic<float> raw { c.raw };
        EXPECT_EQ(readAs(c.definition, &raw), c.value) << c.definition.id << " " << c.raw;
    }
    EXPECT_EQ(readAs(common::postHpf, nullptr), std::nullopt);
}

/** One row of the README's parameter table: ID, name, range, default, unit. */
struct ReadmeRow
{
    // Kept without the backticks that the README puts around it.
    std::string id;
    std::string name;
    std::string range;
    std::string defaultText;
    std::string unit;
};

// Strips spaces only, not tabs. For " a b " the first and last non-space positions are 1 and 3,
// which gives three characters, "a b". Text of nothing but spaces has no such positions and
// becomes empty.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Collects the table rows between the "Parameters" heading and the next heading of the same level,
// in file order. Without that heading the result is empty, which the caller's row count then
// reports.
std::vector<ReadmeRow> readmeParameterRows()
{
    const auto readme
        = juce::File(VANDREL_SOURCE_DIR).getChildFile("README.md").loadFileAsString().toStdString();
    const auto section = readme.find("\n## Parameters\n");
    // Searching from one past the match skips the newline that starts this heading; otherwise the
    // search would find the same heading again. If no heading follows, the section runs to the end
    // of the file.
    const auto end = readme.find("\n## ", section + 1);
    if (section == std::string::npos)
        return {};

    std::vector<ReadmeRow> rows;
    std::istringstream lines(readme.substr(section, end - section));
    for (std::string line; std::getline(lines, line);)
    {
        // Parameter rows open with an ID in backticks, which leaves out the table's header, its
        // separator line and the prose.
        if (line.rfind("| `", 0) != 0)
            continue;

        std::vector<std::string> cells;
        // Dropping the leading bar keeps an empty cell from coming first and shifting the columns
        // by one.
        std::istringstream cellStream(line.substr(1));
        for (std::string cell; std::getline(cellStream, cell, '|');)
            cells.push_back(trimmed(cell));
        // Five cells are indexed below. A shorter row is left out and shows up as a wrong row
        // count in the test.
        if (cells.size() < 5)
            continue;

        // Cuts the backtick from both ends: `post_hpf` has ten characters with them, and eight are
        // kept from position 1.
        rows.push_back({ cells[0].substr(1, cells[0].size() - 2), cells[1], cells[2], cells[3], cells[4] });
    }
    return rows;
}

// Range limits are compared as text, so the README must spell them the way juce::String prints a
// float.
std::string numberText(float value)
{
    return juce::String(value).toStdString();
}

std::string itemsText(const amp_ui::ParameterDefinition& spec)
{
    std::string text;
    for (int i = 0; i < spec.numItems; ++i)
        text += (i == 0 ? "" : ", ") + std::string(spec.items[i]);
    return text;
}

// The README's table is what users read to set parameters from the renderer's command line
// and to automate them; it must say what the code's tables say.
TEST(ParameterTable, ReadmeTableMatchesTheCode)
{
    // Rows and definitions are paired by position, so this order is the one the README must
    // follow: the clean amp's own parameters, the common ones, then bypass.
    std::vector<const amp_ui::ParameterDefinition*> specs;
    for (const auto& parameter : amp_ui::CleanParameters::kAll)
        specs.push_back(&parameter.definition);
    for (const auto* spec : amp_ui::CommonParameters::kAll)
        specs.push_back(spec);
    specs.push_back(&amp_ui::CommonParameters::bypass);

    const auto rows = readmeParameterRows();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(rows.size(), specs.size());

    // The first pattern removes any bracketed note together with the spaces before it; the second
    // picks out the number from a mid-travel note. "A to B (90 at mid travel)" yields the range "A
    // to B" and the centre 90.
    const std::regex note(R"( *\(([^)]*)\))");
    const std::regex centreNote(R"(\((-?[0-9.]+) at mid travel\))");

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& spec = *specs[i];
        SCOPED_TRACE(row.id);

        EXPECT_EQ(row.id, spec.id);
        EXPECT_EQ(row.name, spec.name);
        EXPECT_EQ(row.unit, spec.unit);

        switch (spec.kind)
        {
        case amp_ui::ParameterKind::Float:
        {
            // Notes in brackets explain the range; a centre note must match the skew.
            EXPECT_EQ(std::regex_replace(row.range, note, ""),
                      numberText(spec.minimum) + " to " + numberText(spec.maximum));
            EXPECT_EQ(juce::String(row.defaultText).getFloatValue(), spec.defaultValue);
            std::smatch centre;
            // A centre of 0 in the definition means that none is set. The check works both ways: a
            // note must give the right number, and a missing note is accepted only when there is
            // no centre.
            if (std::regex_search(row.range, centre, centreNote))
                EXPECT_EQ(std::stof(centre[1].str()), spec.centre);
            else
                EXPECT_EQ(spec.centre, 0.0f) << "the README does not say where mid travel is";
            break;
        }
        case amp_ui::ParameterKind::Choice:
            EXPECT_EQ(row.range, itemsText(spec));
            EXPECT_EQ(row.defaultText, spec.items[spec.defaultIndex()]);
            break;
        case amp_ui::ParameterKind::Toggle:
            EXPECT_EQ(row.range, "off, on");
            // Uses the same 0.5 threshold as the audio thread's toggle reading.
            EXPECT_EQ(row.defaultText, spec.defaultValue >= 0.5f ? "on" : "off");
            break;
        }
    }
}

// The engine on its own starts where the processor starts it: the knobs' defaults on the
// engine's 0 to 1 scale, so that its tests and benchmarks run at the product's sound.
TEST(ParameterTable, EngineStartsAtTheKnobDefaults)
{
    constexpr double rate = 96000.0;
    constexpr int numSamples = 4096;

    // Each call builds its own engine, so no filter or tremolo state carries over from one render
    // to the other. The two renders differ only in whether the defaults are set explicitly.
    const auto render = [&](bool setDefaults)
    {
        amp_dsp::CleanAmpEngine engine;
        if (setDefaults)
            for (const auto& parameter : amp_ui::CleanParameters::kAll)
                engine.setParameter(parameter.engineIndex,
                                    parameter.definition.defaultValue
                                        * amp_ui::CleanParameters::kKnobToEngineScale);
        // Comes after the defaults are set, so both engines are prepared with their starting
        // controls already in place.
        engine.prepare({ rate, static_cast<juce::uint32>(numSamples), 1 });

        juce::AudioBuffer<float> buffer(1, numSamples);
        // At 96 kHz, 0.02 radians per sample is a tone of about 306 Hz, and 4096 samples hold
        // about 13 cycles of it.
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample(0, n, 0.3f * std::sin(0.02f * static_cast<float>(n)));
        // The block refers to the buffer's own memory, so processing it in place leaves the output
        // in the buffer that is returned.
        juce::dsp::AudioBlock<float> block(buffer);
        engine.process(block);
        return buffer;
    };

    // To the bit: the engine's starting controls are the knobs' defaults scaled as the
    // processor scales them.
    const auto fresh = render(false);
    const auto atDefaults = render(true);
    // Stops at the first sample that differs, so that one mismatch does not become thousands of
    // failure messages.
    for (int n = 0; n < numSamples; ++n)
        ASSERT_EQ(fresh.getSample(0, n), atDefaults.getSample(0, n)) << "sample " << n;
}
} // namespace
