/*
 * Turns an ID=VALUE setting into a parameter change and builds the table that shows what can be
 * set. A setting is split at its first equals sign, its ID is looked up among the processor's
 * ranged parameters, and the value text is read according to the parameter's type: toggle, choice
 * or number. Values stay in the parameter's own units until the last step, which normalises them
 * for the processor. Errors and notes come back as text, and a setting that fails leaves the
 * parameters untouched.
 */
#include "ParameterSetting.h"

#include "plugin/state/SavedState.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

namespace amp_render
{
namespace
{
// Compares the ID exactly, case included, and passes over parameters that are not ranged, since
// those have no range to convert a value with. The pointer still belongs to the processor; null
// means no match.
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

/** Shortest text that reads back as the same float. */
std::string formatNumber(float value)
{
    return juce::String(value).toStdString();
}

std::string itemList(const juce::StringArray& items)
{
    return items.joinIntoString(", ").toStdString();
}

// Leaves ok at its default of false, so a caller has to test ok before using value.
ParameterValue failure(std::string message)
{
    ParameterValue result;
    result.error = std::move(message);
    return result;
}

// A non-empty note still means success: the value was accepted, but not as it was typed.
ParameterValue success(float value, std::string note = {})
{
    ParameterValue result;
    result.ok = true;
    result.value = value;
    result.note = std::move(note);
    return result;
}

ParameterValue readToggle(const juce::String& text)
{
    static const std::array<const char*, 3> onWords { "on", "1", "true" };
    static const std::array<const char*, 3> offWords { "off", "0", "false" };

    for (const auto* word : onWords)
        if (text.equalsIgnoreCase(word))
            return success(1.0f);
    for (const auto* word : offWords)
        if (text.equalsIgnoreCase(word))
            return success(0.0f);

    return failure("'" + text.toStdString() + "' is not on, off, 1 or 0");
}

// Signs and decimal points are not digits, so "-1" and "1.5" do not count as whole numbers, and
// neither does empty text.
bool isWholeNumber(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789");
}

// Returns the item's index as a float, which is a choice parameter's own unit. Text made of digits
// is tried as an index only, and anything else as item text only.
ParameterValue readChoice(const juce::AudioParameterChoice& choice, const juce::String& text)
{
    const int count = choice.choices.size();

    if (isWholeNumber(text))
    {
        // Nine digits always fit an int. Longer text is given the value count, which fails the
        // range test below instead of overflowing.
        const int index = text.length() <= 9 ? text.getIntValue() : count;
        if (index < count)
            return success(static_cast<float>(index));
    }
    else
    {
        for (int i = 0; i < count; ++i)
            if (choice.choices[i].equalsIgnoreCase(text))
                return success(static_cast<float>(i));
    }

    return failure("'" + text.toStdString() + "' is not one of " + itemList(choice.choices)
                   + " (or an index 0 to " + std::to_string(count - 1) + ")");
}

ParameterValue readNumber(const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    // The unit may follow the number, as the parameter list shows it.
    auto number = text;
    const auto unit = parameter.getLabel().trim();
    // With the unit "Hz", "120Hz" becomes "120"; with "dB", "-6 dB" becomes "-6" once the space
    // left behind is trimmed. Text without the unit passes unchanged.
    if (unit.isNotEmpty() && number.endsWithIgnoreCase(unit))
        number = number.dropLastCharacters(unit.length()).trim();

    double value = 0.0;
    if (!amp_ui::SavedState::parseFiniteNumber(number, value))
        return failure("'" + text.toStdString() + "' is not a number");

    const auto& range = parameter.getNormalisableRange();
    // With a range of 0 to 10, the text "12" gives 10 and a note, while "7" comes through equal to
    // itself and gets no note.
    const double clamped
        = std::clamp(value, static_cast<double>(range.start), static_cast<double>(range.end));
    if (clamped == value)
        return success(static_cast<float>(value));

    return success(static_cast<float>(clamped),
                   "'" + text.toStdString() + "' is outside " + formatNumber(range.start) + " to "
                       + formatNumber(range.end) + "; using " + formatNumber(static_cast<float>(clamped)));
}

// Choices are listed with the indices that readChoice accepts, for example "0=Low, 1=High". The
// range shown for a number is the one readNumber clamps to.
std::string describeRange(const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        std::string items;
        for (int i = 0; i < choice->choices.size(); ++i)
            items += (i == 0 ? "" : ", ") + std::to_string(i) + "=" + choice->choices[i].toStdString();
        return items;
    }

    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return "off, on";

    const auto& range = parameter.getNormalisableRange();
    return formatNumber(range.start) + " to " + formatNumber(range.end) + " (step "
        + formatNumber(range.interval) + ")";
}

// The default is stored normalised from 0 to 1, so it is converted to the parameter's own units
// first; for a choice that gives the item's index.
std::string describeDefault(const juce::RangedAudioParameter& parameter)
{
    const float value = parameter.convertFrom0to1(parameter.getDefaultValue());

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
        return choice->choices[juce::roundToInt(value)].toStdString();

    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return value >= 0.5f ? "on" : "off";

    return formatNumber(value);
}
} // namespace

// Toggles and choices are ranged parameters too, so they are tested before the number case, which
// would otherwise accept them as plain numbers.
ParameterValue readParameterValue(const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return readToggle(trimmed);

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
        return readChoice(*choice, trimmed);

    return readNumber(parameter, trimmed);
}

std::string applySetting(juce::AudioProcessor& processor, const std::string& setting, std::string& note)
{
    note.clear();

    // Only the first equals sign splits the text, so a later one belongs to the value. A setting
    // that starts with the sign has no ID and is refused here.
    const auto equals = setting.find('=');
    if (equals == std::string::npos || equals == 0)
        return "--set " + setting + ": expected ID=VALUE";

    const auto id = juce::String(setting.substr(0, equals)).trim();
    auto* parameter = findParameter(processor, id);
    if (parameter == nullptr)
        return "--set " + setting + ": unknown parameter ID '" + id.toStdString()
            + "' (--list-params lists them)";

    // The value is read in full before the parameter is touched, so an error returns with nothing
    // changed.
    const auto value = readParameterValue(*parameter, juce::String(setting.substr(equals + 1)));
    if (!value.ok)
        return "--set " + setting + ": " + value.error;

    if (!value.note.empty())
        note = "--set " + setting + ": " + value.note;

    // The host call takes a normalised value: on a linear range of 0 to 20, a value of 5 is passed
    // as 0.25.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value.value));
    return {};
}

std::string describeParameters(const juce::AudioProcessor& processor)
{
    struct Row
    {
        std::array<std::string, 5> cells;
    };

    // The headings are an ordinary first row, so they count towards the column widths and are
    // padded like the rest.
    std::vector<Row> rows { Row { { "ID", "name", "range or items", "default", "unit" } } };
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            rows.push_back(Row { { ranged->getParameterID().toStdString(), ranged->getName(64).toStdString(),
                                   describeRange(*ranged), describeDefault(*ranged),
                                   ranged->getLabel().toStdString() } });

    std::array<size_t, 5> widths {};
    for (const auto& row : rows)
        for (size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], row.cells[c].size());

    std::ostringstream table;
    for (const auto& row : rows)
    {
        std::string line;
        for (size_t c = 0; c < widths.size(); ++c)
        {
            line += row.cells[c];
            // Each column is as wide as its longest cell plus two spaces. With a width of 8, the
            // cell "ID" is followed by 8 - 2 + 2 = 8 spaces, and the next column starts at offset
            // 10.
            if (c + 1 < widths.size())
                line += std::string(widths[c] - row.cells[c].size() + 2, ' ');
        }
        // A parameter without a unit would otherwise end its line with the padding of the column
        // before.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        table << line << '\n';
    }
    return table.str();
}
} // namespace amp_render
