#pragma once

#include "dsp/tuner/NoteNaming.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** The processor's saved state: JUCE's binary XML wrapper around the parameter tree,
    whose root element "BRINDLE_STATE" also carries the file paths of the cabinet slots.
    Writing and reading it happen here alone. */
namespace amp_ui::SavedState
{
/** The root element's tag, which is also the parameter tree's type. */
inline constexpr const char* kStateType = "BRINDLE_STATE";

/** Magic number of JUCE's binary XML wrapper (the bytes 56 43 32 21). */
inline constexpr juce::uint32 kMagic = 0x21324356;

/** Attributes of the state's root element holding the cabinet slots' file paths; empty for
    a stock cabinet. */
inline constexpr const char* kIrAPath = "irAPath";
inline constexpr const char* kIrBPath = "irBPath";

/** Attributes beside the paths: how each slot's file is played, kLevelMatched (at the
    stock cabinets' loudness) or kLevelRecorded (as recorded). A state without them, from a
    build before the level match, plays its files as recorded. */
inline constexpr const char* kIrALevel = "irALevel";
inline constexpr const char* kIrBLevel = "irBLevel";
inline constexpr const char* kLevelMatched = "matched";
inline constexpr const char* kLevelRecorded = "recorded";

/** The files loaded into the cabinet slots (empty for a stock cabinet) and whether each
    plays with its level matched; a slot on a stock cabinet counts as matched. */
struct CabinetPaths
{
    juce::String slotA;
    juce::String slotB;
    bool matchLevelA = true;
    bool matchLevelB = true;

    bool operator==(const CabinetPaths& other) const
    {
        return slotA == other.slotA && slotB == other.slotB && matchLevelA == other.matchLevelA
            && matchLevelB == other.matchLevelB;
    }
    bool operator!=(const CabinetPaths& other) const { return !(*this == other); }
};

/** Where a side's sound came from, as the preset bar names it. */
struct PresetTag
{
    enum class Kind
    {
        none,
        factory,
        user,
    };
    Kind kind = Kind::none;
    juce::String name;
    bool modified = false; // changed since it was loaded
};

/** A side of the A/B pair that the root does not hold. */
struct Side
{
    juce::ValueTree parameters; // "PARAM" children, as the root holds them
    CabinetPaths paths;
    PresetTag preset;
};

/** What a state holds besides the live parameters. The root's "PARAM" children and paths
    are always side A, so that a reader that knows nothing of the pair (an older build)
    plays side A; side B is a child element "SIDE_B", which such a reader ignores since its
    own "PARAM" children are one level down. */
struct Extras
{
    bool sideBActive = false;
    std::optional<Side> sideB;
    PresetTag presetA;
    int program = 0; // the factory preset the host sees as current
};

/** The tuner's settings, which belong to the instance rather than to a sound: the state
    keeps them as attributes of its root, and presets do not carry them. */
struct TunerSettings
{
    double referenceHz = amp_dsp::tuner::ReferencePitch::kDefaultHz; // A4, 430 to 450
    bool muteWhileTuning = true;
};

/** Puts the tuner's settings on a state's root, for write. */
void writeTunerSettings(juce::ValueTree& root, const TunerSettings& settings);

/** Puts the editor's scale (clamped to EditorScale's limits) on a state's root, for write. */
void writeEditorScale(juce::ValueTree& root, float scale);

/** Writes the parameter tree (a copy), with the cabinet paths as root attributes, into
    destData (replacing its contents). A value that is not a finite number (a host can set a
    NaN) is written as the parameter's default, as a restore would take it anyway. The
    attributes go in one fixed order and each value as the shortest text of its float, so
    that a state this build wrote, restored and saved again, is the same bytes. Leaves
    destData untouched when the tree gives no XML. */
void write(juce::ValueTree parameters, const CabinetPaths& paths, const juce::AudioProcessor& processor,
           juce::MemoryBlock& destData);

/** The same, with the A/B pair and the preset tags. */
void write(juce::ValueTree parameters, const CabinetPaths& paths, const juce::AudioProcessor& processor,
           const Extras& extras, juce::MemoryBlock& destData);

/** A state read back: the parameter tree, complete and finite, and the saved paths; the
    extras are taken out of the tree (a state without them gives the defaults). */
struct Restored
{
    juce::ValueTree parameters;
    CabinetPaths paths;
    Extras extras;
    TunerSettings tuner; // the defaults for a state without them
    float editorScale = 1.0f; // 1 for a state without it
};

/** Reads a blob as a state of the processor: nothing when readXml refuses it or its root is
    not kStateType; else the tree with every one of the processor's parameters present and
    finite (completeParameters) and the paths saved with it (empty when absent). */
std::optional<Restored> read(const void* data, int sizeInBytes, const juce::AudioProcessor& processor);

/** True when read would accept the blob; needs no processor (the standalone application
    checks its settings before it creates one). */
bool isState(const void* data, int sizeInBytes);

/** The largest state taken. A saved state is a few kilobytes: about 40 elements, 80
    attributes and two levels. Beyond these a state is refused before it is parsed: JUCE's
    parser recurses once per level (thousands overflow the stack), and reading a tree takes
    time that grows with the square of its attributes (100 000 took 23 s). Within them a
    state restores in a few milliseconds. */
inline constexpr int kMaxTextBytes = 256 * 1024;
inline constexpr int kMaxElements = 1024;
inline constexpr int kMaxAttributes = 4096;
inline constexpr int kMaxNesting = 64;

/** Reads a state blob written in JUCE's binary XML wrapper: magic, length, UTF-8 XML.

    Accepted only when the data is longer than 8 bytes, starts with the magic number and
    its length field (as a signed 32-bit number) is positive; the text is the smaller of
    that length and the bytes present, up to its first zero byte. Unlike JUCE's own reader
    this never reads past the data (a trailing UTF-8 lead byte would make it) and refuses
    text that is not strict UTF-8 (JUCE's conversion of an overlong form writes past its
    buffer), that is beyond the limits above, or that holds a processing instruction
    besides the leading declaration (JUCE's parser never returns from some of those).
    Returns nothing for anything else. */
std::unique_ptr<juce::XmlElement> readXml(const void* data, int sizeInBytes);

/** Makes a restored parameter tree complete and finite before it replaces the live one.

    JUCE keeps the live value of a parameter whose child is missing, and none of its
    range clamps stops a NaN. So every parameter without a child gets a "PARAM" child
    holding its default, and every "value" that is missing or not a finite number gets the
    default too (which is what plays, and what the next save then holds). Children with
    unknown ids are left as they are. */
void completeParameters(juce::ValueTree& tree, const juce::AudioProcessor& processor);

/** The shortest text that reads back as the same float ("4.2", not 4.200000286102295, the
    double nearest the float): a value saved, restored and saved again keeps its text. */
juce::String shortestText(float value);

/** Parses a whole string as a finite number; false for anything else ("", "abc", "1x",
    "nan", "inf"). */
bool parseFiniteNumber(const juce::String& text, double& result);

/** A tree value as a finite number: one held as a number is checked as a number (turning a
    NaN into text is undefined in JUCE's formatting), text must pass parseFiniteNumber. */
bool readFiniteNumber(const juce::var& stored, double& result);
} // namespace amp_ui::SavedState
