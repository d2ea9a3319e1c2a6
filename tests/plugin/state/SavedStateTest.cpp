#include "plugin/state/SavedState.h"
#include "plugin/CleanAmpProcessor.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/FuzzCorpus.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/StateBlobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace
{
using vandrel::test::setParameter;

using Values = std::map<juce::String, float>;

Values valuesOf(const CleanAmpProcessor& processor)
{
    Values values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getValue());
    return values;
}

juce::MemoryBlock saveState(CleanAmpProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

/** Wraps raw text bytes the way the processor stores its XML. */
juce::MemoryBlock blobFromBytes(const std::string& bytes)
{
    return vandrel::test::stateBlob(bytes);
}

juce::MemoryBlock blobFromText(const juce::String& text)
{
    return blobFromBytes(text.toStdString());
}

/** The text with the root tag's first letter replaced by a UTF-8 lead byte that nothing
    follows up. */
std::string withLoneLeadByte(std::string text)
{
    text[text.find("BRINDLE_STATE")] = static_cast<char>(0xE2);
    return text;
}

juce::String textOf(const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8,
                                  static_cast<int>(blob.getSize()) - 9);
}

/** A state with every parameter off its default. */
void moveEveryParameter(CleanAmpProcessor& processor)
{
    const std::pair<const char*, float> moves[] = {
        { "clean_volume", 7.35f },   { "clean_treble", 1.2f },     { "clean_bass", 9.0f },
        { "clean_reverb", 6.5f },    { "clean_trem_speed", 0.8f }, { "clean_trem_intensity", 3.3f },
        { "input_gain", -6.4f },     { "gate_threshold", -55.5f }, { "os_factor", 2.0f },
        { "os_mode", 1.0f },         { "cab_bypass", 1.0f },       { "ir_blend", 0.625f },
        { "ir_phase_invert", 1.0f }, { "ir_a_stock", 2.0f },       { "ir_b_stock", 0.0f },
        { "post_hpf", 120.5f },      { "post_lpf", 5430.0f },      { "output_level", 3.7f },
    };

    for (const auto& [id, value] : moves)
        setParameter(processor.apvts, id, value);
}

TEST(SavedState, FreshStateHasRootBothPathsAndNineteenParams)
{
    CleanAmpProcessor processor;
    const auto blob = saveState(processor);

    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*>(blob.getData());
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    const auto xml = juce::parseXML(textOf(blob));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("BRINDLE_STATE"));
    EXPECT_TRUE(textOf(blob).startsWith("<?xml"));
    EXPECT_FALSE(textOf(blob).containsChar('\n'));

    int params = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE(child->hasTagName("PARAM"));
        EXPECT_TRUE(child->hasAttribute("id"));
        EXPECT_TRUE(child->hasAttribute("value"));
        ++params;
    }
    EXPECT_EQ(params, 19); // the amp's six, the twelve common ones and the bypass
}

TEST(SavedState, RoundTripRestoresEveryValue)
{
    CleanAmpProcessor source;
    moveEveryParameter(source);
    const auto moved = valuesOf(source);

    CleanAmpProcessor fresh;
    EXPECT_NE(valuesOf(fresh), moved);

    const auto blob = saveState(source);
    fresh.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(valuesOf(fresh), moved);

    // And a fresh processor's state restores the defaults over a moved one.
    CleanAmpProcessor defaults;
    const auto defaultBlob = saveState(defaults);
    source.setStateInformation(defaultBlob.getData(), static_cast<int>(defaultBlob.getSize()));
    EXPECT_EQ(valuesOf(source), valuesOf(defaults));
}

TEST(SavedState, MissingOrNonNumericValuesTakeTheDefault)
{
    CleanAmpProcessor source;
    const auto text = textOf(saveState(source));

    struct Case
    {
        const char* what;
        juce::String from;
        juce::String to;
        const char* id;
        float expected;
    };

    const Case cases[] = {
        { "missing child", R"(<PARAM id="post_lpf" value="12000"/>)", "", "post_lpf", 12000.0f },
        { "nan float", R"(id="input_gain" value="0")", R"(id="input_gain" value="nan")", "input_gain", 0.0f },
        { "nan choice", R"(id="os_factor" value="1")", R"(id="os_factor" value="nan")", "os_factor", 1.0f },
        { "inf toggle", R"(id="cab_bypass" value="0")", R"(id="cab_bypass" value="inf")", "cab_bypass",
          0.0f },
        { "text", R"(id="post_hpf" value="80")", R"(id="post_hpf" value="loud")", "post_hpf", 80.0f },
        { "no value", R"(id="output_level" value="0")", R"(id="output_level")", "output_level", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(text.contains(c.from));

        CleanAmpProcessor target;
        moveEveryParameter(target);
        const auto blob = blobFromText(text.replace(c.from, c.to));
        target.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

        EXPECT_FLOAT_EQ(valuesOf(target)[c.id], c.expected);
        // The rest of the blob applied too.
        EXPECT_FLOAT_EQ(valuesOf(target)["clean_volume"], 4.2f);

        const auto saved = textOf(saveState(target));
        EXPECT_FALSE(saved.containsIgnoreCase("nan"));
        EXPECT_FALSE(saved.containsIgnoreCase("inf\""));
    }
}

// A host can hand a parameter a normalised NaN (JUCE's ranges let it through); saving must
// not write it (JUCE's number formatting of a NaN is undefined), so it is saved, and comes
// back, as the parameter's default.
TEST(SavedState, NonFiniteLiveValuesAreSavedAsTheirDefault)
{
    CleanAmpProcessor source;
    moveEveryParameter(source);
    for (const auto* id : { "output_level", "clean_bass", "ir_blend" })
        source.apvts.getParameter(id)->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(std::isnan(source.apvts.getRawParameterValue("output_level")->load()));

    const auto blob = saveState(source);
    const auto text = textOf(blob);
    EXPECT_FALSE(text.containsIgnoreCase("nan")) << text;

    CleanAmpProcessor target;
    moveEveryParameter(target);
    ASSERT_TRUE(target.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    auto values = valuesOf(target);
    EXPECT_FLOAT_EQ(values["output_level"], 0.0f);
    EXPECT_FLOAT_EQ(values["clean_bass"], 5.0f);
    EXPECT_FLOAT_EQ(values["ir_blend"], 0.0f);
    EXPECT_FLOAT_EQ(values["post_lpf"], 5430.0f); // the finite values are kept
}

TEST(SavedState, RefusedBlobsChangeNothing)
{
    CleanAmpProcessor reference;
    const auto good = saveState(reference);
    const auto goodText = textOf(good);

    auto withLength = [&good](juce::int32 length)
    {
        juce::MemoryBlock blob(good);
        auto* bytes = static_cast<char*>(blob.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<char>((static_cast<juce::uint32>(length) >> (8 * i)) & 0xff);
        return blob;
    };

    juce::MemoryBlock otherMagic(good);
    static_cast<char*>(otherMagic.getData())[0] = 'X';

    juce::MemoryBlock truncated(good.getData(), good.getSize() / 2);

    juce::String deep;
    for (int i = 0; i < 100000; ++i)
        deep << "<x>";

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock(good.getData(), 8) },
        { "other magic", otherMagic },
        { "zero length", withLength(0) },
        { "negative length", withLength(-5) },
        { "cut off (length beyond the data)", truncated },
        { "not XML", blobFromText("this is not xml at all") },
        { "other root", blobFromText(goodText.replace("BRINDLE_STATE", "OTHER_STATE")) },
        { "invalid UTF-8", blobFromBytes(withLoneLeadByte(goodText.toStdString())) },
        // JUCE's parser never returns from this one; the host would freeze loading it.
        { "instruction before text",
          blobFromText(goodText.replace("<PARAM id=\"clean_bass\"", "<?x?>b<PARAM id=\"clean_bass\"")) },
        // JUCE's parser recurses once per level and would overflow the stack.
        { "nested 100000 deep",
          blobFromText(goodText.replace("<PARAM id=\"clean_bass\"", deep + "<PARAM id=\"clean_bass\"")) },
    };

    for (const auto& [what, blob] : cases)
    {
        SCOPED_TRACE(what);
        CleanAmpProcessor target;
        moveEveryParameter(target);
        const auto before = valuesOf(target);

        EXPECT_FALSE(target.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
        EXPECT_EQ(valuesOf(target), before);
    }

    // A length field larger than the data is cut to the data: a complete text still loads.
    CleanAmpProcessor target;
    moveEveryParameter(target);
    const auto oversized = withLength(1 << 30);
    EXPECT_TRUE(target.restoreState(oversized.getData(), static_cast<int>(oversized.getSize())));
    EXPECT_EQ(valuesOf(target), valuesOf(reference));
}

/** The text, as a state, is refused, and a processor restoring it keeps its values. */
void expectRefusedAndNothingChanged(const char* what, const std::string& text)
{
    SCOPED_TRACE(what);
    CleanAmpProcessor target;
    moveEveryParameter(target);
    const auto before = valuesOf(target);
    const auto blob = blobFromBytes(text);
    EXPECT_FALSE(target.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_EQ(valuesOf(target), before);
}

// JUCE's own check passes overlong forms, and its conversion then writes past the string:
// every one of these is refused whole, and every well-formed character is kept.
TEST(SavedState, TextMustBeStrictUtf8)
{
    CleanAmpProcessor reference;
    const auto goodText = textOf(saveState(reference)).toStdString();
    const auto withPath = [&goodText](const std::string& bytes)
    {
        auto text = goodText;
        const std::string empty = "irAPath=\"\"";
        text.replace(text.find(empty), empty.size(), "irAPath=\"/cabs/" + bytes + ".wav\"");
        return text;
    };

    std::string sixteenPairs;
    for (int i = 0; i < 16; ++i)
        sixteenPairs += "\xC1\xBF";

    const std::pair<const char*, std::string> refused[] = {
        { "sixteen overlong C1 BF", withPath(sixteenPairs) },
        { "overlong three bytes", withPath("\xE0\x96\x9B") },
        { "overlong four bytes", withPath("\xF0\x80\x80\x81") },
        { "overlong slash", withPath("\xC0\xAF") },
        { "a surrogate", withPath("\xED\xA0\x80") },
        { "beyond U+10FFFF", withPath("\xF4\x90\x80\x80") },
        { "a lone continuation byte", withPath("\x80") },
        { "cut off", withPath("\xE2\x82") },
    };
    for (const auto& [what, text] : refused)
        expectRefusedAndNothingChanged(what, text);

    // The 41-byte blob that overflowed: nothing but the sixteen pairs.
    const auto bare = blobFromBytes(sixteenPairs);
    ASSERT_EQ(bare.getSize(), 41u);
    EXPECT_EQ(amp_ui::SavedState::readXml(bare.getData(), static_cast<int>(bare.getSize())), nullptr);

    // Two, three and four-byte characters in their shortest forms come back as they were.
    const auto blob = blobFromBytes(withPath("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"));
    const auto xml = amp_ui::SavedState::readXml(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("irAPath"),
              juce::String::fromUTF8("/cabs/Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E.wav"));
}

// A state beyond the limits is refused before it is parsed (reading 100 000 attributes took
// 23 s); one at the limits restores.
TEST(SavedState, StatesBeyondTheLimitsAreRefusedBeforeParsing)
{
    namespace State = amp_ui::SavedState;
    CleanAmpProcessor reference;
    const auto goodText = textOf(saveState(reference)).toStdString();
    const auto withBeforeFirstParam = [&goodText](const std::string& insert)
    {
        auto text = goodText;
        text.insert(text.find("<PARAM"), insert);
        return text;
    };
    const auto repeat = [](const std::string& piece, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const auto attributes = [](int first, int count)
    {
        std::string text;
        for (int i = first; i < first + count; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        return text;
    };

    // The saved state's own elements and attributes count too (each element opens with "<"
    // and a name, each attribute has one "=", the declaration's two included).
    int ownElements = 0;
    for (size_t at = goodText.find('<'); at != std::string::npos; at = goodText.find('<', at + 1))
        ownElements += goodText[at + 1] != '/' && goodText[at + 1] != '?' ? 1 : 0;
    const auto ownAttributes = static_cast<int>(std::count(goodText.begin(), goodText.end(), '='));
    const std::pair<const char*, std::string> refused[] = {
        { "100 000 attributes on one element", withBeforeFirstParam("<X" + attributes(0, 100000) + "/>") },
        { "one element too many",
          withBeforeFirstParam(repeat("<X/>", State::kMaxElements - ownElements + 1)) },
        { "one attribute too many",
          withBeforeFirstParam("<X" + attributes(0, State::kMaxAttributes - ownAttributes + 1) + "/>") },
        { "text too long",
          withBeforeFirstParam("<X a=\"" + std::string(static_cast<size_t>(State::kMaxTextBytes), 'x')
                               + "\"/>") },
        { "nested one level too deep",
          withBeforeFirstParam(repeat("<X>", State::kMaxNesting) + repeat("</X>", State::kMaxNesting)) },
    };
    for (const auto& [what, text] : refused)
        expectRefusedAndNothingChanged(what, text);

    // At the limits: the unknown elements are kept and the parameters apply.
    const int spareElements = State::kMaxElements - ownElements - 1;
    const auto atTheLimits
        = withBeforeFirstParam("<X" + attributes(0, State::kMaxAttributes - ownAttributes - spareElements)
                               + ">" + repeat("<Y b=\"2\"/>", spareElements) + "</X>");
    const auto blob = blobFromBytes(atTheLimits);
    CleanAmpProcessor target;
    moveEveryParameter(target);
    EXPECT_TRUE(target.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_EQ(valuesOf(target), valuesOf(reference));
}

/** A processor whose sound comes from every corner of the state: moved parameters, both
    cabinet slots on files, side B playing a user preset's sound, side A kept changed. */
struct EveryCornerState
{
    EveryCornerState()
    {
        const auto cabA = writeCabinet("A cab \xC3\xA9.wav"), cabB = writeCabinet("B cab.wav");
        auto& presets = processor.getPresets();
        presets.setUserFolder(folder.file("Presets"));
        moveEveryParameter(processor);
        processor.getIRLoader().loadFile(amp_dsp::DualIRLoader::Slot::A, cabA);
        EXPECT_TRUE(presets.saveAs("Mine", false).ok());
        setParameter(processor.apvts, "clean_bass", 1.5f);
        presets.copyToOtherSide();
        presets.switchSide();
        processor.getIRLoader().loadFile(amp_dsp::DualIRLoader::Slot::B, cabB);
        setParameter(processor.apvts, "output_level", -7.25f);
        processor.setCurrentProgram(3);
    }

    juce::File writeCabinet(const char* name) const
    {
        std::vector<float> h(64, 0.0f);
        h[0] = 0.5f;
        return folder.write(juce::String::fromUTF8(name), vandrel::test::makeWav({}, { h }));
    }

    vandrel::test::TemporaryFolder folder;
    CleanAmpProcessor processor;
};

// A state restored and saved again is the same bytes, so that a host comparing chunks sees
// no change; what a hand or another program wrote differently is saved as this build
// writes it, once.
TEST(SavedState, RestoringAndSavingAgainGivesTheSameBytes)
{
    EveryCornerState corners;
    CleanAmpProcessor fresh;
    CleanAmpProcessor moved;
    moveEveryParameter(moved);

    const std::pair<const char*, juce::MemoryBlock> written[] = {
        { "fresh", saveState(fresh) },
        { "moved", saveState(moved) },
        { "every corner", saveState(corners.processor) },
    };
    for (const auto& [what, blob] : written)
    {
        SCOPED_TRACE(what);
        CleanAmpProcessor target;
        ASSERT_TRUE(target.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
        const auto again = saveState(target);
        EXPECT_EQ(textOf(again), textOf(blob));
        EXPECT_TRUE(again == blob);
    }
    EXPECT_TRUE(textOf(written[2].second).contains("SIDE_B")) << "the pair is in the state";

    // Written otherwise: attributes in another order, numbers in other forms, a value
    // missing or unreadable. Saved as what plays, in this build's form, and stable from then.
    const auto freshText = textOf(written[0].second).toStdString();
    auto other = freshText;
    const auto swap = [&other](const std::string& from, const std::string& to)
    {
        const auto at = other.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        other.replace(at, from.size(), to);
    };
    swap("abActive=\"A\" program=\"0\"", "program=\"0\" abActive=\"A\"");
    swap("<PARAM id=\"clean_reverb\" value=\"2.5\"/>", "<PARAM value=\"2.50000\" id=\"clean_reverb\"/>");
    swap("<PARAM id=\"clean_bass\" value=\"5\"/>", "<PARAM id=\"clean_bass\" value=\"5.0\"/>");
    swap("<PARAM id=\"post_hpf\" value=\"80\"/>", "<PARAM id=\"post_hpf\"/>");
    swap("<PARAM id=\"post_lpf\" value=\"12000\"/>", "<PARAM id=\"post_lpf\" value=\"loud\"/>");
    swap("<PARAM id=\"clean_treble\" value=\"5.8\"/>",
         "<PARAM id=\"clean_treble\" value=\"7.199999809265137\"/>");

    CleanAmpProcessor target;
    const auto otherBlob = blobFromBytes(other);
    ASSERT_TRUE(target.restoreState(otherBlob.getData(), static_cast<int>(otherBlob.getSize())));
    const auto saved = saveState(target);
    auto expected = freshText;
    expected.replace(expected.find("value=\"5.8\""), 11, "value=\"7.2000003\"");
    EXPECT_EQ(textOf(saved).toStdString(), expected);

    CleanAmpProcessor again;
    ASSERT_TRUE(again.restoreState(saved.getData(), static_cast<int>(saved.getSize())));
    EXPECT_TRUE(saveState(again) == saved);
}

// Every blob the fuzzer kept (tests/fuzz/corpus/state) restores without crashing or
// hanging, and leaves every parameter finite and in range.
TEST(SavedState, FuzzCorpusRestoresSafely)
{
    const auto corpus = vandrel::test::readFuzzCorpus("state");
    ASSERT_FALSE(corpus.empty());

    for (const auto& input : corpus)
    {
        SCOPED_TRACE(input.name);
        CleanAmpProcessor processor;
        processor.setStateInformation(input.bytes.getData(), static_cast<int>(input.bytes.getSize()));
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const float value = ranged->convertFrom0to1(ranged->getValue());
            EXPECT_TRUE(std::isfinite(value)) << ranged->getParameterID();
            EXPECT_GE(value, ranged->getNormalisableRange().start) << ranged->getParameterID();
            EXPECT_LE(value, ranged->getNormalisableRange().end) << ranged->getParameterID();
        }
    }
}

TEST(SavedState, StrictNumberParsing)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };

    for (const auto& c : { Case { "12000.0", true, 12000.0 }, Case { " -6.5 ", true, -6.5 },
                           Case { "1e3", true, 1000.0 }, Case { ".5", true, 0.5 }, Case { "+2", true, 2.0 },
                           Case { "", false, 0 }, Case { "abc", false, 0 }, Case { "1x", false, 0 },
                           Case { "nan", false, 0 }, Case { "-inf", false, 0 }, Case { "1e999", false, 0 },
                           Case { ".", false, 0 }, Case { "1e", false, 0 }, Case { "--1", false, 0 } })
    {
        double value = -1.0;
        EXPECT_EQ(amp_ui::SavedState::parseFiniteNumber(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

// Damaged blobs from the field: random bytes, bit flips and cuts of a real state. Each one
// either applies completely or changes nothing. Two processors with different starting
// values tell which: after an applied blob they agree, after a refused one each keeps its
// own values.
TEST(SavedState, DamagedBlobsApplyFullyOrNotAtAll)
{
    CleanAmpProcessor source;
    moveEveryParameter(source);
    const auto good = saveState(source);

    juce::Random random(20261230);
    int applied = 0;
    int refused = 0;

    for (int round = 0; round < 400; ++round)
    {
        juce::MemoryBlock blob(good);
        auto* bytes = static_cast<juce::uint8*>(blob.getData());

        switch (round % 4)
        {
        case 0: // a few bit flips anywhere
            for (int k = 0; k < 1 + random.nextInt(4); ++k)
                bytes[random.nextInt(static_cast<int>(blob.getSize()))]
                    ^= static_cast<juce::uint8>(1 << random.nextInt(8));
            break;
        case 1: // flips inside the text only, keeping the header
            for (int k = 0; k < 1 + random.nextInt(8); ++k)
                bytes[8 + random.nextInt(static_cast<int>(blob.getSize()) - 8)]
                    = static_cast<juce::uint8>(random.nextInt(256));
            break;
        case 2: // cut anywhere
            blob.setSize(static_cast<size_t>(random.nextInt(static_cast<int>(blob.getSize()) + 1)));
            break;
        default: // random bytes behind a valid header
        {
            juce::MemoryBlock noise(static_cast<size_t>(9 + random.nextInt(300)));
            auto* n = static_cast<juce::uint8*>(noise.getData());
            for (size_t i = 0; i < noise.getSize(); ++i)
                n[i] = static_cast<juce::uint8>(random.nextInt(256));
            std::memcpy(n, bytes, 8);
            blob = noise;
            break;
        }
        }

        CleanAmpProcessor first;
        CleanAmpProcessor second;
        setParameter(first.apvts, "clean_volume", 1.0f);
        setParameter(second.apvts, "clean_volume", 9.0f);
        setParameter(first.apvts, "post_lpf", 4000.0f);
        setParameter(second.apvts, "post_lpf", 16000.0f);
        const auto firstBefore = valuesOf(first);
        const auto secondBefore = valuesOf(second);

        first.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        second.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

        const auto firstAfter = valuesOf(first);
        const auto secondAfter = valuesOf(second);

        if (firstAfter == secondAfter)
            ++applied;
        else
        {
            ++refused;
            EXPECT_EQ(firstAfter, firstBefore) << "round " << round;
            EXPECT_EQ(secondAfter, secondBefore) << "round " << round;
        }

        for (const auto& [id, value] : firstAfter)
            EXPECT_TRUE(std::isfinite(value)) << id << " round " << round;
    }

    // Both outcomes happen, so the test does exercise each.
    EXPECT_GT(applied, 20);
    EXPECT_GT(refused, 20);
}
} // namespace
