#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace amp_ui::SavedState
{
/** Magic number of JUCE's binary XML wrapper (the bytes 56 43 32 21). */
inline constexpr juce::uint32 kMagic = 0x21324356;

/** Attributes of the state's root element holding the cabinet slots' file paths; empty for
    a stock cabinet. */
inline constexpr const char* kIrAPath = "irAPath";
inline constexpr const char* kIrBPath = "irBPath";

/** Reads a state blob written in JUCE's binary XML wrapper: magic, length, UTF-8 XML.

    Accepted only when the data is longer than 8 bytes, starts with the magic number and
    its length field (as a signed 32-bit number) is positive; the text is the smaller of
    that length and the bytes present. Unlike JUCE's own reader this never reads past the
    data (a trailing UTF-8 lead byte would make it) and refuses text that is not valid
    UTF-8, that nests elements more than 64 deep (JUCE's parser would overflow the stack
    on thousands), or that holds a processing instruction besides the leading declaration
    (JUCE's parser never returns from some of those). Returns nothing for anything else. */
std::unique_ptr<juce::XmlElement> readXml(const void* data, int sizeInBytes);

/** Makes a restored parameter tree complete and finite before it replaces the live one.

    JUCE keeps the live value of a parameter whose child is missing, and none of its
    range clamps stops a NaN. So every parameter without a child gets a "PARAM" child
    holding its default, and every "value" that is not a finite number gets the default
    too. Children with unknown ids are left as they are. */
void completeParameters(juce::ValueTree& tree, const juce::AudioProcessor& processor);

/** Parses a whole string as a finite number; false for anything else ("", "abc", "1x",
    "nan", "inf"). */
bool parseFiniteNumber(const juce::String& text, double& result);
} // namespace amp_ui::SavedState
