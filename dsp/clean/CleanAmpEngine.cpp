#include "dsp/clean/CleanAmpEngine.h"

#include "dsp/core/FastMath.h"
#include "dsp/core/FiniteSamples.h"
#include "dsp/core/PolynomialTable.h"
#include "dsp/core/StageRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace amp_dsp
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

namespace voicing = CleanVoicing;

const double outputTrim = std::pow(10.0, voicing::Output::trimDb / 20.0);

constexpr const char* engineName = "chowdsp_wdf (Vandrel Clean)";

/** Calls f on each of the circuit's stages, in signal order. */
template <typename Circuit, typename F> void forEachStage(Circuit& circuit, F&& f)
{
    std::apply([&f](auto&... stage) { (f(stage), ...); }, circuit.stages());
}

} // namespace

CleanAmpEngine::CleanAmpEngine()
{
    for (auto& circuit : channels)
    {
        circuit.v1.setParams(voicing::v1Triode);
        circuit.toneStack.setParams(voicing::toneStack);
        circuit.v2.setParams(voicing::v2Triode);
        circuit.powerStage.setParams(voicing::powerStage);
    }
    setFilterCorners();
}

void CleanAmpEngine::setFilterCorners() noexcept
{
    for (auto& circuit : channels)
    {
        circuit.brightFilter.setCutoff(voicing::Bright::cornerHz, voicing::Bright::ohms);
        circuit.outputHighPass.setCutoff(voicing::Output::highPassHz, voicing::Output::highPassOhms);
    }
}

void CleanAmpEngine::reserveForSampleRate(double maximumRate)
{
    for (auto& circuit : channels)
    {
        circuit.springTank.reserveForSampleRate(std::min(maximumRate, 2.0 * lowestSpringRate));
        circuit.powerStage.reserveForSampleRate(maximumRate);
    }
}

void CleanAmpEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    prepareAt(stageSampleRate(spec.sampleRate), false);
}

void CleanAmpEngine::changeRate(const juce::dsp::ProcessSpec& spec)
{
    const double rate = stageSampleRate(spec.sampleRate);
    const double tankRate = sampleRate / static_cast<double>(springDecimation);
    const double newTankRate = rate / static_cast<double>(springDecimationFor(rate));
    prepareAt(rate, std::abs(newTankRate - tankRate) <= 1.0e-9 * tankRate);
}

void CleanAmpEngine::prepareAt(double rate, bool keepSpring) noexcept
{
    sampleRate = rate;
    springDecimation = springDecimationFor(sampleRate);
    supplyPointStep = static_cast<std::size_t>(std::max(1L, std::lround(sampleRate / supplyPointsPerSecond)));
    toneStackRampInterval = std::max(1, static_cast<int>(std::lround(sampleRate / toneStackRampsPerSecond)));
    springInputScale = 1.0 / static_cast<double>(springDecimation);

    for (auto& circuit : channels)
        forEachStage(circuit,
                     [this, keepSpring](auto& stage)
                     {
                         // The tank runs at its own, decimated rate.
                         if constexpr (std::is_same_v<std::decay_t<decltype(stage)>, SpringTank>)
                         {
                             if (!keepSpring)
                                 stage.prepare(sampleRate / static_cast<double>(springDecimation));
                         }
                         else
                             stage.prepare(sampleRate);
                     });
    setFilterCorners();

    cellStep = static_cast<std::size_t>(std::max(1L, std::lround(sampleRate / cellStepsPerSecond)));
    perCellStep = 1.0 / static_cast<double>(cellStep);
    const double stepRate = sampleRate / static_cast<double>(cellStep);
    cellAttackStep = std::exp(-1.0 / std::max(voicing::Tremolo::cellAttackSeconds * stepRate, 1.0));
    cellReleaseStep = std::exp(-1.0 / std::max(voicing::Tremolo::cellReleaseSeconds * stepRate, 1.0));

    // No ramp after a (re)prepare: each smoother starts where its parameter is.
    for (std::size_t i = 0; i < smoothers.size(); ++i)
    {
        smoothers[i].reset(rampSteps(i));
        smoothers[i].setCurrentAndTargetValue(rawParams[i]);
    }
    followingNewSound = false;
    wetStep = 1.0;
    tonePowerIn = tonePowerOut = 0.0;

    resetState(keepSpring);
}

void CleanAmpEngine::reset()
{
    resetState(false);
}

void CleanAmpEngine::resetState(bool keepSpring) noexcept
{
    for (auto& circuit : channels)
    {
        forEachStage(circuit,
                     [keepSpring](auto& stage)
                     {
                         if constexpr (std::is_same_v<std::decay_t<decltype(stage)>, SpringTank>)
                         {
                             if (keepSpring)
                                 return;
                         }
                         stage.reset();
                     });
        if (keepSpring)
        {
            // The tank's last two returns go on being interpolated; the engine samples of a
            // run at the old rate, not yet complete, are dropped.
            circuit.spring.sum = 0.0;
            circuit.spring.count = 0;
        }
        else
            circuit.spring = {};
    }

    // The tremolo's swing is a matter of time, not of rate: it goes on with the tank, its
    // optical cell taking its next step, one of the new rate's, from where it is.
    if (keepSpring)
    {
        tremolo.cell = tremolo.nextCell = tremolo.envelope;
        tremolo.countdown = 0;
    }
    else
    {
        tremolo = {};
        tankClear = { true, true };
    }
    atRest = { false, false };

    // Kept tanks are alike in both channels only if the channels were in step already.
    if (sharesIdenticalChannels && (!keepSpring || lockstep.isInLockstep()))
        lockstep.restart();
}

void CleanAmpEngine::setSharesIdenticalChannels(bool shouldShare) noexcept
{
    // From here on the second circuit runs on its own: it starts from the state it would
    // have had if it had run all along.
    if (!shouldShare)
        lockstep.leave([this] { copyCircuitState(channels[1], channels[0]); });
    sharesIdenticalChannels = shouldShare;
}

void CleanAmpEngine::copyCircuitState(ChannelCircuit& to, const ChannelCircuit& from) noexcept
{
    std::apply(
        [&from](auto&... toStages) {
            std::apply([&](const auto&... fromStages) { (toStages.copyStateFrom(fromStages), ...); },
                       from.stages());
        },
        to.stages());
    to.spring = from.spring;
    const auto toIndex = static_cast<std::size_t>(&to - channels.data());
    const auto fromIndex = static_cast<std::size_t>(&from - channels.data());
    atRest[toIndex] = atRest[fromIndex];
    tankClear[toIndex] = tankClear[fromIndex];
}

void CleanAmpEngine::setParameter(int index, float value)
{
    // A NaN would pass any clamp and, through the tremolo speed, leave the LFO phase and
    // the optical cell NaN for good; it is ignored like an unknown index.
    if (index < 0 || index >= numParameters || !std::isfinite(value))
        return;

    const auto i = static_cast<std::size_t>(index);
    const float target = std::clamp(value, 0.0f, 1.0f);
    rawParams[i] = target;
    smoothers[i].setTargetValue(target);
}

int CleanAmpEngine::rampSteps(std::size_t control) const noexcept
{
    return static_cast<int>(std::floor(sampleRate * voicing::Controls::rampSeconds[control]));
}

void CleanAmpEngine::setInputGain(float linearGain) noexcept
{
    if (std::isfinite(linearGain) && linearGain > 0.0f)
        inputGainTarget = static_cast<double>(linearGain);
}

std::array<double, CleanAmpEngine::numParameters> CleanAmpEngine::currentControls() const noexcept
{
    std::array<double, numParameters> p {};
    for (std::size_t i = 0; i < smoothers.size(); ++i)
        p[i] = static_cast<double>(smoothers[i].getCurrentValue());
    return p;
}

double CleanAmpEngine::lfoIncrement(double speed) const noexcept
{
    return twoPi * (voicing::Tremolo::lowestHz + voicing::Tremolo::speedSpanHz * speed * speed) / sampleRate;
}

const PolynomialTable<5>& CleanAmpEngine::tremoloShapeTable()
{
    // ((1 - cos p) / 2)^k is |cos(q / 2)|^(2k) in q = p - pi, even in q: a table of quintics on
    // (-pi, pi] holds it to 1e-9 (its flat foot at q = pm pi included).
    static const PolynomialTable<5> table = []
    {
        PolynomialTable<5> t;
        constexpr double pi = 3.14159265358979323846;
        t.build([](double q) { return std::pow((1.0 + std::cos(q)) * 0.5, voicing::Tremolo::shapeExponent); },
                pi + 0.125, 32.0, PolynomialTable<5>::Symmetry::even);
        return t;
    }();
    return table;
}

inline double CleanAmpEngine::tremoloShape(double phase) const noexcept
{
    if constexpr (maths::exact)
        return std::pow((1.0 - std::cos(phase)) * 0.5, voicing::Tremolo::shapeExponent);
    return shapeTable.at(phase - 0.5 * twoPi);
}

inline void CleanAmpEngine::advanceTremolo(TremoloState& t, double intensity, double increment) const noexcept
{
    t.phase += increment;
    if (t.phase >= twoPi)
        t.phase -= twoPi;

    // At intensity 0 the optical cell rests, as it does while the controls rest.
    if (intensity <= 0.0)
    {
        t.nextCell = t.cell = t.envelope;
        t.countdown = 0;
        return;
    }
    if (t.countdown == 0)
    {
        // The cell's next step, from the LFO's shape in the middle of it: what the samples of
        // the step would have brought it, to second order.
        t.cell = t.nextCell;
        double ahead = t.phase + (0.5 * static_cast<double>(cellStep + 1)) * increment;
        if (ahead >= twoPi)
            ahead -= twoPi;
        const double shape = tremoloShape(ahead);
        const double coefficient = shape > t.cell ? cellAttackStep : cellReleaseStep;
        t.nextCell = (1.0 - coefficient) * shape + coefficient * t.cell;
        t.countdown = cellStep;
    }
    t.envelope = t.cell + (t.nextCell - t.cell) * (static_cast<double>(cellStep - t.countdown) * perCellStep);
    --t.countdown;
}

inline CleanAmpEngine::SampleGains
CleanAmpEngine::gainsFor(const std::array<double, numParameters>& p) noexcept
{
    const auto v = static_cast<float>(p[volume]);
    if (v != volumeOfGain)
    {
        volumeOfGain = v;
        volumeGain = volumeGainOf(p[volume]);
    }

    const double quietness = 1.0 - p[volume];

    SampleGains g;
    g.volume = volumeGain;
    g.bright = voicing::Bright::level * quietness * quietness;
    g.reverb = voicing::Reverb::level * p[reverb] * p[reverb];
    g.treble = std::clamp(p[treble], 0.0, 1.0);
    g.bass = std::clamp(p[bass], 0.0, 1.0);
    return g;
}

double CleanAmpEngine::volumeGainOf(double position) noexcept
{
    return voicing::Volume::lowestGain
        + voicing::Volume::gainSpan * (std::pow(10.0, voicing::Volume::taperDecades * position) - 1.0)
        / (std::pow(10.0, voicing::Volume::taperDecades) - 1.0);
}

double CleanAmpEngine::toneStackGain() const noexcept
{
    // Quieter than this, the signal says nothing of the tone stack: taken as unchanged.
    constexpr double silent = 1.0e-12;
    return tonePowerIn > silent ? std::sqrt(tonePowerOut / tonePowerIn) : 1.0;
}

void CleanAmpEngine::measureToneStackGain(std::size_t numSamples) noexcept
{
    // Each power a one-pole average, over several periods of the lowest notes.
    const double keep = std::exp(-static_cast<double>(numSamples) / (toneGainSeconds * sampleRate));
    const double count = static_cast<double>(numSamples);
    tonePowerIn = keep * tonePowerIn + (1.0 - keep) * toneSumIn / count;
    tonePowerOut = keep * tonePowerOut + (1.0 - keep) * toneSumOut / count;
    toneSumIn = toneSumOut = 0.0;
    if (!std::isfinite(tonePowerIn) || !std::isfinite(tonePowerOut))
        tonePowerIn = tonePowerOut = 0.0;
}

void CleanAmpEngine::followNewSound(std::size_t numCircuits, std::size_t numSamples, double share) noexcept
{
    wetStep = 1.0;
    if (!followingNewSound)
        return;

    // What the tank holds was driven by the sound before; turned by each step of the drive
    // as the new sound's controls glide, it ends as the new sound would have left it. The
    // drive is the input gain, the tone stack's gain on what is being played and the
    // volume's (a new drive of the preamp's triodes is not followed).
    const double inputGain = inputGainReached + (inputGainTarget - inputGainReached) * share;
    const double drive = inputGain * toneStackGain() * chunkGains[(numSamples - 1) & gainsIndexMask].volume;
    double step = drive / followedDrive;
    followedDrive = drive;
    if (std::isfinite(step) && step > 0.0 && step != 1.0)
    {
        // Turned up no further than every tank can hold (the returns glide by the same step).
        for (std::size_t j = 0; j < numCircuits && step > 1.0; ++j)
            step = std::max(1.0, std::min(step, channels[j].springTank.storedHeadroom()));
        for (std::size_t j = 0; j < numCircuits; ++j)
        {
            auto& circuit = channels[j];
            circuit.springTank.scaleStoredSound(step);
            circuit.spring.previous *= step;
            circuit.spring.latest *= step;
        }
        wetStep = step;
    }

    // Done once the controls and the input gain have landed and the tone stack's measured
    // gain has settled after them.
    if (inputGainReached == inputGainTarget
        && std::none_of(smoothers.begin(), smoothers.end(),
                        [](const Smoother& s) { return s.isSmoothing(); }))
    {
        settleRemaining -= static_cast<double>(numSamples);
        if (settleRemaining <= 0.0)
            followingNewSound = false;
    }
    else
        settleRemaining = toneGainSettleTimes * toneGainSeconds * sampleRate;
}

int CleanAmpEngine::springDecimationFor(double rate) noexcept
{
    return std::max(1, static_cast<int>(rate / lowestSpringRate));
}

void CleanAmpEngine::runSpringTanks(std::size_t numCircuits, std::size_t start,
                                    std::size_t numSamples) noexcept
{
    // The tank runs at 44.1 to 88.2 kHz whatever the engine's rate: its input is band-limited
    // to 3.6 kHz and its returns lie far below that. The input is averaged over each run of
    // `springDecimation` samples and the return interpolated linearly between the tank's
    // last two outputs, one tank sample (at most 23 us) late. Two channels' tanks run side
    // by side (their drive as two lanes of one computation).
    const std::array<const double*, 2> x { chunkSignal[0].data() + start, chunkSignal[1].data() + start };
    const std::array<double*, 2> wet { chunkWet[0].data() + start, chunkWet[1].data() + start };
    auto& first = circuitOf(0).springTank;
    auto& second = circuitOf(1).springTank;
    if (springDecimation == 1)
    {
        if (numCircuits == 2)
            SpringTank::process(first, second, x[0], x[1], wet[0], wet[1], numSamples);
        else
            first.process(x[0], wet[0], numSamples);
        return;
    }

    // The tank's inputs for the runs that end in this chunk, then its outputs for them all
    // in one go, then the returns between them.
    // (The tone stacks' outputs are spent by now: their room holds the tank's samples.)
    auto& springIn = chunkTone;
    std::array<SpringFeed, 2> feeds {};
    for (std::size_t j = 0; j < numCircuits; ++j)
        feeds[j] = averageSpringInputs(circuitOf(j).spring, x[j], springIn[j].data(), numSamples);
    if (numCircuits == 2 && feeds[0].runs == feeds[1].runs)
        SpringTank::process(first, second, springIn[0].data(), springIn[1].data(), springIn[0].data(),
                            springIn[1].data(), feeds[0].runs);
    else
        for (std::size_t j = 0; j < numCircuits; ++j)
            circuitOf(j).springTank.process(springIn[j].data(), springIn[j].data(), feeds[j].runs);
    for (std::size_t j = 0; j < numCircuits; ++j)
        interpolateSpringReturns(circuitOf(j).spring, feeds[j], springIn[j].data(), wet[j], numSamples);
}

CleanAmpEngine::SpringFeed CleanAmpEngine::averageSpringInputs(const ChannelCircuit::SpringRate& s,
                                                               const double* x, double* in,
                                                               std::size_t numSamples) const noexcept
{
    const auto d = static_cast<std::size_t>(springDecimation);
    if (s.count == 0 && numSamples % d == 0)
    {
        // The chunk holds whole runs (as it does at every oversampled rate but the first
        // chunk after an odd one): the same sums without a count per sample. (A run starts
        // from a sum of 0, which it always has where the count is 0.)
        const std::size_t runs = numSamples / d;
        for (std::size_t r = 0; r < runs; ++r)
        {
            double sum = 0.0;
            for (std::size_t k = 0; k < d; ++k)
                sum += x[r * d + k];
            in[r] = sum * springInputScale;
        }
        return { runs, s.sum, s.count };
    }
    std::size_t runs = 0;
    double sum = s.sum;
    int count = s.count;
    for (std::size_t n = 0; n < numSamples; ++n)
    {
        sum += x[n];
        if (++count == springDecimation)
        {
            in[runs++] = sum * springInputScale;
            sum = 0.0;
            count = 0;
        }
    }
    return { runs, sum, count };
}

void CleanAmpEngine::interpolateSpringReturns(ChannelCircuit::SpringRate& s, const SpringFeed& feed,
                                              const double* out, double* wet,
                                              std::size_t numSamples) const noexcept
{
    const auto d = static_cast<std::size_t>(springDecimation);
    double previous = s.previous, latest = s.latest; // in registers through the loops
    if (s.count == 0 && numSamples % d == 0)
    {
        // Within a run the count goes 1, 2, ..., d - 1 before the next return arrives with
        // the count back at 0.
        for (std::size_t r = 0; r < feed.runs; ++r)
        {
            double* y = wet + r * d;
            for (std::size_t k = 0; k + 1 < d; ++k)
                y[k] = previous + (latest - previous) * (static_cast<double>(k + 2) * springInputScale);
            previous = latest;
            latest = out[r];
            y[d - 1] = previous + (latest - previous) * springInputScale;
        }
    }
    else
    {
        std::size_t run = 0;
        int count = s.count;
        for (std::size_t n = 0; n < numSamples; ++n)
        {
            if (++count == springDecimation)
            {
                previous = latest;
                latest = out[run++];
                count = 0;
            }
            wet[n] = previous + (latest - previous) * (static_cast<double>(count + 1) * springInputScale);
        }
    }
    s.previous = previous;
    s.latest = latest;
    s.sum = feed.sum;
    s.count = feed.count;
}

void CleanAmpEngine::computeChunkGains(std::size_t numSamples) noexcept
{
    chunkLength = numSamples;
    const bool controlsMove
        = std::any_of(smoothers.begin(), smoothers.end(), [](const Smoother& s) { return s.isSmoothing(); });
    gainsIndexMask = chunkSize - 1;
    if (controlsMove)
    {
        // While a control ramps the tone stack follows it every few samples: its matrix
        // costs a 6 x 6 solve, and the ramp moves it by a tiny step per sample.
        // Each control's value for every sample of the chunk first (a ramp for those that
        // move), then each sample's gains from them.
        std::array<bool, numParameters> moving {};
        std::array<double, numParameters> p {};
        for (std::size_t i = 0; i < numParameters; ++i)
        {
            moving[i] = smoothers[i].isSmoothing();
            if (!moving[i])
                p[i] = static_cast<double>(smoothers[i].getNextValue());
        }
        tremoloMoves = false;
        TremoloState t = tremolo;
        int countdown = toneStackCountdown;
        const double restingIncrement = lfoIncrement(p[tremoloSpeed]);
        for (std::size_t start = 0; start < numSamples; start += controlTrackLength)
        {
            const std::size_t length = std::min(controlTrackLength, numSamples - start);
            for (std::size_t i = 0; i < numParameters; ++i)
                if (moving[i])
                {
                    // (A local copy of the smoother, and of the track's start, keeps the
                    // ramp in registers.)
                    Smoother smoother = smoothers[i];
                    float* track = controlTracks[i].data();
                    for (std::size_t n = 0; n < length; ++n)
                        track[n] = smoother.getNextValue();
                    smoothers[i] = smoother;
                }
            for (std::size_t k = 0; k < length; ++k)
            {
                const std::size_t n = start + k;
                for (std::size_t i = 0; i < numParameters; ++i)
                    if (moving[i])
                        p[i] = static_cast<double>(controlTracks[i][k]);
                advanceTremolo(t, p[tremoloIntensity],
                               moving[tremoloSpeed] ? lfoIncrement(p[tremoloSpeed]) : restingIncrement);
                chunkGains[n] = gainsFor(p);
                const double depth = p[tremoloIntensity] * t.envelope;
                chunkTremolo[n] = 1.0 - voicing::Tremolo::levelDepth * depth;
                chunkSupply[n] = 1.0 - voicing::Tremolo::supplyDepth * depth;
                tremoloMoves = tremoloMoves || chunkTremolo[n] != 1.0 || chunkSupply[n] != 1.0;
                chunkToneUpdate[n] = countdown-- == 0;
                if (chunkToneUpdate[n])
                    countdown = toneStackRampInterval - 1;
            }
        }
        tremolo = t;
        toneStackCountdown = countdown;
        return;
    }

    // Controls at rest: every gain is worked out once. Only the tremolo's LFO and optical
    // cell move per sample, and at intensity 0 the tremolo does nothing at all (its LFO
    // keeps its pace, so that it comes back in phase).
    const auto p = currentControls();
    const SampleGains gains = gainsFor(p);
    std::fill_n(chunkToneUpdate.begin(), numSamples, false);
    chunkToneUpdate[0] = true;
    toneStackCountdown = 0;

    chunkGains[0] = gains;
    gainsIndexMask = 0; // every sample reads the first
    tremoloMoves = p[tremoloIntensity] > 0.0;
    if (!tremoloMoves)
    {
        tremolo.phase = std::fmod(
            tremolo.phase + lfoIncrement(p[tremoloSpeed]) * static_cast<double>(numSamples), twoPi);
        return;
    }

    // The tremolo alone moves: its level and V2's supply, sample by sample.
    TremoloState t = tremolo;
    const double increment = lfoIncrement(p[tremoloSpeed]);
    for (std::size_t n = 0; n < numSamples; ++n)
    {
        advanceTremolo(t, p[tremoloIntensity], increment);
        const double depth = p[tremoloIntensity] * t.envelope;
        chunkTremolo[n] = 1.0 - voicing::Tremolo::levelDepth * depth;
        chunkSupply[n] = 1.0 - voicing::Tremolo::supplyDepth * depth;
    }
    tremolo = t;
}

void CleanAmpEngine::runToPowerStage(std::size_t numCircuits, const std::array<float*, 2>& data,
                                     std::size_t start, std::size_t numSamples) noexcept
{
    // Stage by stage over the chunk rather than sample by sample through the chain: each
    // stage's own recursion is then all that holds the next sample back, and the work
    // around it overlaps. Every stage sees the same samples in the same order either way.
    for (std::size_t j = 0; j < numCircuits; ++j)
        for (std::size_t n = 0; n < numSamples; ++n)
            chunkSignal[j][n] = static_cast<double>(data[j][start + n]);

    // The triodes run a block at a time (their state stays in registers), two channels as
    // the two lanes of one computation (the same numbers as one after the other); each
    // answers a finite number.
    const auto triodes = [&](wdf::WdfTriodeStage ChannelCircuit::*stage, auto supply)
    {
        double* first = chunkSignal[0].data();
        if (numCircuits == 2)
        {
            double* second = chunkSignal[1].data();
            wdf::WdfTriodeStage::process(circuitOf(0).*stage, circuitOf(1).*stage, first, second, first,
                                         second, numSamples, supply);
        }
        else
            (circuitOf(0).*stage).process(first, first, numSamples, supply);
    };
    if (numCircuits == 1)
        runPreampStaggered(numSamples);
    else
    {
        triodes(&ChannelCircuit::v1, 1.0);
        runToneStacksAndVolume(numCircuits, 0, numSamples);
        double* first = chunkSignal[0].data();
        double* second = chunkSignal[1].data();
        if (tremoloMoves)
            for (std::size_t from = 0; from < numSamples; from += preampStretch)
            {
                const std::size_t n = std::min(preampStretch, numSamples - from);
                const auto* points = v2SupplyPointsFor(from, n);
                wdf::WdfTriodeStage::process(circuitOf(0).v2, circuitOf(1).v2, first + from, second + from,
                                             first + from, second + from, n, points, points);
            }
        else
            triodes(&ChannelCircuit::v2, 1.0);
    }
    runReverbsAndTremolo(numCircuits, numSamples);
}

void CleanAmpEngine::runPreampStaggered(std::size_t numSamples) noexcept
{
    // V2 works through each stretch while V1 works through the next, side by side as two
    // lanes (V1 at full supply, V2 at its own): one chain's two triodes then cost about what
    // one costs. Each stage still sees the same samples in the same order, so the numbers
    // are those of one stage after the other.
    constexpr std::size_t stretch = preampStretch;
    auto& circuit = circuitOf(0);
    double* a = chunkSignal[0].data();
    std::size_t ahead = std::min(stretch, numSamples); // V1 has run up to here
    circuit.v1.process(a, a, ahead, 1.0);
    if (!tremoloMoves)
        circuit.v2.process(a, a, 0, 1.0); // (its supply factor, for the pairs below)
    for (std::size_t start = 0; start < numSamples;)
    {
        const std::size_t end = ahead;
        runToneStacksAndVolume(1, start, end);
        const auto* points = tremoloMoves ? v2SupplyPointsFor(start, end - start) : nullptr;
        const std::size_t together = std::min(stretch, numSamples - ahead);
        if (together > 0)
            wdf::WdfTriodeStage::process(circuit.v1, circuit.v2, a + ahead, a + start, a + ahead, a + start,
                                         together, nullptr, points);
        if (together < end - start)
        {
            const std::size_t from = start + together;
            if (points != nullptr)
                circuit.v2.process(a + from, a + from, end - from, points + together);
            else
                circuit.v2.process(a + from, a + from, end - from, 1.0);
        }
        ahead += together;
        start = end;
    }
}

const wdf::WdfTriodeStage::SupplyPoint* CleanAmpEngine::v2SupplyPointsFor(std::size_t start,
                                                                          std::size_t numSamples) noexcept
{
    // V2's supply where the tremolo pulls it: its terms for a stretch, worked out ahead of its
    // loop (the two circuits' V2 are alike, so one serves both).
    circuitOf(0).v2.supplyPointsFor(chunkSupply.data(), chunkLength, start, numSamples, v2SupplyPoints.data(),
                                    supplyPointStep);
    return v2SupplyPoints.data();
}

void CleanAmpEngine::runToneStacksAndVolume(std::size_t numCircuits, std::size_t begin,
                                            std::size_t stop) noexcept
{
    // The tone stack runs in blocks between the samples where its controls are taken, two
    // channels (whose matrices agree) as the two lanes of one computation, their matrix
    // solved once.
    for (std::size_t start = begin; start < stop;)
    {
        if (chunkToneUpdate[start])
            for (std::size_t j = 0; j < numCircuits; ++j)
                circuitOf(j).toneStack.setControls(chunkGains[start & gainsIndexMask].bass, voicing::fixedMid,
                                                   chunkGains[start & gainsIndexMask].treble);
        if (numCircuits == 2)
            wdf::WdfPassiveToneStack::updateScattering(circuitOf(0).toneStack, circuitOf(1).toneStack);
        else if (circuitOf(0).toneStack.isDirty())
            circuitOf(0).toneStack.updateScattering();
        std::size_t end = start + 1;
        while (end < stop && !chunkToneUpdate[end])
            ++end;
        if (numCircuits == 2)
            wdf::WdfPassiveToneStack::process(circuitOf(0).toneStack, circuitOf(1).toneStack,
                                              chunkSignal[0].data() + start, chunkSignal[1].data() + start,
                                              chunkTone[0].data() + start, chunkTone[1].data() + start,
                                              end - start);
        else
            circuitOf(0).toneStack.process(chunkSignal[0].data() + start, chunkTone[0].data() + start,
                                           end - start);
        start = end;
    }

    // What goes in and out of the first channel's tone stack, for its gain on what is played
    // (nothing while that channel rests in silence and is not worked out, as working it out
    // would give).
    for (std::size_t n = begin; n < stop && lane[0] == 0; ++n)
    {
        toneSumIn += chunkSignal[0][n] * chunkSignal[0][n];
        toneSumOut += chunkTone[0][n] * chunkTone[0][n];
    }

    // The bright filter and the mix, on a local copy of the filter (its state in a register
    // rather than in memory on its recursion's path), two channels as two lanes.
    const auto mix = [this, begin, stop](auto& bright, auto load, auto store)
    {
        if (gainsIndexMask == 0)
        {
            const double brightShare = chunkGains[0].bright, volumeShare = chunkGains[0].volume;
            for (std::size_t n = begin; n < stop; ++n)
            {
                const auto x = load(n);
                store(n, bright.toResistor(x) * brightShare + x * volumeShare);
            }
        }
        else
        {
            for (std::size_t n = begin; n < stop; ++n)
            {
                const auto& g = chunkGains[n];
                const auto x = load(n);
                store(n, bright.toResistor(x) * g.bright + x * g.volume);
            }
        }
    };
    auto& first = circuitOf(0).brightFilter.section();
    if (numCircuits == 2)
    {
        auto& second = circuitOf(1).brightFilter.section();
        auto bright = wdf::pairOf(first, second);
        mix(
            bright, [this](std::size_t n) { return lanes::pair(chunkTone[0][n], chunkTone[1][n]); },
            [this](std::size_t n, lanes::Double2 y)
            {
                chunkSignal[0][n] = y[0];
                chunkSignal[1][n] = y[1];
            });
        wdf::storeLanes(bright, first, second);
    }
    else
    {
        auto bright = first;
        mix(
            bright, [this](std::size_t n) { return chunkTone[0][n]; },
            [this](std::size_t n, double y) { chunkSignal[0][n] = y; });
        first.stored = bright.stored;
    }
}

void CleanAmpEngine::runReverbsAndTremolo(std::size_t numCircuits, std::size_t numSamples) noexcept
{
    // The tank is frozen, not cleared, while the reverb is down: it runs over each span of
    // the chunk where the reverb is up.
    for (std::size_t start = 0; start < numSamples;)
    {
        const bool up = chunkGains[start & gainsIndexMask].reverb > voicing::Reverb::freezeBelow;
        std::size_t end = gainsIndexMask == 0 ? numSamples : start + 1;
        while (end < numSamples
               && (chunkGains[end & gainsIndexMask].reverb > voicing::Reverb::freezeBelow) == up)
            ++end;
        if (up)
            runSpringTanks(numCircuits, start, end - start);
        else
            for (std::size_t j = 0; j < numCircuits; ++j)
                std::fill(chunkWet[j].begin() + static_cast<std::ptrdiff_t>(start),
                          chunkWet[j].begin() + static_cast<std::ptrdiff_t>(end), 0.0);
        start = end;
    }

    // The stored sound was turned by the whole step at once at the chunk's start (its
    // returns over the chunk all come from what was stored then: the shortest line is longer
    // than a chunk); they glide from the old drive to the new instead.
    if (wetStep != 1.0)
        for (std::size_t n = 0; n < numSamples; ++n)
        {
            const double glide
                = (1.0 + (wetStep - 1.0) * static_cast<double>(n + 1) / static_cast<double>(numSamples))
                / wetStep;
            for (std::size_t j = 0; j < numCircuits; ++j)
                chunkWet[j][n] *= glide;
        }

    // (A sample that is not a finite number is taken as silence where the power stage
    // takes it.)
    for (std::size_t j = 0; j < numCircuits; ++j)
    {
        double* a = chunkSignal[j].data();
        const double* wet = chunkWet[j].data();
        if (gainsIndexMask == 0 && !tremoloMoves)
        {
            const double wetGain = chunkGains[0].reverb;
            for (std::size_t n = 0; n < numSamples; ++n)
                a[n] = a[n] + wet[n] * wetGain;
        }
        else if (gainsIndexMask == 0)
        {
            const double wetGain = chunkGains[0].reverb;
            for (std::size_t n = 0; n < numSamples; ++n)
                a[n] = (a[n] + wet[n] * wetGain) * chunkTremolo[n];
        }
        else
        {
            for (std::size_t n = 0; n < numSamples; ++n)
                a[n] = (a[n] + wet[n] * chunkGains[n].reverb) * chunkTremolo[n];
        }
    }
}

void CleanAmpEngine::process(juce::dsp::AudioBlock<float>& block)
{
    if (newSound && !followingNewSound)
    {
        followingNewSound = true;
        settleRemaining = toneGainSettleTimes * toneGainSeconds * sampleRate;
        followedDrive = inputGainReached * toneStackGain()
            * volumeGainOf(static_cast<double>(smoothers[volume].getCurrentValue()));

        // A tank frozen while the reverb was down holds what rang before that, which the sound
        // before did not play: a new sound's reverb starts without it.
        const auto r = static_cast<double>(smoothers[reverb].getCurrentValue());
        if (voicing::Reverb::level * r * r <= voicing::Reverb::freezeBelow)
            for (auto& circuit : channels)
            {
                circuit.springTank.reset();
                circuit.spring = {};
            }
    }
    newSound = false; // it held for the values set before this block

    const std::size_t numChannels = std::min<std::size_t>(block.getNumChannels(), channels.size());
    const std::size_t numSamples = block.getNumSamples();

    std::array<float*, 2> data {};
    for (std::size_t j = 0; j < numChannels; ++j)
        data[j] = block.getChannelPointer(j);

    // A block with no samples, or no channels, leaves everything as it was.
    if (numSamples == 0 || numChannels == 0)
        return;

    // Two circuits that parted and have both come to rest in silence share one again.
    if (sharesIdenticalChannels && numChannels == 2 && !lockstep.isInLockstep() && atRest[0] && atRest[1]
        && tankClear[0] && tankClear[1] && channels[0].spring.count == channels[1].spring.count
        && isSilent(data[0], numSamples) && isSilent(data[1], numSamples))
        lockstep.rejoin();

    // Identical channels: the first circuit's output serves both. The first block that is
    // not (different samples, or the first channel alone) hands the second circuit the
    // first one's state, and from then on each runs on its own.
    const bool shared = lockstep.canShare(data[0], numChannels == 2 ? data[1] : nullptr, numSamples,
                                          [this] { copyCircuitState(channels[1], channels[0]); });
    const std::size_t numCircuits = shared ? 1 : numChannels;

    for (std::size_t start = 0; start < numSamples; start += chunkSize)
    {
        const std::size_t n = std::min(chunkSize, numSamples - start);
        computeChunkGains(n);
        followNewSound(numCircuits, n, static_cast<double>(start + n) / static_cast<double>(numSamples));

        // A circuit at rest whose input is silent gives silence, to the bit, without being
        // worked out (its tank need only be clear while the reverb is up: a frozen tank is
        // not run); the others run, as lanes 0 and 1 of the stages' loops.
        bool reverbUp = false;
        for (std::size_t i = 0; i < n && !reverbUp; ++i)
            reverbUp = chunkGains[i & gainsIndexMask].reverb > voicing::Reverb::freezeBelow;
        reverbWasUp = reverbUp;
        std::array<bool, 2> silent {}, skipped {};
        std::array<float*, 2> laneData {};
        std::size_t numLanes = 0;
        for (std::size_t j = 0; j < numCircuits; ++j)
        {
            silent[j] = isSilent(data[j] + start, n);
            if (silent[j] && atRest[j] && (tankClear[j] || !reverbUp) && skipsSilence && !tremoloMoves)
            {
                restThroughSilence(channels[j], data[j] + start, n, reverbUp);
                skipped[j] = true;
                continue;
            }
            lane[numLanes] = j;
            laneData[numLanes] = data[j];
            ++numLanes;
        }

        if (numLanes > 0)
        {
            runToPowerStage(numLanes, laneData, start, n);

            // Two channels go through the power stage as the two lanes of one computation;
            // the output high-pass and trim ride along in its loop.
            const auto tail = [&](std::size_t k) {
                return wdf::WdfPowerStage::OutputTail { circuitOf(k).outputHighPass, outputTrim,
                                                        laneData[k] + start };
            };
            if (numLanes == 2)
                wdf::WdfPowerStage::process(circuitOf(0).powerStage, circuitOf(1).powerStage,
                                            chunkSignal[0].data(), chunkSignal[1].data(), n, tail(0),
                                            tail(1));
            else
                circuitOf(0).powerStage.process(chunkSignal[0].data(), n, tail(0));
        }
        lane = { 0, 1 };
        measureToneStackGain(n);

        // After silence a circuit's state comes to rest: what lies below the settling level
        // is taken as the rest it tends to (V2's rest follows its supply, so not while the
        // tremolo moves it).
        for (std::size_t j = 0; j < numCircuits; ++j)
        {
            if (skipped[j])
                continue;
            atRest[j] = silent[j] && !tremoloMoves && settle(channels[j]);
            // (A frozen tank is not run, and keeps what it holds.)
            if (reverbUp)
                tankClear[j] = silent[j] && settleTank(channels[j]);
        }

        if (shared)
            std::copy_n(data[0] + start, n, data[1] + start);
    }
    if (shared)
    {
        atRest[1] = atRest[0];
        tankClear[1] = tankClear[0];
    }
    inputGainReached = inputGainTarget;
}

bool CleanAmpEngine::settle(ChannelCircuit& circuit) noexcept
{
    // Every stage but the tank (see process()) settles what it can, whether or not the others
    // are at rest.
    bool rests = true;
    forEachStage(circuit,
                 [&rests](auto& stage)
                 {
                     if constexpr (!std::is_same_v<std::decay_t<decltype(stage)>, SpringTank>)
                         rests = stage.settle(lanes::settlingLevel) && rests;
                 });
    return rests;
}

bool CleanAmpEngine::settleTank(ChannelCircuit& circuit) noexcept
{
    // The tank, and what feeds it and takes its returns at its own rate.
    auto& s = circuit.spring;
    const bool feedRests = std::abs(s.sum) < lanes::settlingLevel
        && std::abs(s.previous) < lanes::settlingLevel && std::abs(s.latest) < lanes::settlingLevel;
    if (feedRests)
        s.sum = s.previous = s.latest = 0.0;
    return circuit.springTank.settle(lanes::settlingLevel) && feedRests;
}

void CleanAmpEngine::restThroughSilence(ChannelCircuit& circuit, float* output, std::size_t numSamples,
                                        bool reverbUp) noexcept
{
    // Nothing but the tank's lines and its rate's count moves, and they only while the
    // reverb is up.
    std::fill_n(output, numSamples, 0.0f);
    if (!reverbUp)
        return;
    auto& s = circuit.spring;
    const auto total = static_cast<std::size_t>(s.count) + numSamples;
    const auto d = static_cast<std::size_t>(springDecimation);
    circuit.springTank.skipSilence(total / d);
    s.count = static_cast<int>(total % d);
}

float CleanAmpEngine::getSagDb() const
{
    return channels[0].powerStage.getSagDb();
}

const char* CleanAmpEngine::getName() const
{
    return engineName;
}
} // namespace amp_dsp
