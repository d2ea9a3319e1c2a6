#include "plugin/state/SavedState.h"

#include "io/StrictUtf8.h"
#include "plugin/state/EditorScale.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace amp_ui::SavedState
{
juce::String shortestText(float value)
{
    std::array<char, 32> text {};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return juce::String(text.data(), static_cast<size_t>(result.ptr - text.data()));
}

namespace
{
const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };
const juce::Identifier kIrAPathProperty { kIrAPath };
const juce::Identifier kIrBPathProperty { kIrBPath };
const juce::Identifier kIrALevelProperty { kIrALevel };
const juce::Identifier kIrBLevelProperty { kIrBLevel };
const juce::Identifier kSideBType { "SIDE_B" };
const juce::Identifier kActiveSideProperty { "abActive" };
const juce::Identifier kProgramProperty { "program" };
const juce::Identifier kPresetKindProperty { "presetKind" };
const juce::Identifier kPresetNameProperty { "presetName" };
const juce::Identifier kPresetModifiedProperty { "presetModified" };
const juce::Identifier kTunerReferenceProperty { "tunerReferenceHz" };
const juce::Identifier kTunerMuteProperty { "tunerMute" };
const juce::Identifier kEditorScaleProperty { "editorScale" };

constexpr int kHeaderBytes = 8;

bool isParameterOf(const juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id)
                return true;
    return false;
}

/** Digits with an optional sign, point and exponent: the only text taken as a number. */
bool looksLikeDecimalNumber(juce::String::CharPointerType p)
{
    const auto digitsFrom = [&p]
    {
        int count = 0;
        while (p.isDigit())
        {
            ++p;
            ++count;
        }
        return count;
    };

    if (*p == '+' || *p == '-')
        ++p;

    int mantissaDigits = digitsFrom();
    if (*p == '.')
    {
        ++p;
        mantissaDigits += digitsFrom();
    }

    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (digitsFrom() == 0)
            return false;
    }

    return p.isEmpty();
}

/** JUCE's XML parser loops forever on a processing instruction followed by text inside an
    element ("<a><?x?>b</a>"). A saved state holds none except the leading declaration, and
    a literal "<?" cannot occur in its attribute values, so any other one is refused. */
bool hasProcessingInstructionAfterDeclaration(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;

    if (std::strncmp(p, "<?", 2) == 0)
    {
        const char* end = std::strstr(p + 2, "?>");
        if (end == nullptr)
            return true;
        p = end + 2;
    }

    return std::strstr(p, "<?") != nullptr;
}

/** What the text holds, counted from the characters alone before anything is parsed: the
    nesting depth of its elements, and upper bounds of its elements (each starts with "<"
    and a name) and attributes (each has one "="). A "<" or "=" inside a value or a comment
    can only add to the counts. */
struct Shape
{
    int deepest = 0;
    int elements = 0;
    int attributes = 0;
};

Shape shapeOf(const char* text)
{
    Shape shape;
    int depth = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p == '=')
        {
            ++shape.attributes;
            continue;
        }
        if (*p != '<')
            continue;

        if (p[1] == '/')
        {
            depth = std::max(0, depth - 1);
            continue;
        }
        if (p[1] == '?' || p[1] == '!')
            continue; // declarations and comments open no element

        ++shape.elements;
        const char* close = std::strchr(p, '>');
        if (close == nullptr)
            break; // unterminated: the parser refuses it by itself
        for (const char* q = p + 1; q < close; ++q)
            shape.attributes += *q == '=' ? 1 : 0;
        if (close[-1] != '/')
            shape.deepest = std::max(shape.deepest, ++depth);
        p = close;
    }
    return shape;
}

bool isWithinLimits(const Shape& shape)
{
    return shape.deepest <= kMaxNesting && shape.elements <= kMaxElements
        && shape.attributes <= kMaxAttributes;
}
} // namespace

std::unique_ptr<juce::XmlElement> readXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kHeaderBytes)
        return {};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kMagic)
        return {};

    const auto length = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};

    const auto textBytes = static_cast<size_t>(std::min(length, sizeInBytes - kHeaderBytes));

    // A private copy, zero-terminated, so that decoding can never run past the data. The
    // text ends at its first zero byte, as JUCE's reader takes it.
    juce::HeapBlock<char> text(textBytes + 4, true);
    std::memcpy(text.get(), bytes + kHeaderBytes, textBytes);
    const auto textLength = std::strlen(text.get());
    if (textLength > static_cast<size_t>(kMaxTextBytes))
        return {};

    const auto decoded = amp_io::utf8ToString(text.get(), textLength);
    if (!decoded.has_value() || hasProcessingInstructionAfterDeclaration(text.get())
        || !isWithinLimits(shapeOf(text.get())))
        return {};

    return juce::parseXML(*decoded);
}

bool parseFiniteNumber(const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (!looksLikeDecimalNumber(trimmed.getCharPointer()))
        return false;

    const double value = trimmed.getDoubleValue();
    if (!std::isfinite(value))
        return false;

    result = value;
    return true;
}

bool readFiniteNumber(const juce::var& stored, double& result)
{
    if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
    {
        const auto value = static_cast<double>(stored);
        if (!std::isfinite(value))
            return false;
        result = value;
        return true;
    }

    return parseFiniteNumber(stored.toString(), result);
}

void completeParameters(juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        const float defaultValue = ranged->convertFrom0to1(ranged->getDefaultValue());

        // JUCE applies every child that carries the id, whatever its type.
        bool found = false;
        for (auto child : tree)
        {
            if (child.getProperty(kIdProperty).toString() != id)
                continue;

            found = true;
            double value = 0.0;
            if (!readFiniteNumber(child.getProperty(kValueProperty), value))
                child.setProperty(kValueProperty, defaultValue, nullptr);
        }

        if (!found)
        {
            juce::ValueTree child(kParamType);
            child.setProperty(kIdProperty, id, nullptr);
            child.setProperty(kValueProperty, defaultValue, nullptr);
            tree.appendChild(child, nullptr);
        }
    }
}

namespace
{
/** The properties of from onto to: those named first in that order, then the others in
    theirs. */
void copyProperties(const juce::ValueTree& from, juce::ValueTree& to,
                    std::initializer_list<juce::Identifier> order)
{
    for (const auto& name : order)
        if (from.hasProperty(name))
            to.setProperty(name, from.getProperty(name), nullptr);
    for (int i = 0; i < from.getNumProperties(); ++i)
    {
        const auto name = from.getPropertyName(i);
        if (!to.hasProperty(name))
            to.setProperty(name, from.getProperty(name), nullptr);
    }
}

/** The tree as it is written, the same whatever order its attributes were set in: a state
    restored and saved again is the same bytes (hosts that compare chunks then see no
    change). The parameters' values take their shortest text; anything else is kept. */
juce::ValueTree canonical(const juce::ValueTree& tree, std::initializer_list<juce::Identifier> order,
                          const juce::AudioProcessor& processor)
{
    juce::ValueTree result(tree.getType());
    copyProperties(tree, result, order);

    for (const auto& child : tree)
    {
        if (child.hasType(kSideBType))
        {
            result.appendChild(
                canonical(child,
                          { kIrAPathProperty, kIrBPathProperty, kIrALevelProperty, kIrBLevelProperty,
                            kPresetKindProperty, kPresetNameProperty, kPresetModifiedProperty },
                          processor),
                nullptr);
            continue;
        }

        auto copy = child.createCopy();
        double value = 0.0;
        const auto id = child.getProperty(kIdProperty).toString();
        if (child.hasType(kParamType) && processor.getParameters().size() > 0 && isParameterOf(processor, id)
            && readFiniteNumber(child.getProperty(kValueProperty), value))
        {
            juce::ValueTree param(kParamType);
            copy.setProperty(kValueProperty, shortestText(static_cast<float>(value)), nullptr);
            copyProperties(copy, param, { kIdProperty, kValueProperty });
            copy = param;
        }
        result.appendChild(copy, nullptr);
    }
    return result;
}

void writePaths(juce::ValueTree& element, const CabinetPaths& paths)
{
    element.setProperty(kIrAPathProperty, paths.slotA, nullptr);
    element.setProperty(kIrBPathProperty, paths.slotB, nullptr);
    element.setProperty(kIrALevelProperty, paths.matchLevelA ? kLevelMatched : kLevelRecorded, nullptr);
    element.setProperty(kIrBLevelProperty, paths.matchLevelB ? kLevelMatched : kLevelRecorded, nullptr);
}

/** The paths and level settings of an element. A file without a setting plays as
    recorded, as it did when it was saved; a stock cabinet counts as matched. */
CabinetPaths readPaths(const juce::ValueTree& element)
{
    CabinetPaths paths;
    paths.slotA = element.getProperty(kIrAPathProperty).toString();
    paths.slotB = element.getProperty(kIrBPathProperty).toString();
    paths.matchLevelA
        = paths.slotA.isEmpty() || element.getProperty(kIrALevelProperty).toString() == kLevelMatched;
    paths.matchLevelB
        = paths.slotB.isEmpty() || element.getProperty(kIrBLevelProperty).toString() == kLevelMatched;
    return paths;
}
} // namespace

void write(juce::ValueTree parameters, const CabinetPaths& paths, const juce::AudioProcessor& processor,
           juce::MemoryBlock& destData)
{
    completeParameters(parameters, processor);
    writePaths(parameters, paths);

    const auto written = canonical(parameters,
                                   { kActiveSideProperty, kProgramProperty, kPresetKindProperty,
                                     kPresetNameProperty, kPresetModifiedProperty, kIrAPathProperty,
                                     kIrBPathProperty, kIrALevelProperty, kIrBLevelProperty },
                                   processor);
    if (const auto xml = written.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}

namespace
{
const char* kindName(PresetTag::Kind kind)
{
    switch (kind)
    {
    case PresetTag::Kind::factory:
        return "factory";
    case PresetTag::Kind::user:
        return "user";
    case PresetTag::Kind::none:
        break;
    }
    return "";
}

void writeTag(juce::ValueTree& element, const PresetTag& tag)
{
    if (tag.kind == PresetTag::Kind::none)
        return;
    element.setProperty(kPresetKindProperty, kindName(tag.kind), nullptr);
    element.setProperty(kPresetNameProperty, tag.name, nullptr);
    element.setProperty(kPresetModifiedProperty, tag.modified ? 1 : 0, nullptr);
}

/** Reads a tag and takes its attributes out of the element. */
PresetTag takeTag(juce::ValueTree& element)
{
    PresetTag tag;
    const auto kind = element.getProperty(kPresetKindProperty).toString();
    tag.name = element.getProperty(kPresetNameProperty).toString();
    if (tag.name.isNotEmpty())
        tag.kind = kind == "factory" ? PresetTag::Kind::factory
            : kind == "user"         ? PresetTag::Kind::user
                                     : PresetTag::Kind::none;
    tag.modified = element.getProperty(kPresetModifiedProperty).toString() == "1";
    if (tag.kind == PresetTag::Kind::none)
        tag.name.clear();

    for (const auto& id : { kPresetKindProperty, kPresetNameProperty, kPresetModifiedProperty })
        element.removeProperty(id, nullptr);
    return tag;
}
} // namespace

void write(juce::ValueTree parameters, const CabinetPaths& paths, const juce::AudioProcessor& processor,
           const Extras& extras, juce::MemoryBlock& destData)
{
    parameters.setProperty(kActiveSideProperty, extras.sideBActive ? "B" : "A", nullptr);
    parameters.setProperty(kProgramProperty, extras.program, nullptr);
    writeTag(parameters, extras.presetA);

    if (extras.sideB.has_value())
    {
        juce::ValueTree side(kSideBType);
        writePaths(side, extras.sideB->paths);
        writeTag(side, extras.sideB->preset);
        auto sideParameters = extras.sideB->parameters.createCopy();
        completeParameters(sideParameters, processor);
        for (const auto& child : sideParameters)
            side.appendChild(child.createCopy(), nullptr);
        parameters.appendChild(side, nullptr);
    }

    write(parameters, paths, processor, destData);
}

void writeTunerSettings(juce::ValueTree& root, const TunerSettings& settings)
{
    root.setProperty(kTunerReferenceProperty, amp_dsp::tuner::ReferencePitch::clamp(settings.referenceHz),
                     nullptr);
    root.setProperty(kTunerMuteProperty, settings.muteWhileTuning ? 1 : 0, nullptr);
}

void writeEditorScale(juce::ValueTree& root, float scale)
{
    root.setProperty(kEditorScaleProperty, EditorScale::toText(scale), nullptr);
}

namespace
{
/** Reads the editor's scale and takes its attribute off the root: the default when it is
    missing or not a number, within the limits otherwise. */
float takeEditorScale(juce::ValueTree& root)
{
    const auto scale = EditorScale::fromText(root.getProperty(kEditorScaleProperty).toString());
    root.removeProperty(kEditorScaleProperty, nullptr);
    return scale;
}

/** Reads the tuner's settings and takes their attributes off the root; what is missing or
    not understood keeps its default. */
TunerSettings takeTunerSettings(juce::ValueTree& root)
{
    TunerSettings settings;
    double hz = 0.0;
    if (readFiniteNumber(root.getProperty(kTunerReferenceProperty), hz))
        settings.referenceHz = amp_dsp::tuner::ReferencePitch::clamp(hz);

    const auto mute = root.getProperty(kTunerMuteProperty).toString();
    if (mute == "0" || mute == "1")
        settings.muteWhileTuning = mute == "1";

    root.removeProperty(kTunerReferenceProperty, nullptr);
    root.removeProperty(kTunerMuteProperty, nullptr);
    return settings;
}

/** The saved tree, or an invalid tree when the blob is not a state of ours. */
juce::ValueTree readTree(const void* data, int sizeInBytes)
{
    const auto xml = readXml(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(kStateType))
        return {};
    return juce::ValueTree::fromXml(*xml);
}
} // namespace

bool isState(const void* data, int sizeInBytes)
{
    return readTree(data, sizeInBytes).isValid();
}

std::optional<Restored> read(const void* data, int sizeInBytes, const juce::AudioProcessor& processor)
{
    auto tree = readTree(data, sizeInBytes);
    if (!tree.isValid())
        return std::nullopt;

    Restored restored;
    restored.paths = readPaths(tree);

    auto& extras = restored.extras;
    extras.sideBActive = tree.getProperty(kActiveSideProperty).toString() == "B";
    extras.program = static_cast<int>(tree.getProperty(kProgramProperty, 0));
    extras.presetA = takeTag(tree);
    restored.tuner = takeTunerSettings(tree);
    restored.editorScale = takeEditorScale(tree);
    tree.removeProperty(kActiveSideProperty, nullptr);
    tree.removeProperty(kProgramProperty, nullptr);

    // The first side B counts; any further copy is dropped with it.
    for (auto side = tree.getChildWithName(kSideBType); side.isValid();
         side = tree.getChildWithName(kSideBType))
    {
        tree.removeChild(side, nullptr);
        if (extras.sideB.has_value())
            continue;
        Side sideB;
        sideB.paths = readPaths(side);
        sideB.preset = takeTag(side);
        sideB.parameters = side;
        extras.sideB = sideB;
    }
    if (!extras.sideB.has_value())
        extras.sideBActive = false;

    completeParameters(tree, processor);
    restored.parameters = tree;
    return restored;
}
} // namespace amp_ui::SavedState
