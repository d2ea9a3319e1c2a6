/*
 * Converts between a parameter tree and a Sound. Reading goes through the processor's parameters
 * rather than the tree's children, so unknown ids in the tree are dropped and each value passes
 * through heldValue. Writing goes through the sound's values and touches no other child.
 */
#include "plugin/state/Sound.h"

#include "plugin/parameters/ParameterIDs.h"

#include <cmath>

namespace amp_ui
{
namespace
{
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };
} // namespace

bool isInstanceParameter(const juce::String& parameterID)
{
    return parameterID == ParameterIDs::osFactor || parameterID == ParameterIDs::osMode
        || parameterID == ParameterIDs::bypass;
}

// On a 0 to 10 range with step 0.5, 4.3 gives 4.5 and 12 gives 10. Sounds compare their floats
// exactly, so a last-bit difference here would make equal settings unequal.
float heldValue(const juce::RangedAudioParameter& parameter, float value)
{
    // The parameter keeps the snapped value; its raw value is read back from the
    // normalised form of that, which can differ from it in the last bit.
    const float kept = parameter.convertFrom0to1(parameter.convertTo0to1(value));
    return parameter.convertFrom0to1(parameter.convertTo0to1(kept));
}

Sound soundFromTree(const juce::ValueTree& parameters, const SavedState::CabinetPaths& paths,
                    const juce::AudioProcessor& processor)
{
    Sound sound;
    sound.paths = paths;
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || isInstanceParameter(ranged->getParameterID()))
            continue;

        // getDefaultValue is normalised (0 to 1), hence the conversion to the parameter's units.
        float value = ranged->convertFrom0to1(ranged->getDefaultValue());
        const auto child = parameters.getChildWithProperty(kIdProperty, ranged->getParameterID());
        double saved = 0.0;
        if (child.isValid() && SavedState::readFiniteNumber(child.getProperty(kValueProperty), saved))
            value = static_cast<float>(saved);

        sound.values[ranged->getParameterID()] = heldValue(*ranged, value);
    }
    return sound;
}

void writeSoundIntoTree(const Sound& sound, juce::ValueTree& parameters)
{
    // Nothing is filtered here: instance parameters stay untouched only because soundFromTree
    // never puts them in values.
    for (const auto& [id, value] : sound.values)
    {
        auto child = parameters.getChildWithProperty(kIdProperty, id);
        if (!child.isValid())
        {
            child = juce::ValueTree("PARAM");
            child.setProperty(kIdProperty, id, nullptr);
            parameters.appendChild(child, nullptr);
        }
        // A ValueTree is a handle to shared data, so this also reaches a child already appended.
        child.setProperty(kValueProperty, value, nullptr);
    }
}
} // namespace amp_ui
