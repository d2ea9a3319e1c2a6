#pragma once

#include "dsp/chain/AmpEngine.h"
#include "dsp/clean/CleanVoicing.h"
#include "dsp/clean/SpringTank.h"
#include "dsp/core/ChannelLockstep.h"
#include "dsp/core/PolynomialTable.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"

#include <array>
#include <tuple>

namespace amp_dsp
{
/** The clean valve combo: first preamp triode, passive tone stack with fixed mid scoop,
    volume with a bright path, second triode, spring reverb, optical tremolo and a 6V6
    push-pull power stage on a sagging valve-rectified supply.

    Every rate-dependent value follows the rate given to prepare(), which is the
    oversampled rate. Signal computation is in double precision per sample. */
class CleanAmpEngine final : public AmpEngine
{
public:
    /** Engine parameter indices; each takes a value from 0 to 1. */
    enum Parameter
    {
        volume = 0,
        treble,
        bass,
        reverb,
        tremoloSpeed,
        tremoloIntensity,
        numParameters
    };

    /** Builds and configures both channels; allocates the reverb lines. */
    CleanAmpEngine();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;

    /** As prepare(), but when the spring tank's own rate stays the same (as it does for each
        oversampling factor of one host rate) the tank and the tremolo's swing keep their
        state: the reverb's tail and the tremolo go on across the change. */
    void changeRate(const juce::dsp::ProcessSpec& spec) override;

    /** While a new sound's controls glide in, the sound already in the spring tank follows
        how hard the new sound drives the tank (its volume, its tone stack's gain on what is
        being played and the input gain ahead of the engine), as if the notes that rang into it had been
       played through the new sound: its reverb is there from the start at its own level, and the tail of a
       hotter sound is not turned up with a reverb turned up. A knob turned by hand leaves the tank alone. */
    void takeNextValuesAsNewSound() noexcept override { newSound = true; }

    void setInputGain(float linearGain) noexcept override;

    /** Records one parameter, clamped to [0, 1]. An unknown index or a value that is not a
        finite number is ignored, so the setting stays as it was. */
    void setParameter(int index, float value) override;

    void process(juce::dsp::AudioBlock<float>& block) override;
    float getSagDb() const override;
    const char* getName() const override;

    /** Grows both reverb tanks for rates up to `maximumRate` hertz and builds the power
        stages' diode tables for `maximumRate` and its half and quarter (the rates of
        oversampling one host rate by 8, 4 and 2). Allocates. */
    void reserveForSampleRate(double maximumRate) override;

    /** The rate the engine runs at, hertz. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** While both channels have carried the same samples since the last reset, their
        circuits hold the same state, so the engine computes one and copies it: a mono
        guitar fed to both inputs costs one channel. The first block whose channels differ
        hands the second circuit the first one's state and both run from there, so the
        output is the same to the bit either way. On by default; off only to compare. */
    void setSharesIdenticalChannels(bool shouldShare) noexcept;

    /** Once a channel's input is silent and every stage of its circuit has come to rest
        (what it still holds below about -200 dBFS taken as the rest it tends to), it is
        not worked out until a sample that is not 0 arrives: it gives silence, to the bit
        what working it out gives. Two channels that parted and have both come to rest
        share one circuit again. On by default; off only to compare. */
    void setSkipsSilence(bool shouldSkip) noexcept override { skipsSilence = shouldSkip; }

    /** True while channel `channel`'s circuit is at rest in silence (see setSkipsSilence()). */
    bool isResting(std::size_t channel) const noexcept
    {
        return channel < atRest.size() && atRest[channel] && (tankClear[channel] || !reverbWasUp);
    }

    /** True while both channels share one circuit (see setSharesIdenticalChannels()). */
    bool isSharingChannels() const noexcept { return lockstep.isInLockstep(); }

private:
    /** One audio channel's circuit, in signal order. */
    struct ChannelCircuit
    {
        wdf::WdfTriodeStage v1;
        wdf::WdfPassiveToneStack toneStack;
        wdf::WdfHighPass brightFilter;
        wdf::WdfTriodeStage v2;
        SpringTank springTank { 2.0 * lowestSpringRate }; // the highest rate it runs at
        struct SpringRate
        {
            double sum = 0.0; // of the engine samples since the tank last ran
            int count = 0;
            double previous = 0.0, latest = 0.0; // the tank's last two returns
        } spring;
        wdf::WdfPowerStage powerStage;
        wdf::WdfHighPass outputHighPass;

        /** Every stage with signal state, in signal order. prepare, reset and the state
            copy all walk this one list, so that a stage added to the circuit cannot be
            missed by one of them (a copy that missed one would break the identical-channel
            shortcut). */
        auto stages() noexcept
        {
            return std::tie(v1, toneStack, brightFilter, v2, springTank, powerStage, outputHighPass);
        }
        auto stages() const noexcept
        {
            return std::tie(v1, toneStack, brightFilter, v2, springTank, powerStage, outputHighPass);
        }
    };

    /** Gains shared by both channels for one sample. */
    struct SampleGains
    {
        double volume = 0.0;
        double bright = 0.0;
        double reverb = 0.0;
        double treble = 0.0;
        double bass = 0.0;
    };

    /** The tremolo's LFO phase and optical cell. */
    struct TremoloState
    {
        double phase = 0.0;
        double cell = 0.0; // the optical cell at its last step
        double nextCell = 0.0; // and at its next
        std::size_t countdown = 0; // samples to its next step
        double envelope = 0.0; // this sample's: on the straight line between the two
    };

    std::array<double, numParameters> currentControls() const noexcept;
    [[gnu::always_inline]] inline SampleGains
    gainsFor(const std::array<double, numParameters>& controls) noexcept;
    double lfoIncrement(double speed) const noexcept;
    /** One sample of the LFO (its phase moving by `increment`), and of the optical cell where
        the intensity is above 0: the cell steps every cellStep samples (at about 48 kHz), each
        step worked out ahead from the shape where it lands, and the envelope follows it in a
        straight line from step to step. */
    [[gnu::always_inline]] inline void advanceTremolo(TremoloState& t, double intensity,
                                                      double increment) const noexcept;
    /** The LFO's shape at `phase` (0 to 2 pi): ((1 - cos) / 2)^1.35, from a table (the
        standard library's in a build with exact maths). */
    [[gnu::always_inline]] inline double tremoloShape(double phase) const noexcept;
    static const PolynomialTable<5>& tremoloShapeTable();
    /** Each sample's gains of the next `numSamples` (one set for all while the controls rest),
        into chunkGains, and where the tone stack takes its controls. */
    void computeChunkGains(std::size_t numSamples) noexcept;
    /** A chunk of the first `numCircuits` channels from the input up to the power stage (V1,
        tone stack, volume and bright mix, V2, reverb, tremolo), into chunkSignal; two circuits
        run their triodes side by side. */
    void runToPowerStage(std::size_t numCircuits, const std::array<float*, 2>& data, std::size_t start,
                         std::size_t numSamples) noexcept;
    /** The first `numCircuits` channels' tone stacks, bright filter and volume mix over
        samples [begin, end) of the chunk, from chunkSignal back into it. */
    void runToneStacksAndVolume(std::size_t numCircuits, std::size_t begin, std::size_t end) noexcept;
    /** One circuit's V1, tone stack, volume and V2 over the chunk in chunkSignal[0], V1 a
        stretch ahead of V2 so that the two triodes run as the two lanes of one computation. */
    void runPreampStaggered(std::size_t numSamples) noexcept;
    /** V2's supply points for `numSamples` (at most preampStretch) samples of the chunk from
        `start`, where the tremolo moves its supply. */
    const wdf::WdfTriodeStage::SupplyPoint* v2SupplyPointsFor(std::size_t start,
                                                              std::size_t numSamples) noexcept;
    /** The first `numCircuits` channels' reverb and tremolo, from chunkSignal back into it. */
    void runReverbsAndTremolo(std::size_t numCircuits, std::size_t numSamples) noexcept;
    void copyCircuitState(ChannelCircuit& to, const ChannelCircuit& from) noexcept;
    /** After a silent chunk: each stage's state below the settling level taken as its rest;
        true when the whole circuit is at rest, where silence keeps it to the bit. */
    bool settle(ChannelCircuit& circuit) noexcept;
    /** The same for its tank, with the sum that feeds it and the returns it gave. */
    static bool settleTank(ChannelCircuit& circuit) noexcept;
    /** A chunk of silence through a circuit at rest: silence out, its tank's lines on. */
    void restThroughSilence(ChannelCircuit& circuit, float* output, std::size_t numSamples,
                            bool reverbUp) noexcept;
    /** The circuit a lane of the stages' loops works on this chunk. */
    ChannelCircuit& circuitOf(std::size_t laneIndex) noexcept { return channels[lane[laneIndex]]; }
    void setFilterCorners() noexcept;
    void prepareAt(double rate, bool keepSpring) noexcept;
    /** While a new sound comes in: turns the tanks' stored sound by how much harder the
        chunk's last sample drives the tank than the chunk before did, into wetRamp.
        `share` is how far through the block the chunk ends. */
    void followNewSound(std::size_t numCircuits, std::size_t numSamples, double share) noexcept;
    /** The volume's gain at a position of its control. */
    static double volumeGainOf(double position) noexcept;
    /** The tone stack's gain on what has been played over the last few tens of ms (RMS out
        over RMS in, first channel); 1 in silence. */
    double toneStackGain() const noexcept;
    /** Takes the chunk's sums of what went in and out of the tone stack into their averages. */
    void measureToneStackGain(std::size_t numSamples) noexcept;
    int rampSteps(std::size_t control) const noexcept;
    void resetState(bool keepSpring) noexcept;
    /** The first `numCircuits` channels' spring tanks over `numSamples` samples of the chunk
        from `start`, from chunkSignal into chunkWet. */
    void runSpringTanks(std::size_t numCircuits, std::size_t start, std::size_t numSamples) noexcept;
    /** The runs of the tank's rate that end in a span: their count, and the sum and count
        of engine samples the span leaves for the next run. */
    struct SpringFeed
    {
        std::size_t runs;
        double sum;
        int count;
    };
    /** The tank's inputs (averages of whole runs) for a span of engine samples x, into `in`. */
    SpringFeed averageSpringInputs(const ChannelCircuit::SpringRate& s, const double* x, double* in,
                                   std::size_t numSamples) const noexcept;
    /** The returns for the span, interpolated from the tank's outputs `out` for its runs. */
    void interpolateSpringReturns(ChannelCircuit::SpringRate& s, const SpringFeed& feed, const double* out,
                                  double* wet, std::size_t numSamples) const noexcept;
    static int springDecimationFor(double rate) noexcept;

    /** The spring tank runs at the engine's rate divided by a whole number, no lower than this. */
    static constexpr double lowestSpringRate = 44100.0;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    double sampleRate = 48000.0;
    std::array<ChannelCircuit, 2> channels;
    std::array<float, numParameters> rawParams = CleanVoicing::Controls::initial;
    std::array<Smoother, numParameters> smoothers;
    bool newSound = false; // the values of this block's setParameter calls are a new sound's

    // While a new sound's controls glide, the tank's drive they give (input gain, tone
    // stack's gain and volume gain) at the end of the last chunk, and the input gain the chain gave: where
    // the last block ended, and where this one ends.
    bool followingNewSound = false;
    double followedDrive = 1.0;
    double inputGainReached = 1.0, inputGainTarget = 1.0;
    // The stored sound was turned by this at the chunk's start; its returns over the chunk
    // glide from the old drive to the new (1 when nothing was turned).
    double wetStep = 1.0;
    // The powers into and out of the first tone stack, averaged over toneGainSeconds, and
    // the chunk's sums; following goes on this many of those times after the controls land,
    // while the average settles on the new tone stack.
    static constexpr double toneGainSeconds = 0.015, toneGainSettleTimes = 3.0;
    double tonePowerIn = 0.0, tonePowerOut = 0.0, toneSumIn = 0.0, toneSumOut = 0.0;
    double settleRemaining = 0.0;
    const PolynomialTable<5>& shapeTable
        = tremoloShapeTable(); // built with the engine, not on the audio thread
    TremoloState tremolo;
    // The optical cell steps at about 48 kHz whatever the rate (its times are 10 and 34 ms).
    static constexpr double cellStepsPerSecond = 48000.0;
    std::size_t cellStep = 1;
    double perCellStep = 1.0;
    double cellAttackStep = 0.99; // per step
    double cellReleaseStep = 0.999;

    bool sharesIdenticalChannels = true;
    bool skipsSilence = true;
    std::array<bool, 2> atRest {}; // each circuit but its tank holds what silence leaves it, to the bit
    std::array<bool, 2> tankClear { true, true }; // and its tank nothing but zeros
    bool reverbWasUp = true; // in the last chunk (a frozen tank is not run)
    std::array<std::size_t, 2> lane { 0, 1 }; // the circuit of each lane, this chunk
    ChannelLockstep lockstep; // both circuits' states are equal

    // A block is worked through in chunks: the controls of each sample first, then each
    // stage over the chunk in signal order.
    static constexpr std::size_t chunkSize = 256;
    std::size_t chunkLength = 0; // samples in the chunk being worked through
    std::array<SampleGains, chunkSize> chunkGains {};
    // The moving controls' ramps, a stretch of the chunk at a time.
    static constexpr std::size_t controlTrackLength = 32;
    std::array<std::array<float, controlTrackLength>, numParameters> controlTracks {};
    std::size_t gainsIndexMask = chunkSize - 1; // 0 while one set of gains serves the chunk
    static_assert((chunkSize & (chunkSize - 1)) == 0, "the index mask needs a power of two");
    std::array<bool, chunkSize> chunkToneUpdate {};
    std::array<std::array<double, chunkSize>, 2> chunkSignal {}; // per channel
    std::array<std::array<double, chunkSize>, 2> chunkTone {}; // and then the spring tank's samples
    std::array<std::array<double, chunkSize>, 2> chunkWet {};
    std::array<double, chunkSize> chunkTremolo {}, chunkSupply {}; // the tremolo's level and V2's supply
    bool tremoloMoves = false; // and then they hold a value per sample
    // V2's supply terms, where the tremolo moves them, are worked out exactly this often and
    // followed in a straight line between (every sample at 48 kHz, every 4th at 192 kHz).
    static constexpr double supplyPointsPerSecond = 48000.0;
    std::size_t supplyPointStep = 1;
    // V1 runs this far ahead of V2 in one circuit; V2's supply points are worked out a stretch at a time.
    static constexpr std::size_t preampStretch = 32;
    std::array<wdf::WdfTriodeStage::SupplyPoint, preampStretch> v2SupplyPoints {};

    int springDecimation = 1; // engine samples per tank sample
    double springInputScale = 1.0;

    // Engine samples between tone-stack updates while a control ramps, and the countdown.
    // (Every 1/6000 s whatever the rate: 16 samples at 96 kHz, 32 at 192 kHz.)
    static constexpr double toneStackRampsPerSecond = 6000.0;
    int toneStackRampInterval = 16;
    int toneStackCountdown = 0;

    // The volume gain costs a power of ten; it is recomputed only when the volume moves.
    float volumeOfGain = -1.0f;
    double volumeGain = 0.0;
};
} // namespace amp_dsp
