#pragma once

#include "dsp/tuner/Decimator.h"
#include "dsp/tuner/PitchDetector.h"
#include "dsp/tuner/TunerReading.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amp_dsp::tuner
{
/** A tuner's analysis: takes a mono signal at its own rate, lowers it to 16 to 32 kHz
    (enough for notes up to 1.6 kHz and a few of their partials), keeps the latest third of
    a second and reads its pitch on request. A reading with no pitch holds the last live one
    for the hold time (of signal pushed, so that it is the same offline and live), then
    shows no note. Not for the audio thread: it is fed from a ring by a thread of its own,
    or from a file. */
class TunerAnalyser
{
public:
    static constexpr double kDefaultHoldSeconds = 1.0;

    /** Sizes everything for input at inputRate (Hz, above 0) and clears. Allocates. */
    void prepare(double inputRate);

    /** Forgets the signal and any held reading. */
    void reset() noexcept;

    double getInputRate() const noexcept { return inputRate; }

    /** A4 in Hz, clamped to 430 to 450; applies to every reading from the next on. */
    void setReferenceHz(double hz) noexcept;
    double getReferenceHz() const noexcept { return referenceHz; }

    /** How long a reading stays held after its note has gone; 0 shows only live readings. */
    void setHoldSeconds(double seconds) noexcept;

    /** Appends count samples at the input rate (non-finite ones count as silence). */
    void push(const float* samples, std::size_t count) noexcept;

    /** The reading of the latest samples. */
    TunerReading analyse() noexcept;

private:
    void append(const float* samples, std::size_t count) noexcept;

    double inputRate = 0.0;
    double referenceHz = ReferencePitch::kDefaultHz;
    double holdSeconds = kDefaultHoldSeconds;
    Decimator decimator;
    PitchDetector detector;
    std::vector<float> history; // newest last
    std::vector<float> decimated;
    std::uint64_t samplesSinceLive = 0; // input samples pushed since the last live reading
    TunerReading lastLive;
};
} // namespace amp_dsp::tuner
