/*
 * Builds the JUCE parameter that a ParameterSpec describes: choices and toggles return from the
 * switch, while a float falls through to get its range, skew and unit label.
 */
#include "plugin/ParameterSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace amp_ui
{
namespace
{
constexpr int kParameterVersion = 1;
} // namespace

// Solves p^skew = 0.5, where p is the centre's share of the range, so that the centre sits at half
// travel. For 0 to 100 with centre 25, p is 0.25 and the skew 0.5. The centre must lie strictly
// between the limits, or a logarithm degenerates.
float skewForCentre(float minimum, float maximum, float centre)
{
    return std::log(0.5f) / std::log((centre - minimum) / (maximum - minimum));
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, kParameterVersion };

    switch (spec.kind)
    {
    case ParameterKind::Choice:
    {
        juce::StringArray items;
        for (int i = 0; i < spec.numItems; ++i)
            items.add(spec.items[i]);
        return std::make_unique<juce::AudioParameterChoice>(id, spec.name, items, spec.defaultIndex());
    }
    case ParameterKind::Toggle:
        return std::make_unique<juce::AudioParameterBool>(id, spec.name, spec.defaultValue >= 0.5f);
    case ParameterKind::Float:
        break;
    }

    // A centre of 0 means no skew, so the range stays linear.
    const float skew = spec.centre != 0.0f ? skewForCentre(spec.minimum, spec.maximum, spec.centre) : 1.0f;
    auto attributes = juce::AudioParameterFloatAttributes();
    if (*spec.unit != '\0')
        attributes = attributes.withLabel(spec.unit);

    return std::make_unique<juce::AudioParameterFloat>(
        id, spec.name, juce::NormalisableRange<float> { spec.minimum, spec.maximum, spec.step, skew },
        spec.defaultValue, attributes);
}
} // namespace amp_ui
