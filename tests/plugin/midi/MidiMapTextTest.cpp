/*
 * Checks the text form of a MIDI map in both directions: a written map reads back equal, bytes
 * that are not text are refused, and inputs kept by the fuzzer bind only known controls. Reading
 * takes a predicate that says which names are controls. Here it asks a real processor, so the
 * names used below must be ones the amp has.
 */
#include "plugin/CleanAmpProcessor.h"
#include "plugin/midi/MidiMap.h"
#include "tests/support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using amp_ui::midi::MidiMap;
using amp_ui::midi::MidiMapText;

/** The controls of a clean amp, by name. */
struct Controls
{
    bool operator()(const juce::String& id) const { return processor->getMidi().isTarget(id); }
    // Copies of this predicate share one processor, so passing it by value builds no second amp.
    std::shared_ptr<const CleanAmpProcessor> processor = std::make_shared<const CleanAmpProcessor>();
};

TEST(MidiMapText, ReadsWhatItWritesAndTheLaterLineOfAControlCounts)
{
    const Controls isTarget;
    const MidiMap map { 9, { { 7, "clean_volume" }, { 64, "cab_bypass" }, { 80, "tuner" } } };
    juce::StringArray problems;
    EXPECT_TRUE(MidiMapText::read(MidiMapText::write(map), isTarget, problems) == map);
    EXPECT_TRUE(problems.isEmpty()) << problems.joinIntoString("\n");

    // Controller 20 is dropped because a later line gives post_hpf to 21, while 21 may drive two
    // controls at once. The mixed case, the comment, the CRLF ending and the blank line must raise
    // no problem.
    const auto read = MidiMapText::read("CC 20 post_hpf\n"
                                        "cc 21 post_hpf   # moved to the other pedal\r\n"
                                        "  \t\n"
                                        "cc 21 post_lpf\n"
                                        "Channel OMNI\n",
                                        isTarget, problems);
    EXPECT_TRUE(read == (MidiMap { amp_ui::midi::kAnyChannel, { { 21, "post_hpf" }, { 21, "post_lpf" } } }));
    EXPECT_TRUE(problems.isEmpty()) << problems.joinIntoString("\n");
}

TEST(MidiMapText, BytesThatAreNotTextAreNoMap)
{
    const Controls isTarget;
    juce::StringArray problems;
    // The size is passed explicitly, so the zero byte is part of the input and does not end it
    // after "cc 7".
    const char withZero[] = { 'c', 'c', ' ', '7', '\0', 'x' };
    const char notUtf8[] = { 'c', 'c', ' ', '7', ' ', '\xff', '\xfe' };
    EXPECT_FALSE(MidiMapText::readBytes(withZero, sizeof(withZero), isTarget, problems).has_value());
    EXPECT_FALSE(MidiMapText::readBytes(notUtf8, sizeof(notUtf8), isTarget, problems).has_value());
    // Blank lines are valid text, so only the size, one byte over the limit, can refuse this
    // input.
    const std::string tooLong(MidiMapText::kMaxBytes + 1, '\n');
    EXPECT_FALSE(MidiMapText::readBytes(tooLong.data(), tooLong.size(), isTarget, problems).has_value());
    // Empty input is a valid map, unlike the refused ones above.
    EXPECT_TRUE(MidiMapText::readBytes("", 0, isTarget, problems).has_value());
}

// What the fuzzer kept reads into a map of known controls and learnable controllers.
TEST(MidiMapText, TheFuzzCorpusReadsIntoMapsTheAmpTakes)
{
    const Controls isTarget;
    for (const auto& input : vandrel::test::readFuzzCorpus("midimap"))
    {
        SCOPED_TRACE(input.name);
        juce::StringArray problems;
        const auto map
            = MidiMapText::readBytes(input.bytes.getData(), input.bytes.getSize(), isTarget, problems);
        // Refusing an input is a valid result; only maps that were read have bindings to check.
        if (!map.has_value())
            continue;
        for (const auto& binding : map->bindings)
            EXPECT_TRUE(amp_ui::midi::isLearnableController(binding.controller) && isTarget(binding.target));
    }
}
} // namespace
