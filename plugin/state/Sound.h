#pragma once

#include "plugin/state/SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace amp_ui
{
/** One complete setting of the amplifier, as a preset or a side of the A/B pair holds it:
    the value of every parameter in its own units, and the files of the cabinet slots (empty
    for a stock cabinet). The oversampling choices are not part of it: they say how finely
    this instance computes, not how it sounds, so loading a sound leaves them (and the
    latency the host compensates) as they are. Nor is the bypass: a footswitch, not a
    setting, which a preset, the A/B pair or an undo step never moves. */
struct Sound
{
    std::map<juce::String, float> values;
    SavedState::CabinetPaths paths;

    bool operator==(const Sound& other) const { return values == other.values && paths == other.paths; }
    bool operator!=(const Sound& other) const { return !(*this == other); }
};

/** True for the parameters a sound does not carry: the oversampling factor and filter, and
    the bypass. */
bool isInstanceParameter(const juce::String& parameterID);

/** The sound that a parameter tree (with "PARAM" children, as a saved state has them)
    describes: each of the processor's parameters takes its child's value, snapped and
    clamped as the parameter would hold it, or its default where the tree has none. */
Sound soundFromTree(const juce::ValueTree& parameters, const SavedState::CabinetPaths& paths,
                    const juce::AudioProcessor& processor);

/** Writes the sound's values into the "PARAM" children of a parameter tree, leaving the
    instance parameters and anything else in it as they are. */
void writeSoundIntoTree(const Sound& sound, juce::ValueTree& parameters);

/** The raw value a parameter reads when set to value (in its own units): snapped to its
    step and clamped to its range. */
float heldValue(const juce::RangedAudioParameter& parameter, float value);
} // namespace amp_ui
