// Every stage that works two channels as the two lanes of one computation gives, in each
// lane, what that channel gives through a stage of its own, to the bit.
#include "dsp/chain/HalfBandOversampler.h"
#include "dsp/clean/CleanVoicing.h"
#include "dsp/clean/SpringTank.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace amp_dsp;
using namespace amp_dsp::wdf;

// Shared by the test signals and the supply curve, in double so that rounding to the sample type
// happens once, at the end.
constexpr double pi = 3.14159265358979323846;
// Inputs, outputs and the supply curve all have this many samples. The oversamplers are also
// prepared for blocks of this size, which covers the longest block run below, 4095 samples.
constexpr std::size_t length = 8192;

/** Two different channels: the left quiet and then loud, the right with held stretches
    (where the curves' midpoint paths run) between loud bursts; a NaN on the left, +inf and
    -inf on the right. */
template <typename T> std::vector<T> channel(bool right, double rate)
{
    std::vector<T> x(length);
    for (std::size_t n = 0; n < length; ++n)
    {
        const double t = double(n) / rate;
        // The right channel holds 0.3 for the first 60 samples of each 700 and otherwise swings up
        // to 30 at 3.1 kHz, while the left steps from 0.05 to 9 at sample 2000. The lanes
        // therefore mostly sit at quite different levels, and a value crossing from one to the
        // other would show.
        x[n] = right ? T(n % 700 < 60 ? 0.3 : 30.0 * std::sin(2.0 * pi * 3100.0 * t))
                     : T((n < 2000 ? 0.05 : 9.0) * std::sin(2.0 * pi * 220.0 * t));
    }
    if (right)
    {
        // Sample 3000 is 200 into its stretch of 700, so the infinities land in a burst. Like the
        // NaN at 2500 they fall in the block from 2036 to 4082, after the restart, so finite
        // samples surround them and the two later blocks run on whatever state they leave.
        x[3000] = std::numeric_limits<T>::infinity();
        x[3001] = -std::numeric_limits<T>::infinity();
    }
    else
        x[2500] = std::numeric_limits<T>::quiet_NaN();
    return x;
}

/** A stage kind as the suite drives it: how to make one for each channel, how to run two
    side by side and one alone, and how one starts over. */
template <typename Stage, typename T> struct Lanes
{
    // `right` picks the channel's settings and `alone` says whether the stage will run by itself;
    // a kind that builds the same stage either way ignores `alone`.
    std::function<std::unique_ptr<Stage>(bool right, bool alone)> make;
    // Takes both stages, both inputs, both outputs and the block length. Inputs are const and
    // outputs are separate buffers, so a stage that works in place has to copy first.
    std::function<void(Stage&, Stage&, const T*, const T*, T*, T*, std::size_t)> both;
    std::function<void(Stage&, const T*, T*, std::size_t)> alone;
    // May stay empty for a kind whose channels cannot start over separately; the run then leaves
    // out the restart.
    std::function<void(Stage&)> reset;
};

template <typename T> bool sameBits(T a, T b)
{
    // With == two identical NaNs would count as different, and 0.0 would pass for -0.0. Comparing
    // the bytes settles both cases.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

/** Two stages side by side and two alone over growing odd blocks (1, 3, 7, ... samples),
    the right ones started over once mid-stream: the lanes' outputs must be the lone ones'. */
template <typename Stage, typename T> void expectLanesMatchAlone(const Lanes<Stage, T>& lanes, double rate)
{
    const auto l = channel<T>(false, rate), r = channel<T>(true, rate);
    // The pair and the lone stages are separate objects fed the same input, so neither run can
    // disturb the state of the other.
    auto left = lanes.make(false, false), right = lanes.make(true, false);
    auto leftAlone = lanes.make(false, true), rightAlone = lanes.make(true, true);

    std::vector<T> lOut(length), rOut(length), lAlone(length), rAlone(length);
    bool startedOver = false;
    // Blocks start at 0, 1, 4, 11, 26 and so on. The odd sizes leave a remainder in any loop that
    // takes samples two or four at a time, and state has to carry over each boundary.
    for (std::size_t start = 0, size = 1; start < length; start += size, size = size * 2 + 1)
    {
        // Cuts the last block to what is left: it starts at 8178 with a size of 8191, and 14
        // samples remain.
        const std::size_t n = std::min(size, length - start);
        // The first block start at or past 8192 / 8 = 1024 is 2036, so the restart comes there,
        // and the flag keeps it from happening again.
        if (!startedOver && start >= length / 8 && lanes.reset)
        {
            // One side starts over: from here its lane runs from another state than the other's.
            lanes.reset(*right);
            // The lone stage has to start over at the same sample as its paired twin, or the two
            // would differ from here on for no fault of the lanes.
            lanes.reset(*rightAlone);
            startedOver = true;
        }
        // Only the paired call is under the real-time check. The lone calls below run outside it,
        // so their lambdas are free to allocate.
        EXPECT_REALTIME_SAFE(lanes.both(*left, *right, &l[start], &r[start], &lOut[start], &rOut[start], n));
        lanes.alone(*leftAlone, &l[start], &lAlone[start], n);
        lanes.alone(*rightAlone, &r[start], &rAlone[start], n);
    }
    for (std::size_t n = 0; n < length; ++n)
    {
        // A failed ASSERT returns from this function, so the first differing sample is reported
        // and not the thousands that may follow from it.
        ASSERT_TRUE(sameBits(lOut[n], lAlone[n]))
            << "left, sample " << n << ": " << lOut[n] << " " << lAlone[n];
        ASSERT_TRUE(sameBits(rOut[n], rAlone[n]))
            << "right, sample " << n << ": " << rOut[n] << " " << rAlone[n];
    }
}

std::unique_ptr<WdfTriodeStage> triode(bool right, double rate)
{
    auto stage = std::make_unique<WdfTriodeStage>();
    // The two sides get different parameters, so each lane must work with its own coefficients as
    // well as its own state.
    stage->setParams(right ? CleanVoicing::v2Triode : CleanVoicing::v1Triode);
    stage->prepare(rate);
    return stage;
}

/** Tone stacks whose treble is `leftTreble` on the left and `rightTreble` on the right. */
Lanes<WdfPassiveToneStack, double> toneStacks(double leftTreble, double rightTreble, double rate)
{
    // Captured by value because the returned functions are called after this function's arguments
    // are gone.
    return { [=](bool right, bool)
             {
                 auto stack = std::make_unique<WdfPassiveToneStack>();
                 stack->setParams(CleanVoicing::toneStack);
                 // Only the third control depends on the side, so equal arguments give two stacks
                 // with identical settings and unequal ones set them apart.
                 stack->setControls(0.9, 0.5, right ? rightTreble : leftTreble);
                 stack->prepare(rate);
                 return stack;
             },
             [](WdfPassiveToneStack& a, WdfPassiveToneStack& b, const double* x, const double* y,
                double* xOut, double* yOut, std::size_t n)
             { WdfPassiveToneStack::process(a, b, x, y, xOut, yOut, n); },
             [](WdfPassiveToneStack& s, const double* x, double* out, std::size_t n)
             { s.process(x, out, n); },
             [](WdfPassiveToneStack& s) { s.reset(); } };
}

/** Up- and down-sampled around a gain (the engine's stand-in), in place on each channel. */
void roundTrip(HalfBandOversampler& oversampler, float* const* channels, std::size_t numChannels,
               std::size_t numSamples)
{
    // The block refers to the caller's channels without copying them, so the down-sampled result
    // replaces the samples that went in. The gain has to be applied between the two calls, while
    // the signal is at the higher rate.
    juce::dsp::AudioBlock<float> block(channels, numChannels, numSamples);
    auto up = oversampler.processSamplesUp(block);
    up.multiplyBy(0.7f);
    oversampler.processSamplesDown(block);
}

Lanes<HalfBandOversampler, float> halfBand(std::size_t stages, HalfBandOversampler::Filter filter)
{
    Lanes<HalfBandOversampler, float> lanes;
    // The pair is one two-channel oversampler (the second one made is not used); alone,
    // each channel has a one-channel oversampler of its own.
    lanes.make = [=](bool, bool alone)
    {
        auto oversampler = std::make_unique<HalfBandOversampler>(alone ? 1 : 2, stages, filter);
        oversampler->initProcessing(length);
        return oversampler;
    };
    lanes.both = [](HalfBandOversampler& both, HalfBandOversampler&, const float* a, const float* b,
                    float* aOut, float* bOut, std::size_t n)
    {
        // The round trip works in place, and the input is still needed for the lone run, so the
        // samples are moved to the output first.
        std::copy_n(a, n, aOut);
        std::copy_n(b, n, bOut);
        float* channels[] = { aOut, bOut };
        roundTrip(both, channels, 2, n);
    };
    lanes.alone = [](HalfBandOversampler& one, const float* x, float* out, std::size_t n)
    {
        std::copy_n(x, n, out);
        float* channels[] = { out };
        roundTrip(one, channels, 1, n);
    };
    // (Its channels start over together, not one alone.)
    return lanes;
}

// Each case describes one stage kind as a Lanes and hands it to expectLanesMatchAlone, which does
// the running and comparing. The cases share nothing but the rate, the supply curve and the reset
// function.
TEST(TwoLaneStages, EachLaneIsWhatItsChannelGivesAlone)
{
    constexpr double rate = 96000.0;
    // The run covers 8192 / 96000 s, about 0.43 of a 5 Hz cycle: the supply rises from 0.9 to 1.3
    // near sample 4800 and is back to about 1.08 at the end, so it differs from block to block.
    std::vector<double> supply(length);
    for (std::size_t n = 0; n < length; ++n)
        supply[n] = 0.9 + 0.4 * std::sin(2.0 * pi * 5.0 * double(n) / rate);

    struct Case
    {
        const char* name;
        // Hides the stage and sample types, which differ between cases, so that all of them fit in
        // one table.
        std::function<void()> run;
    };
    const auto resetStage = [](auto& stage) { stage.reset(); };
    const Case cases[] = {
        { "triodes V1 and V2, one supply",
          [&]
          {
              expectLanesMatchAlone(
                  Lanes<WdfTriodeStage, double> {
                      [&](bool right, bool) { return triode(right, rate); },
                      [](WdfTriodeStage& a, WdfTriodeStage& b, const double* x, const double* y, double* xOut,
                         double* yOut, std::size_t n)
                      { WdfTriodeStage::process(a, b, x, y, xOut, yOut, n, 0.8); },
                      [](WdfTriodeStage& s, const double* x, double* out, std::size_t n)
                      { s.process(x, out, n, 0.8); },
                      resetStage },
                  rate);
          } },
        { "triodes V1 and V2, a supply per sample",
          [&]
          {
              // Where each stream is in the supply: the pair, and each stage alone.
              std::size_t both = 0;
              // Both lone stages go through the same lambda, so each needs a position of its own,
              // found by its address. A stage seen for the first time starts at 0.
              std::map<const WdfTriodeStage*, std::size_t> alone;
              expectLanesMatchAlone(
                  Lanes<WdfTriodeStage, double> {
                      [&](bool right, bool) { return triode(right, rate); },
                      [&](WdfTriodeStage& a, WdfTriodeStage& b, const double* x, const double* y,
                          double* xOut, double* yOut, std::size_t n)
                      {
                          // The supply pointer must move along with the audio: after blocks of 1
                          // and 3 samples the next one reads from supply[4]. Both lanes take the
                          // same supply values.
                          WdfTriodeStage::process(a, b, x, y, xOut, yOut, n, &supply[both]);
                          both += n;
                      },
                      [&](WdfTriodeStage& s, const double* x, double* out, std::size_t n)
                      {
                          // This lookup may insert an entry and so allocate, which is acceptable
                          // because the lone calls are made outside the real-time check.
                          s.process(x, out, n, &supply[alone[&s]]);
                          alone[&s] += n;
                      },
                      resetStage },
                  rate);
          } },
        { "tone stacks at one setting (one matrix)",
          [&] { expectLanesMatchAlone(toneStacks(0.1, 0.1, rate), rate); } },
        { "tone stacks at two settings (one after the other)",
          [&] { expectLanesMatchAlone(toneStacks(0.1, 0.7, rate), rate); } },
        { "spring tanks",
          [&]
          {
              expectLanesMatchAlone(
                  Lanes<SpringTank, double> { [&](bool, bool)
                                              {
                                                  // Both tanks are set up alike, so the lanes differ
                                                  // only by their input and by the restart of the
                                                  // right one.
                                                  auto tank = std::make_unique<SpringTank>();
                                                  tank->reserveForSampleRate(rate);
                                                  tank->prepare(rate);
                                                  return tank;
                                              },
                                              [](SpringTank& a, SpringTank& b, const double* x,
                                                 const double* y, double* xOut, double* yOut, std::size_t n)
                                              { SpringTank::process(a, b, x, y, xOut, yOut, n); },
                                              [](SpringTank& s, const double* x, double* out, std::size_t n)
                                              { s.process(x, out, n); },
                                              resetStage },
                  rate);
          } },
        { "power stages (the diode pair from its table, and solved past it)",
          [&]
          {
              expectLanesMatchAlone(
                  Lanes<WdfPowerStage, double> {
                      [&](bool, bool)
                      {
                          auto stage = std::make_unique<WdfPowerStage>();
                          stage->setParams(CleanVoicing::powerStage);
                          stage->reserveForSampleRate(rate);
                          stage->prepare(rate);
                          return stage;
                      },
                      [](WdfPowerStage& a, WdfPowerStage& b, const double* x, const double* y, double* xOut,
                         double* yOut, std::size_t n)
                      {
                          // The paired process call takes one buffer per channel and overwrites
                          // it, so the input is copied to the output beforehand; the lone call
                          // does the same.
                          std::copy_n(x, n, xOut);
                          std::copy_n(y, n, yOut);
                          WdfPowerStage::process(a, b, xOut, yOut, n);
                      },
                      [](WdfPowerStage& s, const double* x, double* out, std::size_t n)
                      {
                          std::copy_n(x, n, out);
                          s.process(out, n);
                      },
                      resetStage },
                  rate);
          } },
        { "half-band IIR, 2x",
          [&] { expectLanesMatchAlone(halfBand(1, HalfBandOversampler::Filter::polyphaseIIR), rate); } },
        { "half-band IIR, 8x",
          [&] { expectLanesMatchAlone(halfBand(3, HalfBandOversampler::Filter::polyphaseIIR), rate); } },
        { "half-band FIR, 4x",
          [&] { expectLanesMatchAlone(halfBand(2, HalfBandOversampler::Filter::equirippleFIR), rate); } },
    };

    // A failed ASSERT leaves only expectLanesMatchAlone, so the remaining cases still run, and the
    // trace adds the case's name to the failure message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.run();
    }
}
} // namespace
