#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace amp_render
{
/** The result of reading one --set: the value to give the parameter in its own units, or
    an error; a note when the value was brought into range. */
struct ParameterValue
{
    bool ok = false;
    float value = 0.0f;
    std::string error;
    std::string note;
};

/** Reads text as a value of the parameter, in its own units:
    - a toggle takes on, off, 1, 0, true or false;
    - a choice takes its index (from 0) or its item text, case ignored;
    - a number takes a finite decimal, optionally followed by the parameter's unit
      ("-6 dB", "120Hz"); a value outside the range is clamped, with a note. */
ParameterValue readParameterValue(const juce::RangedAudioParameter& parameter, const juce::String& text);

/** Applies "ID=VALUE" to the processor's parameters as a host would (normalised, notifying
    listeners). Returns an empty string on success, else a one-line error; note receives a
    remark on a clamped value. */
std::string applySetting(juce::AudioProcessor& processor, const std::string& setting, std::string& note);

/** A table of the processor's parameters: ID, name, range or items, default, unit. */
std::string describeParameters(const juce::AudioProcessor& processor);
} // namespace amp_render
