/*
 * Checks how the text of a setting becomes a parameter value. readParameterValue turns text into a
 * value, a note or an error, applySetting takes a whole ID=VALUE and puts it into a processor, and
 * describeParameters prints the list of parameters. The tests run against a real
 * CleanAmpProcessor, so the IDs, ranges, choices and defaults in the tables are the plugin's own
 * and have to change along with it.
 */
#include "ParameterSetting.h"

#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = amp_ui::ParameterIDs;

// One text and its expected reading. Rows with ok false fill the last two fields with placeholders
// that the test does not look at.
struct ValueCase
{
    const char* id;
    const char* text;
    bool ok;
    float value; // when ok
    bool clamped; // when ok
};

TEST(RenderParameters, ReadsValuesInEachParametersOwnUnits)
{
    // A number out of range is clamped, so "15" gives 10 with a note, but "1e400" and a wrong unit
    // such as "6 Hz" are refused. Choices are not clamped: index 3 is an error. A bare number is
    // an index, so "2" means 8x while "2X" is index 0. Text ignores case but must be complete,
    // which is why "linear" fails.
    const std::vector<ValueCase> cases {
        // Numbers, with or without the unit.
        { ids::cleanVolume, "6", true, 6.0f, false },
        { ids::cleanVolume, " 7.25 ", true, 7.25f, false },
        { ids::outputLevel, "-6 dB", true, -6.0f, false },
        { ids::outputLevel, "-6db", true, -6.0f, false },
        { ids::postHpf, "120Hz", true, 120.0f, false },
        { ids::postLpf, "9000 hz", true, 9000.0f, false },
        // Out of range: clamped, with a note.
        { ids::cleanVolume, "15", true, 10.0f, true },
        { ids::outputLevel, "-30 dB", true, -24.0f, true },
        { ids::postHpf, "10", true, 40.0f, true },
        // Not numbers.
        { ids::cleanVolume, "abc", false, 0.0f, false },
        { ids::cleanVolume, "", false, 0.0f, false },
        { ids::cleanVolume, "nan", false, 0.0f, false },
        { ids::cleanVolume, "1e400", false, 0.0f, false },
        { ids::cleanVolume, "6x", false, 0.0f, false },
        { ids::cleanVolume, "6 Hz", false, 0.0f, false },
        // Choices, by index or text.
        { ids::osFactor, "0", true, 0.0f, false },
        { ids::osFactor, "2", true, 2.0f, false },
        { ids::osFactor, "8x", true, 2.0f, false },
        { ids::osFactor, "2X", true, 0.0f, false },
        { ids::osMode, "linear phase", true, 1.0f, false },
        { ids::osMode, "IIR (Min-Phase)", true, 0.0f, false },
        { ids::irAStock, "4x12 Closed Heavy", true, 2.0f, false },
        { ids::osFactor, "3", false, 0.0f, false },
        { ids::osFactor, "-1", false, 0.0f, false },
        { ids::osFactor, "16x", false, 0.0f, false },
        { ids::osMode, "linear", false, 0.0f, false },
        { ids::osFactor, "", false, 0.0f, false },
        // Toggles.
        { ids::cabBypass, "on", true, 1.0f, false },
        { ids::cabBypass, "OFF", true, 0.0f, false },
        { ids::cabBypass, "1", true, 1.0f, false },
        { ids::cabBypass, "0", true, 0.0f, false },
        { ids::irPhaseInvert, "true", true, 1.0f, false },
        { ids::cabBypass, "yes", false, 0.0f, false },
        { ids::cabBypass, "2", false, 0.0f, false },
    };

    // One processor serves all the rows: a reading returns its value without setting the
    // parameter, so the order of the rows does not matter.
    CleanAmpProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + "=" + c.text);
        const auto* parameter = processor.apvts.getParameter(c.id);
        ASSERT_NE(parameter, nullptr);

        const auto result = amp_render::readParameterValue(*parameter, c.text);
        EXPECT_EQ(result.ok, c.ok) << result.error;
        if (c.ok)
        {
            EXPECT_FLOAT_EQ(result.value, c.value);
            // Works both ways: a clamped value must carry a note, and a value in range must not.
            EXPECT_EQ(!result.note.empty(), c.clamped) << result.note;
        }
        else
        {
            EXPECT_FALSE(result.error.empty());
        }
    }
}

TEST(RenderParameters, ApplySettingReachesTheProcessorAsAHostWould)
{
    CleanAmpProcessor processor;
    std::string note;

    // An empty string means success; otherwise the returned text is the error.
    EXPECT_EQ(amp_render::applySetting(processor, "clean_volume=6.5", note), "");
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(ids::cleanVolume)->load(), 6.5f);
    EXPECT_EQ(amp_render::applySetting(processor, "os_factor=8x", note), "");
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(ids::osFactor)->load(), 2.0f);
    // Spaces around the ID and the value are dropped, and the unit is read as in the table above.
    EXPECT_EQ(amp_render::applySetting(processor, " post_hpf = 120 Hz", note), "");
    EXPECT_NEAR(processor.apvts.getRawParameterValue(ids::postHpf)->load(), 120.0f, 0.01f);

    // Covers an unknown ID, a missing equals sign, a missing ID, an empty value and an unknown
    // choice, whose message lists the valid ones.
    const std::vector<std::pair<const char*, const char*>> refused {
        { "volume=6", "unknown parameter ID 'volume'" },
        { "clean_volume", "expected ID=VALUE" },
        { "=6", "expected ID=VALUE" },
        { "clean_volume=", "not a number" },
        { "os_mode=fast", "is not one of IIR (Min-Phase), Linear Phase" },
    };
    for (const auto& [setting, expected] : refused)
    {
        const auto error = amp_render::applySetting(processor, setting, note);
        EXPECT_NE(error.find(expected), std::string::npos) << setting << ": " << error;
    }
    // A refused setting leaves the value alone.
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(ids::cleanVolume)->load(), 6.5f);
}

TEST(RenderParameters, ListShowsEveryParameterWithItsDefault)
{
    const CleanAmpProcessor processor;
    const auto lines = juce::StringArray::fromLines(amp_render::describeParameters(processor).c_str());

    // Just these six defaults are compared; for the other parameters the test asks for a row and
    // no more.
    const std::vector<std::pair<const char*, const char*>> defaults {
        { ids::cleanVolume, "4.2" },           { ids::osFactor, "4x" },   { ids::cabBypass, "off" },
        { ids::irBStock, "1x12 Open Alnico" }, { ids::postLpf, "12000" }, { ids::gateThreshold, "-80" },
    };

    int parameterRows = 0;
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        // The space after the ID keeps an ID that begins another one from matching the longer
        // one's row.
        const auto row = std::find_if(lines.begin(), lines.end(),
                                      [&](const juce::String& line) { return line.startsWith(id + " "); });
        // Stops the test before the row is dereferenced below.
        ASSERT_NE(row, lines.end()) << id;
        ++parameterRows;

        for (const auto& [defaultId, text] : defaults)
        {
            if (id == defaultId)
            {
                EXPECT_TRUE(row->contains(text)) << *row;
            }
        }
    }
    // A parameter added to or removed from the plugin changes this count, which must then be
    // updated here.
    EXPECT_EQ(parameterRows, 19);
    EXPECT_TRUE(lines[0].startsWith("ID"));
}
} // namespace
