#include "dsp/clean/SpringTank.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using amp_dsp::SpringTank;

constexpr double pi = 3.14159265358979323846;
constexpr double octupleOf192k = 192000.0 * 8.0;

std::unique_ptr<SpringTank> makeTank(double rate, bool reserve = true)
{
    auto tank = std::make_unique<SpringTank>();
    if (reserve)
        tank->reserveForSampleRate(rate);
    EXPECT_REALTIME_SAFE(tank->prepare(rate));
    return tank;
}

/** `seconds` of the tank's return for the input x(n). */
template <typename Input> std::vector<double> run(SpringTank& tank, double rate, double seconds, Input&& x)
{
    std::vector<double> y(static_cast<std::size_t>(rate * seconds));
    EXPECT_REALTIME_SAFE(for (std::size_t n = 0; n < y.size(); ++n) y[n] = tank.process(x(n)));
    return y;
}

std::vector<double> impulseResponse(SpringTank& tank, double rate, double seconds)
{
    return run(tank, rate, seconds, [](std::size_t n) { return n == 0 ? 1.0 : 0.0; });
}

/** Mean power over [from, to) seconds, dB. */
double powerDb(const std::vector<double>& y, double rate, double from, double to)
{
    const auto begin = static_cast<std::size_t>(from * rate);
    const auto end = static_cast<std::size_t>(to * rate);
    double sum = 0.0;
    for (std::size_t n = begin; n < end; ++n)
        sum += y[n] * y[n];
    return 10.0 * std::log10(sum / double(end - begin));
}

// An impulse reaches the output once through each line before anything has circulated
// twice (the shortest second pass is 59.4 ms): three bursts, each with a sharp onset.
TEST(SpringTank, FirstReturnsArriveAtTheLineDelays)
{
    const double expectedMs[] = { 29.7, 37.1, 43.9 };

    for (const double rate : { 96000.0, octupleOf192k })
    {
        SCOPED_TRACE(rate);
        auto tank = makeTank(rate);
        const auto y = impulseResponse(*tank, rate, 0.055);

        double peak = 0.0;
        for (const double v : y)
            peak = std::max(peak, std::abs(v));
        ASSERT_GT(peak, 0.0);

        // Nothing at all before line 0 has delivered its first sample.
        for (std::size_t n = 0; double(n) < 0.0296 * rate; ++n)
            ASSERT_EQ(y[n], 0.0) << "sample " << n;

        std::size_t n = 0;
        for (std::size_t k = 0; k < 3; ++k)
        {
            while (n < y.size() && std::abs(y[n]) < 0.1 * peak)
            {
                ++n;
            }
            EXPECT_NEAR(1000.0 * double(n) / rate, expectedMs[k], 0.1) << "line " << k;
            n += static_cast<std::size_t>(0.004 * rate); // past this burst's onset
        }
    }
}

// The loss per pass follows the delay actually used: whether the lines were grown for
// the rate or not, the tail loses the same level per second as at an ordinary rate.
TEST(SpringTank, TailDecaysAtTheSameRateWhateverTheEngineRate)
{
    const auto decayDb = [](double rate, bool reserve)
    {
        auto tank = makeTank(rate, reserve);
        const auto y = impulseResponse(*tank, rate, 2.4);
        return powerDb(y, rate, 0.2, 0.4) - powerDb(y, rate, 2.2, 2.4);
    };

    const double reference = decayDb(96000.0, false);
    EXPECT_GT(reference, 40.0);
    EXPECT_LT(reference, 80.0);

    struct Case
    {
        double rate;
        bool reserve;
        double toleranceDb;
    };
    const Case cases[] = {
        { octupleOf192k, true, 0.1 }, // the lines grown: the same tank
        { 768000.0, false, 1.5 }, // lines as built for 384 kHz: every delay halved
        { octupleOf192k, false, 1.5 }, // a quarter
    };
    for (const auto& c : cases)
        EXPECT_NEAR(decayDb(c.rate, c.reserve), reference, c.toleranceDb)
            << c.rate << " Hz, reserved " << c.reserve;
}

TEST(SpringTank, EachLineHoldsWhatItsDelayNeedsAndGrowsOnlyOffTheAudioPath)
{
    // As built, each line fits its own delay at 8x of 48 kHz and little more.
    SpringTank tank;
    const auto capacities = [](const SpringTank& t)
    {
        std::vector<std::size_t> c;
        for (std::size_t k = 0; k < SpringTank::numLines; ++k)
            c.push_back(t.getLineCapacity(k));
        return c;
    };
    for (std::size_t k = 0; k < SpringTank::numLines; ++k)
    {
        const double needed = SpringTank::delaySeconds[k] * SpringTank::constructedForRate;
        EXPECT_GE(double(tank.getLineCapacity(k)), needed + 2.0) << "line " << k;
        EXPECT_LT(double(tank.getLineCapacity(k)), needed + 16.0) << "line " << k;
    }
    const auto built = capacities(tank);
    tank.reserveForSampleRate(96000.0);
    EXPECT_EQ(capacities(tank), built);

    tank.reserveForSampleRate(octupleOf192k);
    const auto grown = capacities(tank);
    for (std::size_t k = 0; k < SpringTank::numLines; ++k)
        EXPECT_GT(double(grown[k]), SpringTank::delaySeconds[k] * octupleOf192k + 1.0) << "line " << k;
    tank.reserveForSampleRate(96000.0);
    EXPECT_EQ(capacities(tank), grown);

    // A nonsensical rate grows the lines no further than the highest one served.
    SpringTank bounded;
    bounded.reserveForSampleRate(1.0e12);
    EXPECT_LT(double(bounded.getLineCapacity(2)), 0.0439 * SpringTank::highestReservedRate + 16.0);
    EXPECT_GE(double(bounded.getLineCapacity(2)), 0.0439 * SpringTank::highestReservedRate + 2.0);

    const double nominalGains[] = { 0.9164, 0.8967, 0.8789 }; // 10^(-3 t / 2.35)

    // Preparing at any rate, reserved or not, takes no memory; an unreserved rate that the
    // lines cannot serve shortens its delays to what fits.
    for (const double rate : { octupleOf192k, 48000.0, 4.0e6 })
    {
        EXPECT_REALTIME_SAFE(tank.prepare(rate));
        for (std::size_t k = 0; k < SpringTank::numLines; ++k)
        {
            const double nominal = SpringTank::delaySeconds[k] * rate;
            const double delay = tank.getDelaySamples(k);
            EXPECT_LE(delay + 2.0, double(grown[k])) << rate << " Hz line " << k;
            EXPECT_LE(tank.getLineLengthInUse(k), grown[k]) << rate << " Hz line " << k;
            if (nominal + 4.0 <= double(grown[k]))
            {
                EXPECT_DOUBLE_EQ(delay, nominal) << rate << " Hz line " << k;
                EXPECT_NEAR(tank.getFeedbackGain(k), nominalGains[k], 5.0e-5) << rate << " Hz line " << k;
            }
            else
            {
                // A shorter pass loses less.
                EXPECT_GT(tank.getFeedbackGain(k), nominalGains[k]) << rate << " Hz line " << k;
            }
        }
    }
}

TEST(SpringTank, VeryLoudInputStaysBoundedAndDies)
{
    constexpr double rate = 96000.0;
    auto tank = makeTank(rate);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1000.0, 1000.0);

    const auto loud = run(*tank, rate, 0.5, [&](std::size_t) { return noise(random); });
    const auto tail = run(*tank, rate, 2.0, [](std::size_t) { return 0.0; });

    // Each line holds values inside +-1, so the return cannot exceed the tap mix
    // (1 + 0.85 + 0.75) x 0.55 by more than the output high-pass's overshoot.
    for (const auto* y : { &loud, &tail })
        for (const double v : *y)
            ASSERT_LT(std::abs(v), 3.0);
    EXPECT_GT(powerDb(tail, rate, 0.0, 0.2) - powerDb(tail, rate, 1.8, 2.0), 40.0);
}

// The sound stored in the tank turned down or up plays on as the same tail that much quieter
// or louder, and never beyond what a tank driven hard returns: going up, no further than its
// lines can hold.
TEST(SpringTank, TurningTheStoredSoundTurnsItsTailAndStaysBounded)
{
    constexpr double rate = 96000.0;
    const auto tailAfter = [](double level, double factor)
    {
        auto tank = makeTank(rate);
        run(*tank, rate, 0.05,
            [level](std::size_t n) { return level * std::sin(2.0 * pi * 440.0 * double(n) / rate); });
        run(*tank, rate, 0.1, [](std::size_t) { return 0.0; });
        EXPECT_REALTIME_SAFE(tank->scaleStoredSound(factor));
        return run(*tank, rate, 0.5, [](std::size_t) { return 0.0; });
    };

    struct Case
    {
        double level, factor;
    };
    for (const auto c : { Case { 0.01, 0.25 }, Case { 0.01, 4.0 }, Case { 0.01, 1.0e-3 } })
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", turned by " << c.factor);
        const auto plain = tailAfter(c.level, 1.0);
        const auto turned = tailAfter(c.level, c.factor);
        EXPECT_NEAR(powerDb(turned, rate, 0.0, 0.5) - powerDb(plain, rate, 0.0, 0.5),
                    20.0 * std::log10(c.factor), 0.1);
    }

    // Turned up a hundredfold, a loud tail is no louder than the loudest a tank returns at
    // all, driven hard (each stored value held to the tank's limits on its own left a burst
    // of three times that).
    const auto peak = [](const std::vector<double>& x)
    {
        double largest = 0.0;
        for (const double v : x)
            largest = std::max(largest, std::abs(v));
        return largest;
    };
    auto drivenHard = makeTank(rate);
    const double loudest
        = peak(run(*drivenHard, rate, 0.2,
                   [](std::size_t n) { return 1.0e5 * std::sin(2.0 * pi * 440.0 * double(n) / rate); }));
    EXPECT_LT(peak(tailAfter(1000.0, 100.0)), 1.1 * loudest);
}

TEST(SpringTank, ReturnCarriesNoDc)
{
    constexpr double rate = 96000.0;

    // A constant excites the tank only as it starts: the high-pass in front lets nothing
    // of it through afterwards, so the return dies away like an impulse's.
    auto constant = makeTank(rate);
    const auto settled = run(*constant, rate, 2.4, [](std::size_t) { return 0.5; });
    EXPECT_GT(powerDb(settled, rate, 0.2, 0.4) - powerDb(settled, rate, 2.2, 2.4), 40.0);

    // A loud, lopsided signal rides on a large offset and is saturated in the drive and in
    // every line; the return still averages to nothing.
    auto lopsided = makeTank(rate);
    const auto y = run(*lopsided, rate, 2.0,
                       [](std::size_t n)
                       { return 2.0 + 3.0 * std::max(0.0, std::sin(2.0 * pi * 330.0 * double(n) / rate)); });
    double sum = 0.0;
    double squares = 0.0;
    const std::size_t from = y.size() / 2;
    for (std::size_t n = from; n < y.size(); ++n)
    {
        sum += y[n];
        squares += y[n] * y[n];
    }
    const double count = double(y.size() - from);
    const double rms = std::sqrt(squares / count);
    EXPECT_GT(rms, 0.01);
    EXPECT_LT(std::abs(sum / count), 1.0e-3 * rms);
}

// After a reset, or a prepare at another rate (which may change how much of each line is
// in use), nothing of the old tail is heard: with silence in, the return is exactly 0.
TEST(SpringTank, ResetAndPrepareSilenceTheTailAtOnce)
{
    struct Case
    {
        const char* name;
        std::vector<double> playedAt; // rates played in turn, each prepared afresh
        double silentAt; // 0: reset instead of prepare
    };
    const Case cases[] = {
        { "reset", { 96000.0 }, 0.0 },
        { "reset at 8x", { octupleOf192k }, 0.0 },
        { "prepare, fewer samples in use", { octupleOf192k }, 96000.0 },
        { "prepare, more samples in use", { octupleOf192k, 96000.0 }, octupleOf192k },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpringTank tank;
        tank.reserveForSampleRate(octupleOf192k);
        for (const double rate : c.playedAt)
        {
            EXPECT_REALTIME_SAFE(tank.prepare(rate));
            run(tank, rate, 0.3,
                [&](std::size_t n) { return std::sin(2.0 * pi * 220.0 * double(n) / rate); });
        }

        const double rate = c.silentAt > 0.0 ? c.silentAt : c.playedAt.back();
        if (c.silentAt > 0.0)
        {
            EXPECT_REALTIME_SAFE(tank.prepare(rate));
        }
        else
        {
            EXPECT_REALTIME_SAFE(tank.reset());
        }

        const auto y = run(tank, rate, 0.1, [](std::size_t) { return 0.0; });
        for (std::size_t n = 0; n < y.size(); ++n)
            ASSERT_EQ(y[n], 0.0) << "sample " << n;
    }
}

} // namespace
