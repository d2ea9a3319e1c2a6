#pragma once

#include "dsp/core/FastMath.h"
#include "dsp/core/LaneFields.h"
#include "dsp/core/PolynomialTable.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/elements/DiodeConstants.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_dsp::wdf
{
/** Configuration of the push-pull power stage and its supply. */
struct PowerStageParams
{
    double inputDrive = 1.2; ///< factor on the stage input
    double headroom = 1.1; ///< ceiling of the output limiter at full supply
    double shapeAmount = 0.04; ///< amount of the odd pre-shaping term
    double feedbackAmount = 0.45; ///< global negative feedback
    double sagDepth = 0.3; ///< supply drop per unit of the sag envelope
    double sagAttackMs = 10.0; ///< rise time constant of the sag envelope, milliseconds
    double sagReleaseMs = 110.0; ///< fall time constant of the sag envelope, milliseconds
    double lowPassHz = 9500.0; ///< transformer low-pass corner, hertz
    double highPassHz = 42.0; ///< transformer high-pass corner, hertz
    double presenceHpfHz = 2400.0; ///< corner of the presence high-pass in the feedback, hertz
    double outputGain = 1.0; ///< factor on the stage output
    double presence = 0.0; ///< share of the feedback's highs taken out of the feedback
    double sourceResistance = 12000.0; ///< resistance of the driving source, ohms
    double couplingCap = 47.0e-9; ///< coupling capacitor, farads
    double loadResistance = 100000.0; ///< load resistor, ohms
    double diodeSaturationCurrent = 2.5e-8; ///< Is of each diode of the pair, amperes
    double diodeThermalVoltage = 0.27; ///< Vt of each diode of the pair, volts
    double outputHighPassHz = 12.0; ///< corner of the output coupling high-pass, hertz
    double lowestSupply = 0.55; ///< supply factor the sag never pulls below (taken as at least 0.45)
};

/** The push-pull output section with its valve-rectified supply.

    Per sample: the input (averaged over two samples), less the global feedback taken from
    the previous output (whose highs the presence control partly removes from the feedback,
    which lifts them), is divided by the supply factor and drives a wave-digital coupling
    network (source with its resistance, series coupling capacitor, load resistor) clamped
    by a diode pair. A tanh limiter whose ceiling follows the supply, anti-aliased to first
    order, and the transformer's high- and low-pass follow. An envelope of the limiter
    output pulls the supply down, which lowers the ceiling and raises the relative drive;
    its level in dB is the sag reading.

    The stage is one recursion through its feedback, so its speed is the length of that
    path: the coupling network and the filters are written out as closed-form updates of
    their capacitor waves, with every factor that only the settings and the supply move
    worked out before the feedback arrives, and the diode pair's voltage, a fixed function
    of the wave it receives at a given rate, is read from a table built for that rate by
    reserveForSampleRate() (solved directly at a rate without one, and in a build with
    exact maths). */
class WdfPowerStage
{
public:
    /** Builds the circuit with the class defaults at 48000 Hz. */
    WdfPowerStage() noexcept;

    WdfPowerStage(const WdfPowerStage&) = delete;
    WdfPowerStage& operator=(const WdfPowerStage&) = delete;

    /** Copies the record and applies it (filter corners, sag coefficients); the signal
        state is kept. */
    void setParams(const PowerStageParams& newParams) noexcept;

    /** The record as last given. */
    const PowerStageParams& getParams() const noexcept { return params; }

    /** Builds the diode tables for the rates the stage may be prepared at under an
        oversampler of factors 2, 4 and 8: `maximumRate` and its half and quarter. Allocates:
        call it off the audio thread, before prepare(). */
    void reserveForSampleRate(double maximumRate);

    /** Takes the sample rate in hertz (48000 when 1000 or less), applies the record and
        clears the state. Never allocates. */
    void prepare(double rate) noexcept;

    /** Clears the capacitor, the filters, the sag envelope and the feedback. */
    void reset() noexcept;

    /** Takes over another stage's signal state (same record and rate assumed). */
    void copyStateFrom(const WdfPowerStage& other) noexcept;

    /** Takes a state within `threshold` of where silence leaves the stage (everything 0 but
        the full supply and the limiter's ln cosh at 0) as that; true when it is there. */
    bool settle(double threshold) noexcept;

    /** True when the diode pair is read from a table at the prepared rate. */
    bool usesDiodeTable() const noexcept { return diodeTable->covers(0.0); }

    /** The diode pair's port voltage for a received wave `a`, volts: from the table where
        it has one, else solved. */
    double diodeVoltage(double a) const noexcept
    {
        return diodeVoltageScaled(a * diodeTable->nodesPerUnit(), *diodeTable, network);
    }

    /** One sample, volts in, volts out (0 when the result is not finite). */
    double process(double x) noexcept
    {
        process(&x, 1);
        return x;
    }

    /** Each of `numSamples` samples in place, as process() would, with the state held in
        registers through the block. */
    void process(double* samples, std::size_t numSamples) noexcept;

    /** Two stages of the same record and rate (two channels), each over its own samples in
        place, worked side by side as the two lanes of one computation: the same numbers as
        one after the other, for about the time of one. */
    static void process(WdfPowerStage& first, WdfPowerStage& second, double* firstSamples,
                        double* secondSamples, std::size_t numSamples) noexcept;

    /** Where the output of a block goes on to: through `highPass`, times `gain`, as floats into
        `samples`. The owner's own output stage then rides in the gaps of this stage's
        recursion rather than in a pass of its own. */
    struct OutputTail
    {
        WdfHighPass& highPass;
        double gain;
        float* samples;
    };

    /** `numSamples` samples from `input` on through `tail`. */
    void process(const double* input, std::size_t numSamples, OutputTail tail) noexcept;

    /** Two stages side by side, as above, each on through its own tail. */
    static void process(WdfPowerStage& first, WdfPowerStage& second, const double* firstInput,
                        const double* secondInput, std::size_t numSamples, OutputTail firstTail,
                        OutputTail secondTail) noexcept;

    /** Supply sag of the last sample (the envelope before the previous sample's update), dB: 0 at
        full supply, at least 20 log10 of the lowest supply. Computed on demand: only the last
        one is read. */
    float getSagDb() const noexcept { return static_cast<float>(20.0 * std::log10(state.supply)); }

private:
    /** Everything that carries from one sample to the next; `V` is a double, or two of them
        for two stages worked side by side. */
    template <typename V> struct StateOf
    {
        V presence {}, highPass {}, lowPass {}, outputHighPass {}; // filter waves
        V coupling {}; // the coupling capacitor's wave
        V sagEnvelope {};
        V laggedEnvelope {}; // the envelope one sample before
        V feedback {}; // the last output before the output high-pass, within 3 V
        V supply {}; // supply factor the last sample ran at
        V previousInput {};
        V limiterInput {}; // the limiter's last input and ln cosh of it
        V limiterAntiderivative {};
        V limiterTanh {}; // tanh of limiterTanhInput, from the last close step
        V limiterTanhInput {};

        template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
        {
            f(lanes::state, s.presence...);
            f(lanes::state, s.highPass...);
            f(lanes::state, s.lowPass...);
            f(lanes::state, s.outputHighPass...);
            f(lanes::state, s.coupling...);
            f(lanes::state, s.sagEnvelope...);
            f(lanes::state, s.laggedEnvelope...);
            f(lanes::state, s.feedback...);
            f(lanes::state, s.supply...);
            f(lanes::state, s.previousInput...);
            f(lanes::state, s.limiterInput...);
            f(lanes::state, s.limiterAntiderivative...);
            f(lanes::state, s.limiterTanh...);
            f(lanes::state, s.limiterTanhInput...);
        }
    };
    using State = StateOf<double>;

    /** The loop over a block, for one stage (V a double) or two side by side (V two). */
    template <typename V, typename Load, typename Store>
    void run(StateOf<V>& s, std::size_t numSamples, Load&& load, Store&& store) const noexcept;
    template <typename Load, typename Store>
    void runOne(std::size_t numSamples, Load&& load, Store&& store) noexcept;
    template <typename Load, typename Store>
    static void runPair(WdfPowerStage& first, WdfPowerStage& second, std::size_t numSamples, Load&& load,
                        Store&& store) noexcept;
    static bool worksAlike(const WdfPowerStage& first, const WdfPowerStage& second) noexcept;

    /** The coupling network's constants at one rate. */
    struct Network
    {
        double parallelShare = 0.0; // wave the diode receives per volt of source plus capacitor wave
        double capacitorShare = 0.0; // Rc / (Rs + Rc)
        double sourceShare = 0.0; // Rs / (Rs + Rc)
        wdft::DiodeConstants<double> diode;
        double logRIsOverVt = 0.0; // ln(R Is / Vt), R the port resistance the diode pair sees
    };

    /** A first-order RC section (the bilinear transform of its capacitor) as a closed-form
        update of the capacitor's wave z: the output is `outputShare` (x - z) for a
        high-pass and x - `outputShare` (x - z) for a low-pass, and z moves by
        `stateGain` (x - z). */
    struct Section
    {
        double outputShare = 0.0;
        double stateGain = 0.0;
    };

    struct DiodeTable
    {
        double rate = 0.0;
        Network network; // the coupling network it was built for
        PolynomialTable<3> voltage;
    };

    static Network networkAt(double rate, const PowerStageParams& values) noexcept;
    static bool sameNetwork(const Network& a, const Network& b) noexcept;
    static double solveDiodeVoltage(double a, const Network& network) noexcept;
    static Section highPassSection(double hz, double ohms, double rate) noexcept;
    static Section lowPassSection(double hz, double ohms, double rate) noexcept;
    void applyParams() noexcept;
    void selectDiodeTable() noexcept;

    /** The diode pair's voltage for a received wave of `scaled` / nodesPerUnit() volts. */
    static double diodeVoltageScaled(double scaled, const PolynomialTable<3>& table,
                                     const Network& network) noexcept
    {
        if (table.coversScaled(scaled))
            return table.atScaled(scaled);
        return solveDiodeVoltage(scaled / table.nodesPerUnit(), network);
    }

    /** ln cosh x for x = `scaled` / its table's nodesPerUnit(): from the table up to 16, and
        as |x| - ln 2 beyond (the two agree there to 1e-14). */
    double lnCoshScaled(double scaled) const noexcept
    {
        constexpr double ln2 = 0.69314718055994530942;
        return lnCoshTable.coversScaled(scaled) ? lnCoshTable.atScaled(scaled)
                                                : std::abs(scaled) / lnCoshTable.nodesPerUnit() - ln2;
    }

    /** tanh x for x = `scaled` / the table's nodesPerUnit(): the slope of ln cosh at its
        table entry (the standard library's in a build with exact maths). */
    double limiterTanhScaled(double scaled) const noexcept
    {
        if constexpr (maths::exact)
            return std::tanh(scaled / lnCoshTable.nodesPerUnit());
        if (!lnCoshTable.coversScaled(scaled))
            return scaled < 0.0 ? -1.0 : 1.0;
        return lnCoshTable.slopeAtScaled(scaled);
    }

    static const PolynomialTable<5>& lnCoshTableInstance();

    static constexpr double limiterSlope = 2.2;
    static constexpr double lowestCeilingVolts = 0.2;
    // Below this step the mean of tanh at the two ends is used: where the difference of ln cosh
    // would lose more than about 1e-6 of the mean to the table's piece boundaries (1e-13).
    static constexpr double closestLimiterInputs = 1.0e-7;

    PowerStageParams params;
    double sampleRate = 48000.0;
    Network network;
    std::array<DiodeTable, 3> diodeTables;
    const PolynomialTable<3>* diodeTable = &noTable; // covers nothing when there is none
    const PolynomialTable<5>& lnCoshTable = lnCoshTableInstance();
    static const PolynomialTable<3> noTable;

    // Gains from the record: the input's make-up, the feedback's slope once the presence
    // high-pass is folded in, that high-pass's state in the drive, the pre-shaping, the
    // limiter's slope per unit of supply, and the transformer filters' combined slope.
    double inputGain = 0.0;
    double diodeInputScale = 0.0; // the diode's wave per volt of the series pair, in table nodes
    double feedbackSlope = 0.0;
    double presenceFeedGain = 0.0;
    double shapeGain = 0.0;
    double limiterSlopePerHeadroom = 0.0;
    double transformerSlope = 0.0;

    Section presence, highPass, lowPass, outputHighPass;

    double lowestSupply = 0.0; // the record's, at least 0.45
    double sagAttackGain = 0.0; // share of the way to the target the envelope moves per sample
    double sagReleaseGain = 0.0;

    State state;
};
} // namespace amp_dsp::wdf
