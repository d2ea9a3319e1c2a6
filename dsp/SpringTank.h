#pragma once

#include "dsp/FastMath.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace amp_dsp
{
/** A driven spring pan, one per channel. The band-limited, saturated drive is smeared by
    six first-order all-passes (the spring's dispersive chirp) and circulates in three
    delay lines of 29.7, 37.1 and 43.9 ms joined by a Householder feedback matrix; each
    line has its own low-pass and a tanh on what it stores, and the three taps are mixed
    with alternating signs into the return.

    Each line holds what its own delay needs: allocated at construction for 8x of a 48 kHz
    host and grown only by reserveForSampleRate(), so prepare() and process() never
    allocate. At a rate the lines were not grown for, a delay is shortened to what fits. */
class SpringTank
{
public:
    /** Allocates the three lines. */
    SpringTank();

    SpringTank(const SpringTank&) = delete;
    SpringTank& operator=(const SpringTank&) = delete;

    /** Grows the lines, if needed, so that prepare() at any rate up to `maximumRate` hertz
        (at most highestReservedRate) uses the nominal delays unshortened. Allocates: call
        it off the audio thread, before prepare(). The lines never shrink. */
    void reserveForSampleRate(double maximumRate);

    /** Takes the sample rate in hertz (48000 when 1000 or less), computes the delays, gains
        and coefficients, and clears the state. A delay that does not fit the lines is
        shortened to what fits, and its feedback gain follows the delay actually used so
        that the tail keeps its decay time. Never allocates. */
    void prepare(double rate) noexcept;

    /** Clears the lines (the part in use at this rate), the all-passes and the filters. */
    void reset() noexcept;

    /** Takes over another tank's signal state: the part of its lines in use, positions,
        all-passes and filters (same rate and line capacity assumed). Never allocates. */
    void copyStateFrom(const SpringTank& other) noexcept;

    /** One sample in, one return sample out. */
    double process(double x) noexcept
    {
        // A sample that is not a finite number counts as silence: the lines would keep it.
        const double u = inputLowPass.process(inputHighPass.process(std::isfinite(x) ? x : 0.0));
        double d = maths::tanh(driveGain * u) * driveLevel;

        for (auto& stage : allPasses)
        {
            const double y
                = stage.coefficient * d + stage.previousInput - stage.coefficient * stage.previousOutput;
            stage.previousInput = d;
            stage.previousOutput = y;
            d = y;
        }

        std::array<double, numLines> taps {};
        for (std::size_t k = 0; k < numLines; ++k)
            taps[k] = lines[k].lowPass.process(lines[k].read());

        // Householder feedback, I - (2/3) 1 1^T: energy-preserving mixing between the lines
        // before each line's own loss.
        const double mean = (taps[0] + taps[1] + taps[2]) * (2.0 / 3.0);
        lines[0].write(maths::tanh(injection * d + (taps[0] - mean) * lines[0].gain));
        lines[1].write(maths::tanh((taps[1] - mean) * lines[1].gain - injection * d));
        lines[2].write(maths::tanh((taps[2] - mean) * lines[2].gain + injection * d));

        return outputHighPass.process((taps[0] - secondTapLevel * taps[1] + thirdTapLevel * taps[2])
                                      * returnLevel);
    }

    /** Delay of line k in samples at the prepared rate (fractional). */
    double getDelaySamples(std::size_t k) const noexcept { return lines[k].delay; }

    /** Feedback gain of line k per pass. */
    double getFeedbackGain(std::size_t k) const noexcept { return lines[k].gain; }

    /** Samples line k can hold. */
    std::size_t getLineCapacity(std::size_t k) const noexcept { return lines[k].buffer.size(); }

    /** Samples of line k in use at the prepared rate. */
    std::size_t getLineLengthInUse(std::size_t k) const noexcept { return lines[k].length; }

    static constexpr std::size_t numLines = 3;

    /** Rate the lines are allocated for at construction, hertz: 8x of a 48 kHz host. */
    static constexpr double constructedForRate = 8.0 * 48000.0;

    /** Highest rate the lines are grown for, hertz: 8x of a 768 kHz host. An absurd rate
        from a host costs no more than that; above it the delays are shortened. */
    static constexpr double highestReservedRate = 8.0 * 768000.0;

    /** Nominal delay of each line, seconds. */
    static constexpr std::array<double, numLines> delaySeconds { 0.0297, 0.0371, 0.0439 };

private:
    struct Line
    {
        /** The sample written `delay` samples ago, interpolated linearly. */
        double read() const noexcept
        {
            const auto whole = static_cast<std::size_t>(delay);
            const double fraction = delay - static_cast<double>(whole);
            const std::size_t p = position >= whole ? position - whole : position + length - whole;
            const std::size_t q = p >= 1 ? p - 1 : p + length - 1;
            const double newer = buffer[p];
            return newer + (static_cast<double>(buffer[q]) - newer) * fraction;
        }

        void write(double value) noexcept
        {
            buffer[position] = static_cast<float>(value);
            if (++position >= length)
                position = 0;
        }

        std::vector<float> buffer;
        std::size_t length = 1; // samples of the buffer in use as the ring
        std::size_t position = 0;
        double delay = 8.0;
        double gain = 0.0;
        wdf::WdfLowPass lowPass;
    };

    struct AllPass
    {
        double coefficient = 0.0;
        double previousInput = 0.0;
        double previousOutput = 0.0;
    };

    static constexpr double driveGain = 1.15;
    static constexpr double driveLevel = 0.85;
    static constexpr double injection = 0.58;
    static constexpr double secondTapLevel = 0.85;
    static constexpr double thirdTapLevel = 0.75;
    static constexpr double returnLevel = 0.55;

    /** Samples line k needs so that its nominal delay at `rate` fits. */
    static std::size_t lengthNeededFor(std::size_t k, double rate) noexcept;

    double sampleRate = 48000.0;
    std::array<Line, numLines> lines;
    std::array<AllPass, 6> allPasses {};
    wdf::WdfHighPass inputHighPass;
    wdf::WdfLowPass inputLowPass;
    wdf::WdfHighPass outputHighPass;
};
} // namespace amp_dsp
