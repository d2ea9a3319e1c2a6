/*
 * Builds a JUCE parameter from a definition, choosing the class by kind: choices and toggles
 * return from inside the switch, while a float goes on to get its skew and unit.
 */
#include "plugin/parameters/ParameterDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace amp_ui
{
namespace
{
constexpr int kParameterVersion = 1;
} // namespace

float skewForCentre(float minimum, float maximum, float centre)
{
    // JUCE raises the proportion of the range to the skew, so this solves proportion ^ skew = 0.5:
    // for 0 to 100 with centre 25, log 0.5 / log 0.25 = 0.5. The centre must lie strictly between
    // the ends, or the logarithm or the division breaks down.
    return std::log(0.5f) / std::log((centre - minimum) / (maximum - minimum));
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterDefinition& definition)
{
    const juce::ParameterID id { definition.id, kParameterVersion };

    switch (definition.kind)
    {
    case ParameterKind::Choice:
    {
        juce::StringArray items;
        for (int i = 0; i < definition.numItems; ++i)
            items.add(definition.items[i]);
        return std::make_unique<juce::AudioParameterChoice>(id, definition.name, items,
                                                            definition.defaultIndex());
    }
    case ParameterKind::Toggle:
        return std::make_unique<juce::AudioParameterBool>(id, definition.name,
                                                          definition.defaultValue >= 0.5f);
    case ParameterKind::Float:
        break;
    }

    // 0 marks a linear range, so a skewed one cannot be centred on 0.
    const float skew = definition.centre != 0.0f
        ? skewForCentre(definition.minimum, definition.maximum, definition.centre)
        : 1.0f;
    auto attributes = juce::AudioParameterFloatAttributes();
    // The unit is dereferenced, so a parameter without one needs an empty string, not null.
    if (*definition.unit != '\0')
        attributes = attributes.withLabel(definition.unit);

    return std::make_unique<juce::AudioParameterFloat>(
        id, definition.name,
        juce::NormalisableRange<float> { definition.minimum, definition.maximum, definition.step, skew },
        definition.defaultValue, attributes);
}
} // namespace amp_ui
