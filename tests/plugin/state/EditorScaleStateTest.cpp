#include "plugin/CleanAmpProcessor.h"
#include "plugin/state/EditorScale.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock stateOf(CleanAmpProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

/** A fresh processor's state with the root's scale attribute as the text says, or without
    it for nothing. */
juce::MemoryBlock stateWithScale(const char* text)
{
    CleanAmpProcessor source;
    const auto blob = stateOf(source);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasAttribute("editorScale"));
    xml->removeAttribute("editorScale");
    if (text != nullptr)
        xml->setAttribute("editorScale", text);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

TEST(EditorScaleState, SavedWithTheStateAndRestoredClampedOrAsTheDefault)
{
    // Any scale within the limits comes back exactly, and saves again as the same bytes.
    for (const float scale : { 0.75f, 1.0f, 1.337f, 2.0f })
    {
        SCOPED_TRACE(scale);
        CleanAmpProcessor source;
        source.setEditorScale(scale);
        const auto blob = stateOf(source);
        CleanAmpProcessor restored;
        ASSERT_TRUE(restored.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
        EXPECT_EQ(restored.getEditorScale(), scale);
        EXPECT_TRUE(stateOf(restored) == blob);
    }

    const struct
    {
        const char* text; // nullptr: a state from before the scale
        float expected;
    } cases[] = {
        { nullptr, 1.0f }, { "1.5", 1.5f },   { "1.25", 1.25f }, { "0.5", 0.75f },
        { "3", 2.0f },     { "-1", 0.75f },   { "", 1.0f },      { "abc", 1.0f },
        { "nan", 1.0f },   { "1e999", 1.0f }, { "150 %", 1.0f }, { "1.5x", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(none)");
        CleanAmpProcessor restored;
        restored.setEditorScale(1.75f);
        const auto state = stateWithScale(c.text);
        ASSERT_TRUE(restored.restoreState(state.getData(), static_cast<int>(state.getSize())));
        EXPECT_EQ(restored.getEditorScale(), c.expected);
    }

    // A refused state leaves the scale alone.
    CleanAmpProcessor processor;
    processor.setEditorScale(1.5f);
    const char notAState[] = "not a state";
    processor.setStateInformation(notAState, sizeof notAState);
    EXPECT_EQ(processor.getEditorScale(), 1.5f);
    processor.setEditorScale(9.0f);
    EXPECT_EQ(processor.getEditorScale(), amp_ui::EditorScale::kMaximum);
}
} // namespace
