/*
 * Turns parameter values into text with a unit and typed text back into values. format() and
 * parse() both treat "Hz" specially, one writing kHz from 1000 up and the other accepting it, so a
 * change to one usually needs the other. decimalsFor() works out a number of decimals from a step.
 */
#include "ui/ValueText.h"

#include "plugin/state/SavedState.h"

#include <algorithm>
#include <cmath>

namespace amp_ui::ValueText
{
namespace
{
constexpr int kMaxDecimals = 3;
constexpr double kKilo = 1000.0;

/** The number with its decimals, without a minus before a zero. */
juce::String number(double value, int decimals)
{
    // The rounded text decides: -0.04 at one decimal reads back as zero and gives "0.0", while
    // -0.06 stays "-0.1".
    const auto text = juce::String(value, decimals);
    return juce::String(text.getDoubleValue() == 0.0 ? 0.0 : value, decimals);
}

/** The text's number when the whole of it, trimmed, is one. */
std::optional<double> numberIn(const juce::String& text)
{
    double value = 0.0;
    if (!SavedState::parseFiniteNumber(text.trim(), value))
        return std::nullopt;
    return value;
}
} // namespace

int decimalsFor(double step)
{
    int decimals = 0;
    // Multiplies by ten until the step is whole within a small tolerance: 0.25, 2.5, 25 gives 2. A
    // zero or negative step gives 0.
    for (double scaled = step; decimals < kMaxDecimals && step > 0.0; scaled *= 10.0, ++decimals)
        if (std::abs(scaled - std::round(scaled)) < 1.0e-6 * std::max(1.0, scaled))
            break;
    return decimals;
}

juce::String format(double value, const juce::String& unit, int decimals)
{
    if (unit == "Hz")
    {
        if (std::abs(value) >= kKilo)
            return number(value / kKilo, 1) + " kHz";
        const bool whole = std::abs(value - std::round(value)) < 1.0e-6;
        // A fraction is shown with at least one decimal, even when none are asked for: 80.5 gives
        // "80.5 Hz".
        return number(value, whole ? 0 : std::max(1, decimals)) + " Hz";
    }
    const auto text = number(value, decimals);
    return unit.isEmpty() ? text : text + " " + unit;
}

std::optional<double> parse(const juce::String& text, const juce::String& unit)
{
    // A typographic minus reads as a minus.
    const auto typed = text.trim().replace(juce::String::charToString(0x2212), "-");
    if (unit.isNotEmpty())
    {
        struct Suffix
        {
            const char* text;
            double factor;
        };
        const bool hertz = unit == "Hz";
        // A factor of 0 turns the kilo forms off for other units.
        const Suffix suffixes[] = { { "kHz", hertz ? kKilo : 0.0 }, { "k", hertz ? kKilo : 0.0 } };
        for (const auto& suffix : suffixes)
            if (suffix.factor != 0.0 && typed.endsWithIgnoreCase(suffix.text))
                if (const auto value = numberIn(typed.dropLastCharacters(juce::String(suffix.text).length())))
                    return *value * suffix.factor;
        // Reached by "-3 dB", which leaves "-3 " for numberIn() to trim.
        if (typed.endsWithIgnoreCase(unit))
            return numberIn(typed.dropLastCharacters(unit.length()));
    }
    return numberIn(typed);
}
} // namespace amp_ui::ValueText
