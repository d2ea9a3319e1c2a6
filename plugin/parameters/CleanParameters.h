#pragma once

#include "dsp/clean/CleanAmpEngine.h"
#include "dsp/clean/CleanVoicing.h"
#include "plugin/parameters/ParameterDefinition.h"
#include "plugin/parameters/ParameterIDs.h"

#include <array>

/** The clean amplifier's own six parameters, its front-panel knobs, in the order hosts list
    them (before the common ones). Their range and starting points are the voicing's knobs
    (CleanVoicing::Controls); entry i drives engine parameter i, on the engine's 0 to 1
    scale. */
namespace amp_ui::CleanParameters
{
namespace controls = amp_dsp::CleanVoicing::Controls;
using Engine = amp_dsp::CleanAmpEngine;

/** One knob: the engine parameter it drives, what hosts see of it, and which way the level
    goes as it is turned up (+1 louder, -1 quieter, 0 neither). */
struct AmpParameter
{
    Engine::Parameter engineIndex;
    ParameterDefinition definition;
    int levelDirection;
};

inline constexpr float kKnobStep = 0.05f;

/** Knob positions are sent to the engine multiplied by this. */
inline constexpr float kKnobToEngineScale = controls::knobToEngineScale;

constexpr AmpParameter knob(Engine::Parameter index, const char* id, const char* name, int levelDirection)
{
    return { index,
             { id, name, ParameterKind::Float, 0.0f, controls::knobMaximum, kKnobStep, 0.0f,
               controls::knobStart[static_cast<size_t>(index)], "" },
             levelDirection };
}

inline constexpr std::array<AmpParameter, Engine::numParameters> kAll { {
    knob(Engine::volume, ParameterIDs::cleanVolume, "Volume", 1),
    knob(Engine::treble, ParameterIDs::cleanTreble, "Treble", 1),
    knob(Engine::bass, ParameterIDs::cleanBass, "Bass", 1),
    // Either way: its return adds to played notes but cancels part of a held one, and the
    // sound already in the tank follows a new sound's drive (the engine), so it is not held.
    knob(Engine::reverb, ParameterIDs::cleanReverb, "Reverb", 0),
    knob(Engine::tremoloSpeed, ParameterIDs::cleanTremSpeed, "Trem Speed", 0),
    knob(Engine::tremoloIntensity, ParameterIDs::cleanTremIntensity, "Trem Intensity",
         -1), // it dips the level
} };

constexpr bool eachKnobDrivesItsOwnIndex()
{
    for (size_t i = 0; i < kAll.size(); ++i)
        if (static_cast<size_t>(kAll[i].engineIndex) != i)
            return false;
    return true;
}
static_assert(eachKnobDrivesItsOwnIndex(), "the knobs must be listed in the engine's parameter order");
static_assert(controls::knobStart.size() == kAll.size(), "one starting point per knob");
} // namespace amp_ui::CleanParameters
