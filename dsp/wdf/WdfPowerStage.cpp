#include "dsp/wdf/WdfPowerStage.h"

#include "dsp/wdf/RcCorner.h"
#include "dsp/wdf/StageRate.h"
#include "dsp/wdf/elements/DiodePairT.h"

namespace amp_dsp::wdf
{
namespace
{
constexpr double highPassOhms = 100.0e3;
constexpr double lowPassOhms = 10.0e3;
constexpr double outputHighPassHz = 12.0;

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

PowerStageParams cleanPowerStageParams() noexcept
{
    PowerStageParams p;
    p.inputDrive = 1.15;
    p.headroom = 1.25;
    p.shapeAmount = 0.035;
    p.feedbackAmount = 0.6;
    p.sagDepth = 0.32;
    p.sagAttackMs = 12.0;
    p.sagReleaseMs = 125.0;
    p.lowPassHz = 9800.0;
    p.highPassHz = 45.0;
    p.presenceHpfHz = 2600.0;
    p.outputGain = 0.95;
    p.presence = 0.25;
    return p;
}

WdfPowerStage::WdfPowerStage() noexcept
{
    selectDiodeTable();
    applyParams();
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

WdfPowerStage::Network WdfPowerStage::networkAt(double rate) noexcept
{
    // Source and capacitor in series (port 1 the source), in parallel with the load (port 1
    // the series pair), under the diode pair.
    const double seriesOhms = sourceOhms + capacitorOhms(couplingFarads, rate);
    const double seriesSiemens = 1.0 / seriesOhms;
    const double parallelSiemens = seriesSiemens + 1.0 / loadOhms;

    Network n;
    n.parallelShare = seriesSiemens / parallelSiemens;
    n.sourceShare = sourceOhms / seriesOhms;
    n.capacitorShare = 1.0 - n.sourceShare;
    n.diode.set(diodeSaturationCurrent, diodeThermalVoltage, 1.0);
    n.logRIsOverVt = std::log((1.0 / parallelSiemens) * n.diode.is * n.diode.invVt);
    return n;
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
    presence = highPassSection(params.presenceHpfHz, highPassOhms, sampleRate);
    highPass = highPassSection(params.highPassHz, highPassOhms, sampleRate);
    lowPass = lowPassSection(params.lowPassHz, lowPassOhms, sampleRate);
    outputHighPass = highPassSection(outputHighPassHz, highPassOhms, sampleRate);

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
        if (table.rate == rate && table.voltage.isBuilt())
            continue;
        const Network atRate = networkAt(rate);
        table.rate = rate;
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
            if (table.rate == sampleRate && table.voltage.isBuilt())
                diodeTable = &table.voltage;
    diodeInputScale = network.parallelShare * diodeTable->nodesPerUnit();
}

void WdfPowerStage::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    network = networkAt(sampleRate);
    selectDiodeTable();
    applyParams();
    reset();
}

void WdfPowerStage::process(double* samples, std::size_t numSamples) noexcept
{
    // The block runs on a local copy of the state, written back at its end, so that the
    // compiler can keep it in registers rather than in memory from sample to sample.
    constexpr double lowestSupply = 0.55;
    constexpr double maxDriveVolts = 16.0;
    constexpr double envelopePerVolt = 1.15;
    constexpr double highestEnvelope = 1.5;
    constexpr double maxFeedbackVolts = 3.0;

    State s = state;
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        // The input is averaged over two samples, a zero at the oversampled Nyquist frequency:
        // the top octave of the preamp's clipped output would only fold back in the clippers
        // below. It sits outside the feedback loop, so that the loop keeps its timing.
        // A sample that is not a finite number counts as silence, so that it cannot poison
        // the feedback loop and the sag envelope for good.
        double x = samples[i];
        if (!std::isfinite(x))
            x = 0.0;

        const double averagedInput = 0.5 * (x + s.previousInput);
        s.previousInput = x;

        // The supply follows the envelope as it was two samples before (one sample later than
        // the tightest loop would, some microseconds on a time constant of milliseconds: the
        // envelope's path then stays off the feedback loop's); the drive is divided by it and
        // the limiter's ceiling scales with it (the supply never falls below 0.55, so the
        // drive's divisor floor of 0.45 is never reached).
        const double supply = std::clamp(1.0 - s.laggedEnvelope * params.sagDepth, lowestSupply, 1.0);
        s.supply = supply;
        const double perSupply = 1.0 / supply;
        const double ceiling = supply * params.headroom;
        const double perCeiling = ceiling > lowestCeilingVolts ? perSupply * limiterSlopePerHeadroom
                                                               : limiterSlope / lowestCeilingVolts;

        // The drive, less the feedback fb with part of its highs taken out: the presence
        // high-pass gives (1 - s)(fb - z), so the drive is a fixed multiple of fb plus what
        // is known before fb is.
        const double fb = s.feedback;
        const double known = (inputGain * averagedInput - presenceFeedGain * s.presence) * perSupply;
        const double v = std::clamp(known + (feedbackSlope * perSupply) * fb, -maxDriveVolts, maxDriveVolts);
        s.presence += presence.stateGain * (fb - s.presence);

        // The coupling network: the source (EMF with the odd pre-shaping) and the coupling
        // capacitor's wave z in series, in parallel with the load, under the diode pair.
        const double av = std::abs(v);
        const double source = v + shapeGain * (v * av) / (av + 1.0);
        const double series = source + s.coupling;
        const double vo = diodeVoltageScaled(diodeInputScale * series, *diodeTable, network);
        s.coupling = network.capacitorShare * (2.0 * vo - series - source) + network.sourceShare * s.coupling;

        // The limiter, tanh anti-aliased to first order: the mean of tanh over the straight
        // path from the previous input, (F(u) - F(u0)) / (u - u0) with F = ln cosh, and tanh
        // of the midpoint where the two inputs nearly agree; times the ceiling. The ceiling
        // over the step is taken beside the table lookup, not after it.
        const double u = vo * perCeiling;
        const double antiderivative = lnCoshScaled(vo * (perCeiling * lnCoshTable.nodesPerUnit()));
        const double du = u - s.limiterInput;
        const double ceilingPerStep = ceiling / du;
        const double slopePerStep = (transformerSlope * ceiling) / du;
        const double rise = antiderivative - s.limiterAntiderivative;
        const bool apart = std::abs(du) > closestLimiterInputs;
        const double midpoint = apart ? 0.0 : maths::tanh(0.5 * (u + s.limiterInput)) * ceiling;
        const double n = apart ? rise * ceilingPerStep : midpoint;
        s.limiterInput = u;
        s.limiterAntiderivative = antiderivative;

        // Transformer high-pass then low-pass, o = K n + (what their states give), with K n
        // taken from the limiter's parts rather than after n.
        const double transformerState = lowPass.outputShare * s.lowPass - transformerSlope * s.highPass;
        const double o = (apart ? rise * slopePerStep : transformerSlope * midpoint) + transformerState;
        const double highPassed = highPass.outputShare * (n - s.highPass);
        s.highPass += highPass.stateGain * (n - s.highPass);
        s.lowPass += lowPass.stateGain * (highPassed - s.lowPass);

        const double e = std::min(envelopePerVolt * std::abs(n), highestEnvelope);
        s.laggedEnvelope = s.sagEnvelope;
        s.sagEnvelope += (e > s.sagEnvelope ? sagAttackGain : sagReleaseGain) * (e - s.sagEnvelope);

        s.feedback = std::clamp(o, -maxFeedbackVolts, maxFeedbackVolts);

        const double y = outputHighPass.outputShare * (o - s.outputHighPass) * params.outputGain;
        s.outputHighPass += outputHighPass.stateGain * (o - s.outputHighPass);
        samples[i] = std::isfinite(y) ? y : 0.0;
    }
    state = s;
}

void WdfPowerStage::copyStateFrom(const WdfPowerStage& other) noexcept
{
    state = other.state;
}

void WdfPowerStage::reset() noexcept
{
    state = State {};
}
} // namespace amp_dsp::wdf
