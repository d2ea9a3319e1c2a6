#pragma once

#include "dsp/tuner/FastAutocorrelation.h"

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace amp_dsp::tuner
{
/** One frequency estimate: none when the signal is too quiet or has no clear pitch. */
struct PitchEstimate
{
    bool found = false;
    double hz = 0.0;
    double clarity = 0.0; // the normalised correlation at the period, 0 to 1
};

/** Finds the pitch of the latest stretch of a mono signal, in two steps.

    The period: McLeod's normalised squared difference function of the last 77 ms (two
    periods of the lowest note), low-passed at 3.5 kHz so that its peaks are broad enough
    to be measured from few samples. The first key maximum that comes near the highest one
    is the period: its normalisation makes a decaying note as clear as a steady one, and
    taking the first such maximum rather than the highest keeps it off the octave below,
    while a weak fundamental still gives the period rather than its second harmonic.

    The frequency: the phase advance of one partial from frame to frame, the frames four
    periods long (25 ms at least) and half a frame apart, each under a Blackman-Harris
    window (side lobes 92 dB down, so the neighbouring partials stay out). A decaying
    amplitude turns both frames' phases alike, so only the frequency remains. Refined on
    the latest two frames, it is then taken over a chain of frames going back as far as a
    quarter of a second, but not before the note's start (where the energy, period by
    period, rose by half): the advances add up, so the frequency is as precise as from two
    frames that far apart, and hum or hiss that beats against the partial averages out. A
    hop whose advance strays 20 cents, a new pluck restarting the phase, ends the chain.
    The partial is the fundamental unless that is 20 dB below the second or third harmonic:
    the reading is then the frequency of the fundamental itself, not a blend of partials
    that a string's stiffness stretches sharp. */
class PitchDetector
{
public:
    static constexpr double kLowestHz = 27.0; // below A0, the lowest string of a drop-tuned 7-string
    static constexpr double kHighestHz = 1600.0; // above the 24th fret of the high E
    static constexpr double kMinimumRms = 1.0e-3; // -60 dBFS: quieter is no note
    static constexpr double kMinimumClarity = 0.8;

    /** Sizes everything for signals at analysisRate (Hz). Allocates. */
    void prepare(double analysisRate);

    double getAnalysisRate() const noexcept { return rate; }

    /** The number of latest samples that detect reads. */
    std::size_t getRequiredHistory() const noexcept { return requiredHistory; }

    /** The pitch of the latest samples: history holds length samples, newest last, and
        length is at least getRequiredHistory(). Allocates nothing. */
    PitchEstimate detect(const float* history, std::size_t length) noexcept;

private:
    /** The period in samples from the correlation of the latest coarseLength samples; 0
        when there is none. */
    double findPeriod(const float* history, std::size_t length, double& clarity) noexcept;

    /** The frequency of the partial near partialHz from the phase advance between the
        latest two frames; 0 when either is silent. */
    double refinePartial(const float* history, std::size_t length, std::size_t frameLength, std::size_t hop,
                         double partialHz) noexcept;

    /** How many of the latest samples follow the start of the note: the energy, period by
        period going back, drops by half where it started. */
    std::size_t samplesSinceOnset(const float* history, std::size_t length,
                                  std::size_t period) const noexcept;

    /** The frequency of the partial near partialHz from a chain of frames going back over
        at most the usable latest samples. */
    double chainFrequency(const float* history, std::size_t length, std::size_t usable,
                          std::size_t frameLength, std::size_t hop, double partialHz) noexcept;

    std::complex<double> partialAmplitude(const float* frame, std::size_t frameLength,
                                          double partialHz) const noexcept;

    double rate = 0.0;
    std::size_t coarseLength = 0;
    std::size_t minLag = 0, maxLag = 0;
    std::size_t longestChain = 0;
    std::size_t requiredHistory = 0;
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        void reset() noexcept { z1 = z2 = 0.0; }
        double process(double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    std::array<Biquad, 2> lowPass;
    std::size_t coarseSettling = 0;
    FastAutocorrelation autocorrelation;
    std::vector<float> centred;
    std::vector<double> correlation;
    std::vector<double> window;
};
} // namespace amp_dsp::tuner
