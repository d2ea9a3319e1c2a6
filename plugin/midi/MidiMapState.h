#pragma once

#include "plugin/midi/MidiMap.h"

#include <juce_data_structures/juce_data_structures.h>

/** The MIDI map inside a saved state: a child element of the root,

        <MIDI_MAP channel="omni"><CC controller="7" target="clean_volume"/>...</MIDI_MAP>

    which an older build keeps in its tree and ignores. Presets are written without it. */
namespace amp_ui::MidiMapState
{
inline constexpr const char* kElement = "MIDI_MAP";

/** The most bindings read from one state; a state written by the amp holds one per control. */
inline constexpr int kMaxBindings = 64;

/** Adds the map to a state's root; an empty map adds nothing, so that a state without MIDI
    reads as before. */
void write(juce::ValueTree& root, const midi::MidiMap& map);

/** Takes every MIDI_MAP child out of a restored root and returns the first one's map; none
    gives the empty map. A binding whose controller is not a learnable number, or that lacks
    its target, is dropped and the rest kept; a channel that is not understood reads as
    omni. Whether each target exists is for the map's user to check. */
midi::MidiMap take(juce::ValueTree& root);
} // namespace amp_ui::MidiMapState
