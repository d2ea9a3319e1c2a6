#include "CabinetDesign.h"

#include "DesignMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace cabinet_designer
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kFftSize = 16384;
constexpr int kFilteredLength = 8192;
constexpr int kFadeLength = 256;
constexpr double kFullScale = 8388608.0; // 2^23
constexpr double kEnergyFraction = 0.99;
constexpr double kFloorDb = -150.0;
constexpr int kTailStart = 8; // samples after the onset where the diffuse tail begins
constexpr int kTailRise = 6; // its fade-in, in samples
constexpr int kDirectLength = 1024; // of the direct sound that colours the tail
constexpr double kBassGroupTopHz = 500.0; // intervals up to here take the bass shape
constexpr double kUpperGroupLowHz = 1000.0; // intervals from here take the upper shape

/** The free parameters the tuning moves. */
struct Parameters
{
    double bassShapeDb; ///< offset of the knots between the bass table points: the resonance's width
    double upperShapeDb; ///< offset of the knots between the upper table points: the level between them
    double allPassHz; ///< the cone's excess phase: where the all-pass delays most
    double allPassRadius; ///< and how sharply
    double tailLevel; ///< the diffuse tail's root-sum-square relative to the direct sound
    double tailDecay; ///< its time constant in samples
};

// What the simplex may reach, in the units of Parameters. It moves in an unbounded space;
// each coordinate maps into the physically sensible range: the cone's all-pass between the
// bass and just below the Nyquist frequency of the 48 kHz design rate, its radius and the
// tail level below 1 (a stable all-pass, a tail quieter than the direct sound), and the
// tail's decay between a few samples and the length of the response.
constexpr double kAllPassStartHz = 4000.0;
constexpr double kAllPassLowestHz = 200.0;
constexpr double kAllPassHighestHz = 23900.0;
constexpr double kAllPassHighestRadius = 0.9;
constexpr double kTailHighestLevel = 0.6;
constexpr double kTailStartDecay = 60.0;
constexpr double kTailShortestDecay = 5.0;
constexpr double kTailLongestDecay = 400.0;

Parameters fromVector(const std::vector<double>& v)
{
    const auto unit = [](double u) { return 1.0 / (1.0 + std::exp(-u)); };
    return { v[0],
             v[1],
             std::clamp(kAllPassStartHz * std::exp(v[2]), kAllPassLowestHz, kAllPassHighestHz),
             kAllPassHighestRadius * unit(v[3]),
             kTailHighestLevel * unit(v[4]),
             std::clamp(kTailStartDecay * std::exp(v[5]), kTailShortestDecay, kTailLongestDecay) };
}

// The cost: each error is divided by the size at which it starts to matter, so that the
// squares add comparably. Tolerances: 0.0001 of full scale for the energy and the peak, a
// tenth of a sample for the energy span. The bounds below are hard requirements, weighted far
// above the fits: the peak stands 0.003 clear of every other sample, the diffuse tail stays
// below 0.0006, the magnitude table is met within 0.01 dB.
constexpr double kLevelTolerance = 0.0001;
constexpr double kSpanToleranceSamples = 0.1;
constexpr double kPeakClearance = 0.003;
constexpr double kPeakClearanceTolerance = 0.001;
constexpr double kTailPeakLimit = 0.0006;
constexpr double kTableLimitDb = 0.01;
constexpr double kRequirementWeight = 100.0;

// The table knots are corrected until the finished response meets every table point within
// this, or for this many rounds.
constexpr double kKnotConvergenceDb = 0.002;
constexpr int kMaxKnotRounds = 16;

/** A fixed pseudo-random sequence, normally distributed (xorshift and Box-Muller), so
    that every run builds the same tail. */
std::vector<double> gaussianNoise(size_t count, std::uint64_t seed)
{
    std::uint64_t state = seed;
    const auto next = [&]
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0; // (0, 1)
    };

    std::vector<double> noise(count);
    for (size_t i = 0; i < count; i += 2)
    {
        const double radius = std::sqrt(-2.0 * std::log(next()));
        const double angle = 2.0 * kPi * next();
        noise[i] = radius * std::cos(angle);
        if (i + 1 < count)
            noise[i + 1] = radius * std::sin(angle);
    }
    return noise;
}

class Designer
{
public:
    explicit Designer(const CabinetTarget& t) : target(t), noise(gaussianNoise(kLength, t.noiseSeed))
    {
        knotDb.assign(target.magnitudeDb.begin(), target.magnitudeDb.end());
        placeMidpointKnots();
    }

    /** Between every two table points a knot where the spline through the table alone
        passes, which the shape parameters move. */
    void placeMidpointKnots()
    {
        std::vector<double> xs, ys;
        for (size_t i = 0; i < kNumTablePoints; ++i)
        {
            xs.push_back(std::log2(kTableHz[i]));
            ys.push_back(target.magnitudeDb[i]);
        }
        const ClampedSpline natural(xs, ys, target.lowRollOffDbPerOctave, upperSlope());
        for (size_t i = 0; i + 1 < kNumTablePoints; ++i)
        {
            const double x = 0.5 * (xs[i] + xs[i + 1]);
            midpointX[i] = x;
            midpointDb[i] = natural(x);
        }
    }

    /** Builds the response for p, first correcting the table knots until the finished
        response meets the table (the knots carry over between calls as a warm start). */
    CabinetDesign build(const Parameters& p)
    {
        CabinetDesign design;
        for (int iteration = 0; iteration < kMaxKnotRounds; ++iteration)
        {
            design = buildOnce(p);
            double worst = 0.0;
            for (size_t i = 0; i < kNumTablePoints; ++i)
            {
                const double error = target.magnitudeDb[i] - design.report.magnitudeDb[i];
                knotDb[i] += error;
                worst = std::max(worst, std::abs(error));
            }
            if (worst < kKnotConvergenceDb)
                break;
        }
        return design;
    }

    double cost(const Parameters& p)
    {
        const auto design = build(p);
        const auto& r = design.report;

        const double rssError = (r.rootSumSquare - target.rootSumSquare) / kLevelTolerance;
        const double peakError
            = (design.samples[static_cast<size_t>(target.peakIndex)] / kFullScale - target.peakValue)
            / kLevelTolerance;
        const double spanError = (spanContinuous - (target.energySpan - 0.5)) / kSpanToleranceSamples;

        // The wanted peak must stand clear of every other sample; continuous, so that the
        // simplex can follow it.
        double rival = 0.0;
        for (size_t n = 0; n < design.samples.size(); ++n)
            if (n != static_cast<size_t>(target.peakIndex))
                rival = std::max(rival, std::abs(design.samples[n] / kFullScale));
        const double peakMargin
            = std::max(0.0, rival + kPeakClearance - target.peakValue) / kPeakClearanceTolerance;
        const double tailExcess = std::max(0.0, r.tailPeak - kTailPeakLimit) / kLevelTolerance;
        const double tableExcess = std::max(0.0, r.worstTableErrorDb - kTableLimitDb) / kTableLimitDb;

        return rssError * rssError + peakError * peakError + spanError * spanError
            + kRequirementWeight
            * (peakMargin * peakMargin + tailExcess * tailExcess + tableExcess * tableExcess);
    }

private:
    double upperSlope() const
    {
        // Continue the last table segment's roll-off towards the Nyquist frequency.
        const double d = target.magnitudeDb[kNumTablePoints - 1] - target.magnitudeDb[kNumTablePoints - 2];
        return d / std::log2(kTableHz[kNumTablePoints - 1] / kTableHz[kNumTablePoints - 2]);
    }

    CabinetDesign buildOnce(const Parameters& p)
    {
        // Smooth magnitude on a log-frequency axis through the (corrected) table points and
        // the shaped knots between them.
        std::vector<double> xs, ys;
        for (size_t i = 0; i < kNumTablePoints; ++i)
        {
            xs.push_back(std::log2(kTableHz[i]));
            ys.push_back(knotDb[i]);
            if (i + 1 == kNumTablePoints)
                break;

            double offset = 0.0;
            if (kTableHz[i + 1] <= kBassGroupTopHz)
                offset = p.bassShapeDb;
            else if (kTableHz[i] >= kUpperGroupLowHz)
                offset = p.upperShapeDb;
            xs.push_back(midpointX[i]);
            ys.push_back(midpointDb[i] + offset);
        }
        const ClampedSpline curve(xs, ys, target.lowRollOffDbPerOctave, upperSlope());

        std::vector<double> magnitudes(kFftSize, 0.0);
        for (int k = 1; k <= kFftSize / 2; ++k)
        {
            const double hz = k * kSampleRate / kFftSize;
            const double db = std::max(curve(std::log2(hz)), kFloorDb);
            magnitudes[static_cast<size_t>(k)] = std::pow(10.0, db / 20.0);
            magnitudes[static_cast<size_t>(kFftSize - k)] = magnitudes[static_cast<size_t>(k)];
        }

        auto direct = minimumPhaseResponse(magnitudes);
        direct.resize(kFilteredLength);
        applyAllPass(direct, p.allPassHz, p.allPassRadius, kSampleRate);

        // The diffuse tail: decaying noise coloured by the direct sound, as the box, the
        // cone's break-up and the nearby surfaces leave it.
        std::vector<double> excitation(kLength, 0.0);
        for (int m = kTailStart; m < kLength; ++m)
        {
            const double t = m - kTailStart;
            excitation[static_cast<size_t>(m)] = noise[static_cast<size_t>(m)]
                * (1.0 - std::exp(-t / kTailRise)) * std::exp(-t / p.tailDecay);
        }
        auto tail = convolve(excitation, std::vector<double>(direct.begin(), direct.begin() + kDirectLength));
        tail.resize(kLength);
        double directEnergy = 0.0, tailEnergy = 0.0;
        for (int n = 0; n < kLength; ++n)
        {
            directEnergy += direct[static_cast<size_t>(n)] * direct[static_cast<size_t>(n)];
            tailEnergy += tail[static_cast<size_t>(n)] * tail[static_cast<size_t>(n)];
        }
        const double tailGain = tailEnergy > 0.0 ? p.tailLevel * std::sqrt(directEnergy / tailEnergy) : 0.0;

        std::vector<double> ir(kLength, 0.0);
        for (int n = kOnset; n < kLength; ++n)
            ir[static_cast<size_t>(n)]
                = direct[static_cast<size_t>(n - kOnset)] + tailGain * tail[static_cast<size_t>(n - kOnset)];

        // Fade the truncation out over the last samples.
        for (int i = 0; i < kFadeLength; ++i)
        {
            const double g = 0.5 * (1.0 + std::cos(kPi * (i + 1) / kFadeLength));
            ir[static_cast<size_t>(kLength - kFadeLength + i)] *= g;
        }

        // Remove what the truncation left of the DC with a smooth, slow correction.
        double sum = 0.0, weightSum = 0.0;
        std::vector<double> weight(kLength, 0.0);
        for (int n = kOnset; n < kLength; ++n)
        {
            const double s = std::sin(kPi * (n - kOnset + 0.5) / (kLength - kOnset));
            weight[static_cast<size_t>(n)] = s * s;
            weightSum += s * s;
            sum += ir[static_cast<size_t>(n)];
        }
        for (int n = kOnset; n < kLength; ++n)
            ir[static_cast<size_t>(n)] -= sum * weight[static_cast<size_t>(n)] / weightSum;

        CabinetDesign design;
        design.samples = quantise(ir);
        design.report = measure(design.samples);
        return design;
    }

    static std::vector<std::int32_t> quantise(const std::vector<double>& ir)
    {
        std::vector<std::int32_t> q(ir.size());
        std::int64_t sum = 0;
        for (size_t n = 0; n < ir.size(); ++n)
        {
            const double v = std::clamp(std::round(ir[n] * kFullScale), -kFullScale, kFullScale - 1.0);
            q[n] = static_cast<std::int32_t>(v);
            sum += q[n];
        }

        // Spread the rounding's leftover sum over the quiet second half, one step each.
        const size_t start = ir.size() / 2;
        for (size_t i = 0; sum != 0; i = (i + 1) % (ir.size() - start))
        {
            const std::int32_t step = sum > 0 ? -1 : 1;
            q[start + i] += step;
            sum += step;
        }
        return q;
    }

    CabinetReport measure(const std::vector<std::int32_t>& q)
    {
        std::vector<double> x(q.size());
        CabinetReport r;
        double energy = 0.0;
        for (size_t n = 0; n < q.size(); ++n)
        {
            x[n] = q[n] / kFullScale;
            energy += x[n] * x[n];
            r.sum += q[n];
            if (std::abs(x[n]) > std::abs(r.peakValue))
            {
                r.peakValue = x[n];
                r.peakIndex = static_cast<int>(n);
            }
            if (n >= q.size() / 2)
                r.tailPeak = std::max(r.tailPeak, std::abs(x[n]));
        }
        r.rootSumSquare = std::sqrt(energy);
        const auto span = energySpan(x, kEnergyFraction);
        r.energySpan = span.samples;
        spanContinuous = span.continuous;
        for (size_t i = 0; i < kNumTablePoints; ++i)
        {
            r.magnitudeDb[i] = magnitudeDb(x, kTableHz[i], kSampleRate);
            r.worstTableErrorDb
                = std::max(r.worstTableErrorDb, std::abs(r.magnitudeDb[i] - target.magnitudeDb[i]));
        }
        return r;
    }

    const CabinetTarget& target;
    const std::vector<double> noise;
    std::vector<double> knotDb;
    std::array<double, kNumTablePoints - 1> midpointX {}, midpointDb {};
    double spanContinuous = 0.0;
};
} // namespace

CabinetDesign designCabinet(const CabinetTarget& target)
{
    Designer designer(target);

    const auto cost = [&](const std::vector<double>& v) { return designer.cost(fromVector(v)); };

    // Restarts with a shrinking simplex leave the first one's local trap behind.
    std::vector<double> best { 0.0, 0.0, 0.0, -1.0, -1.5, 0.0 };
    for (const double step : { 0.5, 0.2, 0.05, 0.02 })
        best = minimiseSimplex(cost, best, step, 300);

    const auto p = fromVector(best);
    auto design = designer.build(p);

    char text[200];
    std::snprintf(
        text, sizeof(text),
        "bass shape %.3f dB, upper shape %.3f dB, all-pass %.1f Hz r %.4f, tail %.4f decay %.1f samples",
        p.bassShapeDb, p.upperShapeDb, p.allPassHz, p.allPassRadius, p.tailLevel, p.tailDecay);
    design.tuning = text;
    return design;
}

std::vector<std::uint8_t> encodeWav(const std::vector<std::int32_t>& samples)
{
    constexpr std::uint32_t kChannels = 1, kBytesPerSample = 3, kRate = 48000;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * kBytesPerSample);

    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    const auto tag = [&](const char* t)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    const auto u32 = [&](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint32_t v)
    {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };

    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1); // PCM
    u16(kChannels);
    u32(kRate);
    u32(kRate * kChannels * kBytesPerSample);
    u16(kChannels * kBytesPerSample);
    u16(8 * kBytesPerSample);
    tag("data");
    u32(dataBytes);
    for (const auto s : samples)
    {
        const auto v = static_cast<std::uint32_t>(s);
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v >> 16));
    }
    return out;
}
} // namespace cabinet_designer
