/*
 * Turns a frequency into the nearest equal-tempered note: its distance from A4 in semitones is
 * rounded to a note number, which is split into index and octave, and the rounding remainder
 * becomes the cents.
 */
#include "dsp/tuner/NoteNaming.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_dsp::tuner
{
namespace
{
constexpr std::array<const char*, 12> kNames {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"
};
constexpr int kA4Number = 69; // A4 counted in semitones from C-1
} // namespace

double ReferencePitch::clamp(double hz) noexcept
{
    return std::isfinite(hz) ? std::clamp(hz, kMinimumHz, kMaximumHz) : kDefaultHz;
}

const char* NearestNote::name() const noexcept
{
    return kNames[static_cast<std::size_t>(std::clamp(index, 0, 11))];
}

NearestNote nearestNote(double hz, double referenceHz) noexcept
{
    if (!(hz > 0.0 && std::isfinite(hz)))
        return {};

    const double semitones = kA4Number + 12.0 * std::log2(hz / ReferencePitch::clamp(referenceHz));
    const double nearest = std::round(semitones);
    const int number = static_cast<int>(nearest);

    NearestNote note;
    // The remainder takes the sign of number, so 12 is added to bring it into 0 to 11: -1 gives
    // index 11, octave -2.
    note.index = ((number % 12) + 12) % 12;
    note.octave = (number - note.index) / 12 - 1;
    note.cents = 100.0 * (semitones - nearest);
    return note;
}
} // namespace amp_dsp::tuner
