#pragma once

#include "dsp/clean/CleanVoicing.h"
#include "dsp/core/FastMath.h"
#include "dsp/core/LaneFields.h"
#include "dsp/core/PolynomialTable.h"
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
    /** Allocates the three lines, long enough for rates up to `allocatedForRate` hertz. */
    explicit SpringTank(double allocatedForRate = constructedForRate);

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

    /** The most the sound already in the tank can be turned up by with every sample of its
        lines inside +-1, where its own saturation keeps them (infinite when it is silent). */
    double storedHeadroom() const noexcept;

    /** Turns the sound already in the tank by `factor` (finite, above 0), as if what drove it
        had been that much louder: the lines and the filters on their way out, all by the same
        factor, so that the tail goes on as itself. Going up, no further than storedHeadroom():
        a tank driven harder would have saturated. The input's filters, which hold what comes
        next, are left alone. Never allocates. */
    void scaleStoredSound(double factor) noexcept;

    /** Takes a state within `threshold` of silence as silence: the drive's and the taps'
        filters, and the lines once everything written into them for a whole line's length
        has been that small (they are then cleared); true when the tank holds nothing but
        zeros, where silent input keeps it. */
    bool settle(double threshold) noexcept;

    /** `numSamples` samples of silence through a tank that holds nothing but zeros (settle()
        said so): its lines move on, nothing else changes; the same as processing them. */
    void skipSilence(std::size_t numSamples) noexcept;

    /** One sample in, one return sample out. */
    double process(double x) noexcept
    {
        double y = 0.0;
        process(&x, &y, 1);
        return y;
    }

    /** `numSamples` samples in, their return samples out (the two may be the same array),
        with the tank's state held in registers through the block. A sample that is not a
        finite number counts as silence: the lines would keep it. */
    void process(const double* input, double* output, std::size_t numSamples) noexcept;

    /** Two tanks (two channels), each from its input to its output (either may be the
        same): the drive of both worked side by side as the two lanes of one computation,
        then each tank's lines. The same numbers as one after the other. */
    static void process(SpringTank& first, SpringTank& second, const double* firstInput,
                        const double* secondInput, double* firstOutput, double* secondOutput,
                        std::size_t numSamples) noexcept;

    /** Delay of line k in samples at the prepared rate (fractional). */
    double getDelaySamples(std::size_t k) const noexcept { return lines[k].delay; }

    /** Feedback gain of line k per pass. */
    double getFeedbackGain(std::size_t k) const noexcept { return tapValues.gain[k]; }

    /** Samples line k can hold. */
    std::size_t getLineCapacity(std::size_t k) const noexcept { return lines[k].buffer.size(); }

    /** Samples of line k in use at the prepared rate. */
    std::size_t getLineLengthInUse(std::size_t k) const noexcept { return lines[k].length; }

    static constexpr std::size_t numLines = 3;

    /** Rate the lines are allocated for at construction unless told otherwise, hertz: 8x of
        a 48 kHz host. */
    static constexpr double constructedForRate = 8.0 * 48000.0;

    /** Highest rate the lines are grown for, hertz: 8x of a 768 kHz host. An absurd rate
        from a host costs no more than that; above it the delays are shortened. */
    static constexpr double highestReservedRate = 8.0 * 768000.0;

    /** Nominal delay of each line, seconds. */
    static constexpr std::array<double, numLines> delaySeconds = CleanVoicing::Spring::delaySeconds;

private:
    struct Line
    {
        std::vector<float> buffer;
        std::size_t length = 1; // samples of the buffer in use as the ring
        std::size_t position = 0;
        double delay = 8.0;
        std::size_t delayWhole = 8; // the delay's whole samples and fraction
        double delayFraction = 0.0;
    };

    static constexpr std::size_t chunkLimit = 256; // samples of the lines worked at a time

    static constexpr std::size_t numAllPasses = CleanVoicing::Spring::allPassCornersHz.size();

    /** The drive's constants and state (the input's band-pass and the all-passes), of one
        tank or of two side by side (see lanes). */
    template <typename V> struct Drive
    {
        wdf::RcSection<V> highPass, lowPass;
        V coefficient[numAllPasses] {}, previousInput[numAllPasses] {}, previousOutput[numAllPasses] {};

        template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
        {
            f(lanes::parts, s.highPass...);
            f(lanes::parts, s.lowPass...);
            f(lanes::constant, s.coefficient...);
            f(lanes::state, s.previousInput...);
            f(lanes::state, s.previousOutput...);
        }
    };

    /** What the lines' taps go through: each line's low-pass and feedback gain, and the
        return's high-pass; of one tank or two side by side. */
    template <typename V> struct Taps
    {
        wdf::RcSection<V> lowPass[numLines];
        V gain[numLines] {};
        wdf::RcSection<V> outputHighPass;

        template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
        {
            f(lanes::parts, s.lowPass...);
            f(lanes::constant, s.gain...);
            f(lanes::parts, s.outputHighPass...);
        }
    };

    /** tanh of every sample the tank saturates, from a table of cubics that holds it to
        2e-9 up to |x| = 12 (where it is 1 to 1e-10, and 1 is used beyond): the lines store
        floats, good to 6e-8. A build with exact maths uses the standard library's. */
    double saturate(double x) const noexcept
    {
        if constexpr (maths::exact)
            return std::tanh(x);
        return tanhTable.covers(x) ? tanhTable.at(x) : std::copysign(1.0, x);
    }

    static const PolynomialTable<3>& tanhTableInstance();

    /** One tank's values (V a double, `second` then the same tank), or two tanks' side by
        side, and their state back. */
    template <template <typename> class T, typename V>
    static T<V> lanesOf(const T<double>& first, const T<double>& second) noexcept;
    template <template <typename> class T, typename V>
    static void storeLanes(const T<V>& both, T<double>& first, T<double>& second) noexcept;

    /** The drive (band-limited, saturated, smeared by the all-passes) of `numSamples`
        samples, loaded and stored by the callers' functions. */
    template <typename V, typename Load, typename Store>
    void runDrive(Drive<V>& d, std::size_t numSamples, Load&& load, Store&& store) const noexcept;

    /** The lines from the drive in `firstOutput`, which then holds the returns: of one tank
        (V a double, `second` the same tank), or of two side by side (V two doubles; same
        geometry, see sameGeometry). */
    template <typename V>
    static void circulate(SpringTank& first, SpringTank& second, double* firstOutput, double* secondOutput,
                          std::size_t numSamples) noexcept;

    /** True when the other tank's lines have these lengths, positions and delays. */
    bool sameGeometry(const SpringTank& other) const noexcept;

    /** The corner to give an RC section for it to land at `hz` at this rate. */
    double warped(double hz) const noexcept;

    /** Samples line k needs so that its nominal delay at `rate` fits. */
    static std::size_t lengthNeededFor(std::size_t k, double rate) noexcept;

    /** After a block the lines took: the largest magnitude written into them. */
    void noteWrites(double loudest, std::size_t numSamples) noexcept;

    double sampleRate = 48000.0;
    // Samples in a row whose writes into the lines were all below the settling level, and
    // whether the lines hold nothing but zeros.
    std::size_t quietWrites = 0;
    bool linesClear = true;
    std::array<Line, numLines> lines;
    Drive<double> driveValues;
    Taps<double> tapValues;
    const PolynomialTable<3>& tanhTable = tanhTableInstance();
};
} // namespace amp_dsp
