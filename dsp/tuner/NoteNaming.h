#pragma once

namespace amp_dsp::tuner
{
/** The reference pitch A4 a tuner works against: 430 to 450 Hz, 440 by default. */
struct ReferencePitch
{
    static constexpr double kMinimumHz = 430.0;
    static constexpr double kMaximumHz = 450.0;
    static constexpr double kDefaultHz = 440.0;

    /** hz within the range; a value that is not a finite number gives the default. */
    static double clamp(double hz) noexcept;
};

/** The equal-tempered note nearest to a frequency. */
struct NearestNote
{
    int index = 0; // 0 is C, 1 C#, ... 11 B
    int octave = 0; // scientific pitch notation: A4 is the reference, C4 the C below it
    double cents = 0.0; // how far the frequency is from the note, -50 to +50

    /** "C", "C#", "D", ... "B" (sharps, never flats). */
    const char* name() const noexcept;
};

/** The note nearest to hz for the reference pitch A4 = referenceHz (clamped to its range);
    C0 and 0 cents for a frequency that is not a positive number. */
NearestNote nearestNote(double hz, double referenceHz) noexcept;
} // namespace amp_dsp::tuner
