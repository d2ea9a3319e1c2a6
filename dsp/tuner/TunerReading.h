#pragma once

#include "dsp/tuner/NoteNaming.h"

namespace amp_dsp::tuner
{
/** What a tuner shows: the note nearest to the pitch it hears, how far off, and whether the
    reading is fresh or held from a note that has just died away. */
struct TunerReading
{
    enum class State
    {
        none, // no note: silence, noise, or a note gone for longer than the hold time
        live, // heard in the latest samples
        held, // the last live reading, kept for a while after its note stopped
    };

    State state = State::none;
    double hz = 0.0;
    NearestNote note; // against the reference pitch of the reading

    bool hasNote() const noexcept { return state != State::none; }
};
} // namespace amp_dsp::tuner
