#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The text of a knob's value box in the parameter's unit, and the value of what is typed
    into it. Hosts keep the parameter's own text (the number, with the unit as its label). */
namespace amp_ui::ValueText
{
/** A value in its unit: frequencies in Hz below 1 kHz ("80 Hz", "80.5 Hz"), in kHz with
    one decimal above ("12.0 kHz"); levels in dB with the decimals given ("0.0 dB",
    "-12.5 dB"); any other unit after the number. Never "-0". */
juce::String format(double value, const juce::String& unit, int decimals);

/** Typed text as a value in the unit, with or without the unit and in any case: for Hz,
    "12 kHz", "12k", "12000 Hz" and "12000" are all 12000; for dB, "-3 dB" and "-3" are -3.
    Nothing for text that is not a number, or a number in another unit. */
std::optional<double> parse(const juce::String& text, const juce::String& unit);

/** The decimals a step needs (0.1 and 0.5 one, 0.01 two, 1 none), at most three. */
int decimalsFor(double step);
} // namespace amp_ui::ValueText
