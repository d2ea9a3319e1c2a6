#include "dsp/clean/SpringTank.h"

#include "dsp/core/StageRate.h"

#include <algorithm>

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

    inputHighPass.prepare(sampleRate);
    inputHighPass.setCutoff(warped(spring::inputHighPassHz), spring::highPassOhms);
    inputLowPass.prepare(sampleRate);
    inputLowPass.setCutoff(warped(spring::inputLowPassHz), spring::lowPassOhms);
    outputHighPass.prepare(sampleRate);
    outputHighPass.setCutoff(warped(spring::outputHighPassHz), spring::highPassOhms);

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
        line.gain = std::pow(10.0, -3.0 * passSeconds / spring::decaySeconds);

        line.lowPass.prepare(sampleRate);
        line.lowPass.setCutoff(
            warped(spring::firstLineLowPassHz - spring::lineLowPassStepHz * static_cast<double>(k)),
            spring::lowPassOhms);
    }

    for (std::size_t i = 0; i < allPasses.size(); ++i)
    {
        const double hz
            = std::min(spring::highestAllPassShareOfRate * sampleRate, spring::allPassCornersHz[i]);
        const double t = std::tan(pi * hz / sampleRate);
        allPasses[i].coefficient = (t - 1.0) / (t + 1.0);
    }

    reset();
}

template <typename V> struct SpringTank::Drive
{
    wdf::RcSection<V> highPass, lowPass;
    V coefficient[numAllPasses], previousInput[numAllPasses], previousOutput[numAllPasses];
};

template <typename V>
SpringTank::Drive<V> SpringTank::driveOf(const SpringTank& first, const SpringTank& second) noexcept
{
    const auto both = [](double a, double b)
    {
        if constexpr (lanes::isPair<V>)
            return lanes::pair(a, b);
        else
            return (void)b, a;
    };
    Drive<V> d;
    if constexpr (lanes::isPair<V>)
    {
        d.highPass = wdf::pairOf(first.inputHighPass.section(), second.inputHighPass.section());
        d.lowPass = wdf::pairOf(first.inputLowPass.section(), second.inputLowPass.section());
    }
    else
    {
        d.highPass = first.inputHighPass.section();
        d.lowPass = first.inputLowPass.section();
    }
    for (std::size_t i = 0; i < numAllPasses; ++i)
    {
        const auto &a = first.allPasses[i], &b = second.allPasses[i];
        d.coefficient[i] = both(a.coefficient, b.coefficient);
        d.previousInput[i] = both(a.previousInput, b.previousInput);
        d.previousOutput[i] = both(a.previousOutput, b.previousOutput);
    }
    return d;
}

template <typename V>
void SpringTank::storeDrive(const Drive<V>& d, SpringTank& first, SpringTank& second) noexcept
{
    if constexpr (lanes::isPair<V>)
    {
        wdf::storeLanes(d.highPass, first.inputHighPass.section(), second.inputHighPass.section());
        wdf::storeLanes(d.lowPass, first.inputLowPass.section(), second.inputLowPass.section());
        for (std::size_t i = 0; i < numAllPasses; ++i)
        {
            first.allPasses[i].previousInput = d.previousInput[i][0];
            second.allPasses[i].previousInput = d.previousInput[i][1];
            first.allPasses[i].previousOutput = d.previousOutput[i][0];
            second.allPasses[i].previousOutput = d.previousOutput[i][1];
        }
    }
    else
    {
        (void)second;
        first.inputHighPass.section().stored = d.highPass.stored;
        first.inputLowPass.section().stored = d.lowPass.stored;
        for (std::size_t i = 0; i < numAllPasses; ++i)
        {
            first.allPasses[i].previousInput = d.previousInput[i];
            first.allPasses[i].previousOutput = d.previousOutput[i];
        }
    }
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
    auto d = driveOf<double>(*this, *this);
    runDrive(
        d, numSamples, [input](std::size_t i) { return input[i]; },
        [output](std::size_t i, double y) { output[i] = y; });
    storeDrive(d, *this, *this);
    circulate<double>(*this, *this, output, output, numSamples);
}

void SpringTank::process(SpringTank& first, SpringTank& second, const double* firstInput,
                         const double* secondInput, double* firstOutput, double* secondOutput,
                         std::size_t numSamples) noexcept
{
    using lanes::Double2;
    auto d = driveOf<Double2>(first, second);
    first.runDrive(
        d, numSamples,
        [firstInput, secondInput](std::size_t i) { return lanes::pair(firstInput[i], secondInput[i]); },
        [firstOutput, secondOutput](std::size_t i, Double2 y)
        {
            firstOutput[i] = y[0];
            secondOutput[i] = y[1];
        });
    storeDrive(d, first, second);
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
    SpringTank* tanks[2] = { &first, &second };
    const auto sections = [&](auto&& of)
    {
        if constexpr (two)
            return wdf::pairOf(of(first), of(second));
        else
            return of(first);
    };
    auto outHighPass = sections([](SpringTank& t) { return t.outputHighPass.section(); });
    std::array<wdf::RcSection<V>, numLines> lowPasses;
    std::array<V, numLines> gains;
    for (std::size_t k = 0; k < numLines; ++k)
    {
        lowPasses[k] = sections([k](SpringTank& t) { return t.lines[k].lowPass.section(); });
        gains[k] = both([&](int j) { return tanks[j]->lines[k].gain; });
    }
    std::array<std::size_t, numLines> positions { first.lines[0].position, first.lines[1].position,
                                                  first.lines[2].position };

    // The lines go span by span, each span no longer than the shortest delay, so that
    // everything a span reads was written before it: first the taps of each line over the
    // span, then the feedback and the writes.
    std::size_t shortest = chunkLimit;
    for (const auto& line : first.lines)
        shortest = std::min(shortest, line.delayWhole - 1);
    std::array<std::array<V, chunkLimit>, numLines> taps;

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
            auto lowPass = lowPasses[k];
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
            lowPasses[k] = lowPass;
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
            const std::array<V, numLines> written { saturated(spring::injection * d + (t0 - mean) * gains[0]),
                                                    saturated((t1 - mean) * gains[1] - spring::injection * d),
                                                    saturated((t2 - mean) * gains[2]
                                                              + spring::injection * d) };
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

            const V y = outHighPass.toResistor((t0 - spring::secondTapLevel * t1 + spring::thirdTapLevel * t2)
                                               * spring::returnLevel);
            if constexpr (two)
            {
                firstOutput[start + i] = y[0];
                secondOutput[start + i] = y[1];
            }
            else
                firstOutput[start + i] = y;
        }
    }

    for (int j = 0; j < (two ? 2 : 1); ++j)
    {
        const auto lane = [j](V v)
        {
            if constexpr (two)
                return v[j];
            else
                return (void)j, v;
        };
        SpringTank& t = *tanks[j];
        t.outputHighPass.section().stored = lane(outHighPass.stored);
        for (std::size_t k = 0; k < numLines; ++k)
        {
            t.lines[k].lowPass.section().stored = lane(lowPasses[k].stored);
            t.lines[k].position = positions[k];
        }
    }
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
        lines[k].lowPass.copyStateFrom(other.lines[k].lowPass);
    }

    for (std::size_t i = 0; i < allPasses.size(); ++i)
    {
        allPasses[i].previousInput = other.allPasses[i].previousInput;
        allPasses[i].previousOutput = other.allPasses[i].previousOutput;
    }

    inputHighPass.copyStateFrom(other.inputHighPass);
    inputLowPass.copyStateFrom(other.inputLowPass);
    outputHighPass.copyStateFrom(other.outputHighPass);
}

void SpringTank::reset() noexcept
{
    for (auto& line : lines)
    {
        std::fill_n(line.buffer.begin(), line.length, 0.0f);
        line.position = 0;
        line.lowPass.reset();
    }

    for (auto& stage : allPasses)
    {
        stage.previousInput = 0.0;
        stage.previousOutput = 0.0;
    }

    inputHighPass.reset();
    inputLowPass.reset();
    outputHighPass.reset();
}
} // namespace amp_dsp
