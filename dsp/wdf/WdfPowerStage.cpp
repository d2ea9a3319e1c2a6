#include "dsp/wdf/WdfPowerStage.h"

#include "dsp/core/Lanes.h"
#include "dsp/core/StageRate.h"
#include "dsp/wdf/RcCorner.h"
#include "dsp/wdf/elements/DiodePairT.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace amp_dsp::wdf
{
namespace
{
constexpr double highPassOhms = 100.0e3;
constexpr double lowPassOhms = 10.0e3;

// The drive's make-up for the feedback, the feedback's share and the presence's.
constexpr double makeUpPerFeedback = 0.65;
constexpr double feedbackScale = 0.55;
constexpr double presenceScale = 0.65;
constexpr double presenceInFeedback = 0.55;
constexpr double shapeScale = 0.15;

// The diode table: the received wave up to 16 V either way (beyond it the pair is solved),
// 32 nodes to the volt; a cubic around each holds the voltage to about 1e-9 V, 1.4e-7 V
// next to the two kinks of omega4's branches (tested).
constexpr double diodeTableVolts = 16.0;
constexpr double diodeTableNodesPerVolt = 32.0;

// Oversampling factors whose rates reserveForSampleRate() prepares for, as divisors of the
// highest one.
constexpr std::array<double, 3> rateDivisors { 1.0, 2.0, 4.0 };

/** One-pole coefficient for a time constant of `ms` milliseconds (at least one sample). */
double smoothingCoefficient(double ms, double sampleRate) noexcept
{
    return std::exp(-1.0 / std::max(ms * 0.001 * sampleRate, 1.0));
}

/** Port resistance of a trapezoidal capacitor, ohms. */
double capacitorOhms(double farads, double rate) noexcept
{
    return 1.0 / ((2.0 * farads) * rate);
}
} // namespace

WdfPowerStage::WdfPowerStage() noexcept
{
    applyParams();
    reset();
}

const PolynomialTable<5>& WdfPowerStage::lnCoshTableInstance()
{
    static const PolynomialTable<5> table = []
    {
        PolynomialTable<5> t;
        // ln cosh without overflow or cancellation: |x| - ln 2 + log1p(e^(-2|x|)).
        t.build(
            [](double x)
            {
                const double ax = std::abs(x);
                return ax - 0.69314718055994530942 + std::log1p(std::exp(-2.0 * ax));
            },
            16.0, 16.0, PolynomialTable<5>::Symmetry::even);
        return t;
    }();
    return table;
}

WdfPowerStage::Network WdfPowerStage::networkAt(double rate, const PowerStageParams& values) noexcept
{
    // Source and capacitor in series (port 1 the source), in parallel with the load (port 1
    // the series pair), under the diode pair.
    const double seriesOhms = values.sourceResistance + capacitorOhms(values.couplingCap, rate);
    const double seriesSiemens = 1.0 / seriesOhms;
    const double parallelSiemens = seriesSiemens + 1.0 / values.loadResistance;

    Network n;
    n.parallelShare = seriesSiemens / parallelSiemens;
    n.sourceShare = values.sourceResistance / seriesOhms;
    n.capacitorShare = 1.0 - n.sourceShare;
    n.diode.set(values.diodeSaturationCurrent, values.diodeThermalVoltage, 1.0);
    n.logRIsOverVt = std::log((1.0 / parallelSiemens) * n.diode.is * n.diode.invVt);
    return n;
}

bool WdfPowerStage::sameNetwork(const Network& a, const Network& b) noexcept
{
    return std::memcmp(&a, &b, sizeof(Network)) == 0;
}

double WdfPowerStage::solveDiodeVoltage(double a, const Network& network) noexcept
{
    return 0.5 * (a + wdft::diodePairReflection(a, network.logRIsOverVt, network.diode));
}

WdfPowerStage::Section WdfPowerStage::highPassSection(double hz, double ohms, double rate) noexcept
{
    // Capacitor then resistor in series under the source: with s = Rc / (Rc + R) the
    // resistor's voltage is (1 - s)(x - z) and the capacitor's wave moves by 2 s (x - z).
    const double farads = rc::capacitanceForCorner(rc::clampCorner(hz, 1.0, rate), ohms);
    const double c = capacitorOhms(farads, rate);
    const double s = c / (c + rc::floorResistance(ohms));
    return { 1.0 - s, 2.0 * s };
}

WdfPowerStage::Section WdfPowerStage::lowPassSection(double hz, double ohms, double rate) noexcept
{
    // Resistor then capacitor: with s = R / (R + Rc) the capacitor's voltage is
    // x - s (x - z) and its wave moves by 2 (1 - s)(x - z).
    const double farads = rc::capacitanceForCorner(rc::clampCorner(hz, 20.0, rate), ohms);
    const double r = rc::floorResistance(ohms);
    const double s = r / (r + capacitorOhms(farads, rate));
    return { s, 2.0 * (1.0 - s) };
}

void WdfPowerStage::setParams(const PowerStageParams& newParams) noexcept
{
    params = newParams;
    applyParams();
}

void WdfPowerStage::applyParams() noexcept
{
    // The supply never falls so low that the drive's divisor would need its own floor.
    constexpr double lowestDriveDivisor = 0.45;
    lowestSupply = params.lowestSupply >= lowestDriveDivisor ? params.lowestSupply : lowestDriveDivisor;
    network = networkAt(sampleRate, params);
    selectDiodeTable();

    presence = highPassSection(params.presenceHpfHz, highPassOhms, sampleRate);
    highPass = highPassSection(params.highPassHz, highPassOhms, sampleRate);
    lowPass = lowPassSection(params.lowPassHz, lowPassOhms, sampleRate);
    outputHighPass = highPassSection(params.outputHighPassHz, highPassOhms, sampleRate);

    const double w = presenceScale * params.presence;
    const double feedback = feedbackScale * params.feedbackAmount;
    const double presenceGain = feedback * presenceInFeedback * w;
    inputGain = (1.0 + makeUpPerFeedback * params.feedbackAmount) * params.inputDrive;
    presenceFeedGain = presenceGain * presence.outputShare;
    feedbackSlope = presenceFeedGain - feedback;
    shapeGain = shapeScale * params.shapeAmount;
    limiterSlopePerHeadroom = limiterSlope / params.headroom;
    transformerSlope = (1.0 - lowPass.outputShare) * highPass.outputShare;

    sagAttackGain = 1.0 - smoothingCoefficient(params.sagAttackMs, sampleRate);
    sagReleaseGain = 1.0 - smoothingCoefficient(params.sagReleaseMs, sampleRate);
}

void WdfPowerStage::reserveForSampleRate(double maximumRate)
{
    for (std::size_t i = 0; i < diodeTables.size(); ++i)
    {
        auto& table = diodeTables[i];
        const double rate = stageSampleRate(maximumRate / rateDivisors[i]);
        const Network atRate = networkAt(rate, params);
        if (table.rate == rate && sameNetwork(table.network, atRate) && table.voltage.isBuilt())
            continue;
        table.rate = rate;
        table.network = atRate;
        table.voltage.build([&atRate](double a) { return solveDiodeVoltage(a, atRate); }, diodeTableVolts,
                            diodeTableNodesPerVolt, PolynomialTable<3>::Symmetry::odd);
    }

    // The table in use may have been rebuilt for another rate.
    selectDiodeTable();
}

const PolynomialTable<3> WdfPowerStage::noTable;

void WdfPowerStage::selectDiodeTable() noexcept
{
    diodeTable = &noTable;
    if constexpr (!maths::exact)
        for (const auto& table : diodeTables)
            if (table.rate == sampleRate && sameNetwork(table.network, network) && table.voltage.isBuilt())
                diodeTable = &table.voltage;
    diodeInputScale = network.parallelShare * diodeTable->nodesPerUnit();
}

void WdfPowerStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    applyParams();
    reset();
}

template <typename V, typename Load, typename Store>
void WdfPowerStage::run(StateOf<V>& s, std::size_t numSamples, Load&& load, Store&& store) const noexcept
{
    constexpr double maxDriveVolts = 16.0;
    constexpr double envelopePerVolt = 1.15;
    constexpr double highestEnvelope = 1.5;
    constexpr double maxFeedbackVolts = 3.0;

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        // The input is averaged over two samples, a zero at the oversampled Nyquist frequency:
        // the top octave of the preamp's clipped output would only fold back in the clippers
        // below. It sits outside the feedback loop, so that the loop keeps its timing.
        // A sample that is not a finite number counts as silence, so that it cannot poison
        // the feedback loop and the sag envelope for good.
        const V x = lanes::select(lanes::isFinite(load(i)), load(i), V {});

        const V averagedInput = 0.5 * (x + s.previousInput);
        s.previousInput = x;

        // The supply follows the envelope as it was two samples before (one sample later than
        // the tightest loop would, some microseconds on a time constant of milliseconds: the
        // envelope's path then stays off the feedback loop's); the drive is divided by it and
        // the limiter's ceiling scales with it (the supply never falls below 0.45, so the
        // drive's divisor needs no floor of its own).
        const V supply = lanes::clamp(1.0 - s.laggedEnvelope * params.sagDepth, lowestSupply, 1.0);
        s.supply = supply;
        const V perSupply = 1.0 / supply;
        const V ceiling = supply * params.headroom;
        const V perCeiling = lanes::select(ceiling > lowestCeilingVolts, perSupply * limiterSlopePerHeadroom,
                                           lanes::broadcast<V>(limiterSlope / lowestCeilingVolts));

        // The drive, less the feedback fb with part of its highs taken out: the presence
        // high-pass gives (1 - s)(fb - z), so the drive is a fixed multiple of fb plus what
        // is known before fb is.
        const V fb = s.feedback;
        const V known = (inputGain * averagedInput - presenceFeedGain * s.presence) * perSupply;
        const V v = lanes::clamp(known + (feedbackSlope * perSupply) * fb, -maxDriveVolts, maxDriveVolts);
        s.presence += presence.stateGain * (fb - s.presence);

        // The coupling network: the source (EMF with the odd pre-shaping) and the coupling
        // capacitor's wave z in series, in parallel with the load, under the diode pair.
        // The diode's wave, in table nodes, is summed from its parts with the shaping term
        // last, written as g v - g v / (|v| + 1) (which is g v |v| / (|v| + 1)): its division
        // then starts from v itself, and nothing waits after it but one subtraction.
        const V av = lanes::abs(v);
        const V source = v + shapeGain * (v * av) / (av + 1.0);
        const V series = source + s.coupling;
        const V scaledWave = (diodeInputScale * s.coupling + (diodeInputScale * (1.0 + shapeGain)) * v)
            - ((diodeInputScale * shapeGain) * v) / (av + 1.0);
        const V vo = lanes::map(
            scaledWave, [this](double scaled) { return diodeVoltageScaled(scaled, *diodeTable, network); });
        s.coupling = network.capacitorShare * (2.0 * vo - series - source) + network.sourceShare * s.coupling;

        // The limiter, tanh anti-aliased to first order: the mean of tanh over the straight
        // path from the previous input, (F(u) - F(u0)) / (u - u0) with F = ln cosh, and the
        // mean of tanh at its two ends where the two inputs nearly agree (tanh from F's table
        // entries: their slopes); times the ceiling. The ceiling over the step is taken beside
        // the table lookup, not after it.
        const V u = vo * perCeiling;
        const V scaledU = vo * (perCeiling * lnCoshTable.nodesPerUnit());
        const V antiderivative = lanes::map(scaledU, [this](double scaled) { return lnCoshScaled(scaled); });
        const V du = u - s.limiterInput;
        const V ceilingPerStep = ceiling / du;
        const V slopePerStep = (transformerSlope * ceiling) / du;
        const V previousAntiderivative = s.limiterAntiderivative;
        const V rise = antiderivative - previousAntiderivative;
        const auto apart = lanes::abs(du) > closestLimiterInputs;

        // Transformer high-pass then low-pass, o = K n + (what their states give), with K n
        // taken from the limiter's parts rather than after n (o takes ln cosh with one
        // multiplication and one addition after it, either way).
        const V transformerState = lowPass.outputShare * s.lowPass - transformerSlope * s.highPass;
        V n = rise * ceilingPerStep;
        V o = antiderivative * slopePerStep + (transformerState - previousAntiderivative * slopePerStep);
        if (!lanes::all(apart))
        {
            // (tanh at the previous input is kept from its own close step, where there was one:
            // a tail of close steps looks one value up a sample.)
            const auto tanhAt = [this](V scaled)
            { return lanes::map(scaled, [this](double position) { return limiterTanhScaled(position); }); };
            const V halfCeiling = 0.5 * ceiling;
            const V tanhNow = tanhAt(scaledU);
            const auto kept = s.limiterTanhInput == s.limiterInput;
            const V tanhBefore = lanes::all(kept)
                ? s.limiterTanh
                : lanes::select(kept, s.limiterTanh, tanhAt(s.limiterInput * lnCoshTable.nodesPerUnit()));
            const V closeSlope = transformerSlope * halfCeiling;
            n = lanes::select(apart, n, tanhNow * halfCeiling + tanhBefore * halfCeiling);
            o = lanes::select(apart, o, tanhNow * closeSlope + (tanhBefore * closeSlope + transformerState));
            s.limiterTanh = tanhNow;
            s.limiterTanhInput = u;
        }
        s.limiterInput = u;
        s.limiterAntiderivative = antiderivative;

        const V highPassed = highPass.outputShare * (n - s.highPass);
        s.highPass += highPass.stateGain * (n - s.highPass);
        s.lowPass += lowPass.stateGain * (highPassed - s.lowPass);

        const V e = lanes::min(envelopePerVolt * lanes::abs(n), lanes::broadcast<V>(highestEnvelope));
        s.laggedEnvelope = s.sagEnvelope;
        s.sagEnvelope += lanes::select(e > s.sagEnvelope, lanes::broadcast<V>(sagAttackGain),
                                       lanes::broadcast<V>(sagReleaseGain))
            * (e - s.sagEnvelope);

        s.feedback = lanes::clamp(o, -maxFeedbackVolts, maxFeedbackVolts);

        const V y = outputHighPass.outputShare * (o - s.outputHighPass) * params.outputGain;
        s.outputHighPass += outputHighPass.stateGain * (o - s.outputHighPass);
        store(i, lanes::select(lanes::isFinite(y), y, V {}));
    }
}

template <typename Load, typename Store>
void WdfPowerStage::runOne(std::size_t numSamples, Load&& load, Store&& store) noexcept
{
    // The block runs on a local copy of the state, written back at its end, so that the
    // compiler can keep it in registers rather than in memory from sample to sample.
    State s = state;
    run(s, numSamples, load, store);
    state = s;
}

template <typename Load, typename Store>
void WdfPowerStage::runPair(WdfPowerStage& first, WdfPowerStage& second, std::size_t numSamples, Load&& load,
                            Store&& store) noexcept
{
    StateOf<lanes::Double2> s;
    lanes::pack(s, first.state, second.state);
    first.run(s, numSamples, load, store);
    lanes::unpack(s, first.state, second.state);
}

bool WdfPowerStage::worksAlike(const WdfPowerStage& first, const WdfPowerStage& second) noexcept
{
    // Two stages of one record at one rate have the same tables and constants; the first
    // one's serve both lanes.
    return first.sampleRate == second.sampleRate
        && first.diodeTable->covers(0.0) == second.diodeTable->covers(0.0)
        && std::memcmp(&first.params, &second.params, sizeof(PowerStageParams)) == 0;
}

void WdfPowerStage::process(double* samples, std::size_t numSamples) noexcept
{
    runOne(
        numSamples, [samples](std::size_t i) { return samples[i]; },
        [samples](std::size_t i, double y) { samples[i] = y; });
}

void WdfPowerStage::process(const double* input, std::size_t numSamples, OutputTail tail) noexcept
{
    runOne(
        numSamples, [input](std::size_t i) { return input[i]; },
        [&tail](std::size_t i, double y)
        { tail.samples[i] = static_cast<float>(tail.gain * tail.highPass.process(y)); });
}

void WdfPowerStage::process(WdfPowerStage& first, WdfPowerStage& second, double* firstSamples,
                            double* secondSamples, std::size_t numSamples) noexcept
{
    if (!worksAlike(first, second))
    {
        first.process(firstSamples, numSamples);
        second.process(secondSamples, numSamples);
        return;
    }
    using V = lanes::Double2;
    runPair(
        first, second, numSamples,
        [&](std::size_t i) {
            return V { firstSamples[i], secondSamples[i] };
        },
        [&](std::size_t i, V y)
        {
            firstSamples[i] = y[0];
            secondSamples[i] = y[1];
        });
}

void WdfPowerStage::process(WdfPowerStage& first, WdfPowerStage& second, const double* firstInput,
                            const double* secondInput, std::size_t numSamples, OutputTail firstTail,
                            OutputTail secondTail) noexcept
{
    if (!worksAlike(first, second))
    {
        first.process(firstInput, numSamples, firstTail);
        second.process(secondInput, numSamples, secondTail);
        return;
    }
    using V = lanes::Double2;
    runPair(
        first, second, numSamples,
        [&](std::size_t i) {
            return V { firstInput[i], secondInput[i] };
        },
        [&](std::size_t i, V y)
        {
            firstTail.samples[i] = static_cast<float>(firstTail.gain * firstTail.highPass.process(y[0]));
            secondTail.samples[i] = static_cast<float>(secondTail.gain * secondTail.highPass.process(y[1]));
        });
}

void WdfPowerStage::copyStateFrom(const WdfPowerStage& other) noexcept
{
    state = other.state;
}

bool WdfPowerStage::settle(double threshold) noexcept
{
    State rest;
    rest.supply = 1.0;
    rest.limiterAntiderivative = lnCoshScaled(0.0);
    return lanes::settleState(state, rest, threshold);
}

void WdfPowerStage::reset() noexcept
{
    static_assert(lanes::listedBytes<State>() == sizeof(State), "every field listed");
    state = State {};
    state.supply = 1.0;
}
} // namespace amp_dsp::wdf
