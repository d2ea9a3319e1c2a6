#pragma once

#include "dsp/tuner/TunerReading.h"

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>

namespace amp_render
{
/** One line of the report: "<time>  <note><octave>  <cents> cents  <Hz> Hz", the time in
    seconds with two decimals, the cents signed with one, the Hz with two; "<time>  -" where
    there is no pitch. */
std::string formatTuningLine(double seconds, const amp_dsp::tuner::TunerReading& reading);

/** Reads a WAV file's tuning with the tuner's own analysis, the channels averaged, and prints
    one line per 100 ms window (its start time, the pitch heard by its end) on out. Only live
    readings count: where no pitch is heard the line says so, rather than holding the last
    note as the tuner's display does. Writes no audio. Returns the exit code; on failure
    error holds one line naming the file. */
int reportTuning(const juce::File& file, double referenceHz, std::ostream& out, std::string& error);
} // namespace amp_render
