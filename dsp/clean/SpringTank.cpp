#include "dsp/clean/SpringTank.h"

#include "dsp/core/StageRate.h"

#include <algorithm>
#include <limits>

namespace amp_dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

namespace spring = CleanVoicing::Spring;

constexpr double shortestDelaySamples = 8.0;
constexpr std::size_t readMargin = 4; // samples kept free behind the longest delay
} // namespace

SpringTank::SpringTank(double allocatedForRate)
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        lines[k].buffer.assign(lengthNeededFor(k, allocatedForRate), 0.0f);
        lines[k].length = lines[k].buffer.size();
    }
}

const PolynomialTable<3>& SpringTank::tanhTableInstance()
{
    constexpr double tableEnd = 12.0;
    constexpr double nodesPerUnit = 32.0;
    static const PolynomialTable<3> table = []
    {
        PolynomialTable<3> t;
        t.build([](double x) { return std::tanh(x); }, tableEnd, nodesPerUnit,
                PolynomialTable<3>::Symmetry::odd);
        return t;
    }();
    return table;
}

std::size_t SpringTank::lengthNeededFor(std::size_t k, double rate) noexcept
{
    return static_cast<std::size_t>(std::ceil(delaySeconds[k] * stageSampleRate(rate))) + readMargin;
}

void SpringTank::reserveForSampleRate(double maximumRate)
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        const std::size_t needed = lengthNeededFor(k, std::min(maximumRate, highestReservedRate));
        if (lines[k].buffer.size() < needed)
            lines[k].buffer.resize(needed, 0.0f);
    }
}

double SpringTank::warped(double hz) const noexcept
{
    // The RC sections take their corners through the bilinear transform without
    // pre-warping, which pulls a corner down the more the closer it lies to the rate; given
    // the pre-warped corner they land where asked, so that the tank sounds alike at every
    // rate it runs at.
    if (!(hz < spring::highestAllPassShareOfRate * sampleRate))
        return hz;
    return sampleRate / pi * std::tan(pi * hz / sampleRate);
}

void SpringTank::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);

    driveValues.highPass
        = wdf::WdfHighPass::sectionFor(warped(spring::inputHighPassHz), spring::highPassOhms, sampleRate);
    driveValues.lowPass
        = wdf::WdfLowPass::sectionFor(warped(spring::inputLowPassHz), spring::lowPassOhms, sampleRate);
    tapValues.outputHighPass
        = wdf::WdfHighPass::sectionFor(warped(spring::outputHighPassHz), spring::highPassOhms, sampleRate);

    // Each line is used as far as its delay needs and its capacity allows; a ring no longer
    // than that keeps a reset, and a copy of the state, to what is in use.
    for (std::size_t k = 0; k < numLines; ++k)
    {
        auto& line = lines[k];
        line.length = std::min(lengthNeededFor(k, sampleRate), line.buffer.size());
        const double nominal = delaySeconds[k] * sampleRate;
        line.delay = std::clamp(nominal, shortestDelaySamples, static_cast<double>(line.length - readMargin));
        line.delayWhole = static_cast<std::size_t>(line.delay);
        line.delayFraction = line.delay - static_cast<double>(line.delayWhole);

        // The loss per pass follows the time one pass takes, so a shortened line decays
        // as fast per second as a full one.
        const double passSeconds = line.delay == nominal ? delaySeconds[k] : line.delay / sampleRate;
        tapValues.gain[k] = std::pow(10.0, -3.0 * passSeconds / spring::decaySeconds);

        tapValues.lowPass[k] = wdf::WdfLowPass::sectionFor(
            warped(spring::firstLineLowPassHz - spring::lineLowPassStepHz * static_cast<double>(k)),
            spring::lowPassOhms, sampleRate);
    }

    for (std::size_t i = 0; i < numAllPasses; ++i)
    {
        const double hz
            = std::min(spring::highestAllPassShareOfRate * sampleRate, spring::allPassCornersHz[i]);
        const double t = std::tan(pi * hz / sampleRate);
        driveValues.coefficient[i] = (t - 1.0) / (t + 1.0);
    }

    reset();
}

template <template <typename> class T, typename V>
T<V> SpringTank::lanesOf(const T<double>& first, const T<double>& second) noexcept
{
    if constexpr (lanes::isPair<V>)
    {
        T<V> both;
        lanes::pack(both, first, second);
        return both;
    }
    else
        return static_cast<void>(second), first;
}

template <template <typename> class T, typename V>
void SpringTank::storeLanes(const T<V>& both, T<double>& first, T<double>& second) noexcept
{
    if constexpr (lanes::isPair<V>)
        lanes::unpack(both, first, second);
    else
        static_cast<void>(second), first = both;
}

template <typename V, typename Load, typename Store>
void SpringTank::runDrive(Drive<V>& d, std::size_t numSamples, Load&& load, Store&& store) const noexcept
{
    // The block runs on a local copy of the state (the caller's), so that the compiler can
    // keep it in registers rather than in memory from sample to sample.
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const V x = load(i);
        const V u = d.lowPass.toCapacitor(d.highPass.toResistor(lanes::select(lanes::isFinite(x), x, V {})));
        V drive = lanes::map(spring::driveGain * u, [this](double v) { return saturate(v); })
            * spring::driveLevel;
        for (std::size_t k = 0; k < numAllPasses; ++k)
        {
            const V y = d.coefficient[k] * (drive - d.previousOutput[k]) + d.previousInput[k];
            d.previousInput[k] = drive;
            d.previousOutput[k] = y;
            drive = y;
        }
        store(i, drive);
    }
}

void SpringTank::process(const double* input, double* output, std::size_t numSamples) noexcept
{
    // Two passes, each with state that fits the registers better than both would: the
    // drive into `output` first, then the lines from it.
    auto d = lanesOf<Drive, double>(driveValues, driveValues);
    runDrive(
        d, numSamples, [input](std::size_t i) { return input[i]; },
        [output](std::size_t i, double y) { output[i] = y; });
    storeLanes<Drive, double>(d, driveValues, driveValues);
    circulate<double>(*this, *this, output, output, numSamples);
}

void SpringTank::process(SpringTank& first, SpringTank& second, const double* firstInput,
                         const double* secondInput, double* firstOutput, double* secondOutput,
                         std::size_t numSamples) noexcept
{
    using lanes::Double2;
    auto d = lanesOf<Drive, Double2>(first.driveValues, second.driveValues);
    first.runDrive(
        d, numSamples,
        [firstInput, secondInput](std::size_t i) { return lanes::pair(firstInput[i], secondInput[i]); },
        [firstOutput, secondOutput](std::size_t i, Double2 y)
        {
            firstOutput[i] = y[0];
            secondOutput[i] = y[1];
        });
    storeLanes<Drive, Double2>(d, first.driveValues, second.driveValues);
    if (first.sameGeometry(second))
        circulate<Double2>(first, second, firstOutput, secondOutput, numSamples);
    else
    {
        circulate<double>(first, first, firstOutput, firstOutput, numSamples);
        circulate<double>(second, second, secondOutput, secondOutput, numSamples);
    }
}

template <typename V>
void SpringTank::circulate(SpringTank& first, SpringTank& second, double* firstOutput, double* secondOutput,
                           std::size_t numSamples) noexcept
{
    // One tank (V a double; `second` is then `first`) or two of the same geometry side by
    // side, each lane with its own lines, filters and gains.
    constexpr bool two = lanes::isPair<V>;
    const auto both = [](auto&& of)
    {
        if constexpr (two)
            return lanes::pair(of(0), of(1));
        else
            return of(0);
    };
    auto t = lanesOf<Taps, V>(first.tapValues, second.tapValues);
    std::array<std::size_t, numLines> positions { first.lines[0].position, first.lines[1].position,
                                                  first.lines[2].position };

    // The lines go span by span, each span no longer than the shortest delay, so that
    // everything a span reads was written before it: first the taps of each line over the
    // span, then the feedback and the writes.
    std::size_t shortest = chunkLimit;
    for (const auto& line : first.lines)
        shortest = std::min(shortest, line.delayWhole - 1);
    std::array<std::array<V, chunkLimit>, numLines> taps;
    V loudest {}; // of everything written into the lines

    for (std::size_t start = 0; start < numSamples; start += shortest)
    {
        const std::size_t span = std::min(shortest, numSamples - start);

        // Each line's sample of `delay` samples ago, interpolated linearly, through its
        // low-pass.
        for (std::size_t k = 0; k < numLines; ++k)
        {
            const auto& line = first.lines[k];
            const float* buffers[2] = { first.lines[k].buffer.data(), second.lines[k].buffer.data() };
            const double fraction = line.delayFraction;
            auto lowPass = t.lowPass[k];
            std::size_t p = positions[k] >= line.delayWhole ? positions[k] - line.delayWhole
                                                            : positions[k] + line.length - line.delayWhole;
            for (std::size_t i = 0; i < span; ++i)
            {
                const std::size_t q = p >= 1 ? p - 1 : p + line.length - 1;
                const V newer = both([&](int j) { return static_cast<double>(buffers[j][p]); });
                const V older = both([&](int j) { return static_cast<double>(buffers[j][q]); });
                taps[k][i] = lowPass.toCapacitor(newer + (older - newer) * fraction);
                if (++p >= line.length)
                    p = 0;
            }
            t.lowPass[k] = lowPass;
        }

        for (std::size_t i = 0; i < span; ++i)
        {
            const V d = both([&](int j) { return (j == 0 ? firstOutput : secondOutput)[start + i]; });
            const V t0 = taps[0][i], t1 = taps[1][i], t2 = taps[2][i];

            // Householder feedback, I - (2/3) 1 1^T: energy-preserving mixing between the
            // lines before each line's own loss.
            const V mean = (t0 + t1 + t2) * (2.0 / 3.0);
            const auto saturated
                = [&first](V x) { return lanes::map(x, [&first](double v) { return first.saturate(v); }); };
            const std::array<V, numLines> written {
                saturated(spring::injection * d + (t0 - mean) * t.gain[0]),
                saturated((t1 - mean) * t.gain[1] - spring::injection * d),
                saturated((t2 - mean) * t.gain[2] + spring::injection * d)
            };
            loudest = lanes::max(loudest,
                                 lanes::max(lanes::abs(written[0]),
                                            lanes::max(lanes::abs(written[1]), lanes::abs(written[2]))));
            for (std::size_t k = 0; k < numLines; ++k)
            {
                if constexpr (two)
                {
                    first.lines[k].buffer[positions[k]] = static_cast<float>(written[k][0]);
                    second.lines[k].buffer[positions[k]] = static_cast<float>(written[k][1]);
                }
                else
                    first.lines[k].buffer[positions[k]] = static_cast<float>(written[k]);
                if (++positions[k] >= first.lines[k].length)
                    positions[k] = 0;
            }

            const V y = t.outputHighPass.toResistor(
                (t0 - spring::secondTapLevel * t1 + spring::thirdTapLevel * t2) * spring::returnLevel);
            if constexpr (two)
            {
                firstOutput[start + i] = y[0];
                secondOutput[start + i] = y[1];
            }
            else
                firstOutput[start + i] = y;
        }
    }

    storeLanes<Taps, V>(t, first.tapValues, second.tapValues);
    for (std::size_t k = 0; k < numLines; ++k)
        first.lines[k].position = second.lines[k].position = positions[k];
    if constexpr (two)
    {
        first.noteWrites(loudest[0], numSamples);
        second.noteWrites(loudest[1], numSamples);
    }
    else
        first.noteWrites(loudest, numSamples);
}

void SpringTank::noteWrites(double loudest, std::size_t numSamples) noexcept
{
    // (A sample that is not a number counts as loud.)
    linesClear = linesClear && loudest == 0.0;
    quietWrites = loudest < lanes::settlingLevel ? quietWrites + numSamples : 0;
}

bool SpringTank::settle(double threshold) noexcept
{
    const bool driveRests = lanes::settleStateToZero(driveValues, threshold);
    const bool tapsRest = lanes::settleStateToZero(tapValues, threshold);
    if (!linesClear)
    {
        // Everything in a line was written in the last `length` samples.
        std::size_t longest = 0;
        for (const auto& line : lines)
            longest = std::max(longest, line.length);
        if (quietWrites < longest)
            return false;
        for (auto& line : lines)
            std::fill_n(line.buffer.begin(), line.length, 0.0f);
        linesClear = true;
    }
    return driveRests && tapsRest;
}

void SpringTank::skipSilence(std::size_t numSamples) noexcept
{
    for (auto& line : lines)
        line.position = (line.position + numSamples) % line.length;
    quietWrites += numSamples;
}

bool SpringTank::sameGeometry(const SpringTank& other) const noexcept
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto &a = lines[k], &b = other.lines[k];
        if (a.length != b.length || a.position != b.position || a.delayWhole != b.delayWhole
            || a.delayFraction != b.delayFraction)
            return false;
    }
    return true;
}

void SpringTank::copyStateFrom(const SpringTank& other) noexcept
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        const std::size_t length = std::min(other.lines[k].length, lines[k].buffer.size());
        std::copy_n(other.lines[k].buffer.begin(), length, lines[k].buffer.begin());
        lines[k].position = other.lines[k].position;
    }
    lanes::copyState(driveValues, other.driveValues);
    lanes::copyState(tapValues, other.tapValues);
    quietWrites = other.quietWrites;
    linesClear = other.linesClear;
}

double SpringTank::storedHeadroom() const noexcept
{
    float peak = 0.0f;
    for (const auto& line : lines)
        for (std::size_t n = 0; n < line.length; ++n)
            peak = std::max(peak, std::abs(line.buffer[n]));
    return peak > 0.0f ? 1.0 / static_cast<double>(peak) : std::numeric_limits<double>::infinity();
}

void SpringTank::scaleStoredSound(double factor) noexcept
{
    // The whole stored sound by one factor (the lines and the filters that follow them), so
    // that the tail plays on as itself; bounded by the headroom, the lines stay inside +-1.
    const auto f = static_cast<float>(factor > 1.0 ? std::min(factor, storedHeadroom()) : factor);
    for (auto& line : lines)
        std::transform(line.buffer.begin(), line.buffer.begin() + static_cast<std::ptrdiff_t>(line.length),
                       line.buffer.begin(), [f](float v) { return std::clamp(f * v, -1.0f, 1.0f); });
    for (auto& lowPass : tapValues.lowPass)
        lowPass.stored *= static_cast<double>(f);
    tapValues.outputHighPass.stored *= static_cast<double>(f);
}

void SpringTank::reset() noexcept
{
    static_assert(lanes::listedBytes<Drive<double>>() == sizeof(Drive<double>), "every field listed");
    static_assert(lanes::listedBytes<Taps<double>>() == sizeof(Taps<double>), "every field listed");
    for (auto& line : lines)
    {
        std::fill_n(line.buffer.begin(), line.length, 0.0f);
        line.position = 0;
    }
    lanes::clearState(driveValues);
    lanes::clearState(tapValues);
    quietWrites = 0;
    linesClear = true;
}
} // namespace amp_dsp
