/*
 * Holds HalfBandOversampler to two promises: it gives the same output as JUCE's oversampler, and a
 * channel that was skipped can rejoin from another channel's state. Both tests send seeded noise
 * through roundTrip, which cuts it into blocks and runs each one up, through a gain and back down.
 * The caller supplies the up-sampling step, which is where one test adds the realtime check and
 * the other leaves out the second channel. Filter state carries over from block to block, so each
 * run starts with freshly initialised oversamplers.
 */
#include "dsp/chain/HalfBandOversampler.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

namespace
{
using amp_dsp::HalfBandOversampler;
using JuceOversampler = juce::dsp::Oversampling<float>;

// Passed to initProcessing as the largest block to expect, so the block sizes used in the tests
// must not exceed it.
constexpr int kMaxBlock = 256;

/** Two channels of noise that are identical for the first `identicalFor` samples. */
juce::AudioBuffer<float> stereoNoise(int samples, int identicalFor)
{
    // The fixed seed makes every call with the same arguments return the same noise, so a failure
    // can be repeated.
    juce::Random random(99);
    juce::AudioBuffer<float> buffer(2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const float left = random.nextFloat() - 0.5f;
        buffer.setSample(0, i, left);
        // With identicalFor at 0 the channels differ from the first sample on.
        buffer.setSample(1, i, i < identicalFor ? left : random.nextFloat() - 0.5f);
    }
    return buffer;
}

struct Config
{
    // Each stage doubles the rate, so 1, 2 and 3 stages mean factors of 2, 4 and 8.
    std::size_t stages;
    bool fir;
};
const Config kConfigs[] = { { 1, false }, { 2, false }, { 3, false }, { 1, true }, { 2, true }, { 3, true } };

/** Runs the input through up-sampling, a stand-in for the engine (a gain, so that the
    down-sampler sees what the up-sampler made) and down-sampling, block by block. */
template <typename Oversampler, typename Up>
juce::AudioBuffer<float> roundTrip(Oversampler& oversampler, const juce::AudioBuffer<float>& input,
                                   int blockSize, Up&& up)
{
    auto buffer = input;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 3000 samples in blocks of 256 leave 184, and in blocks of
        // 37 leave 3.
        const auto n = static_cast<size_t>(std::min(blockSize, buffer.getNumSamples() - start));
        juce::dsp::AudioBlock<float> block(buffer);
        auto piece = block.getSubBlock(static_cast<size_t>(start), n);
        auto upsampled = up(oversampler, piece);
        // The block returned by up refers to the oversampler's own memory, so scaling it in place
        // changes what processSamplesDown reads next.
        upsampled.multiplyBy(0.7f);
        oversampler.processSamplesDown(piece);
    }
    return buffer;
}

// A failed ASSERT leaves only this function, so the caller still goes on to the remaining
// configurations.
void expectSameBits(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(c, i), expected.getSample(c, i)) << "channel " << c << " sample " << i;
}

// Every configuration computes what JUCE's oversampler computes, to the bit, for any
// block size, and reports the same latency.
TEST(HalfBandOversampler, MatchesJucesOversamplerToTheBit)
{
    const auto input = stereoNoise(3000, 0);
    for (const auto& config : kConfigs)
    {
        const auto type = config.fir ? JuceOversampler::filterHalfBandFIREquiripple
                                     : JuceOversampler::filterHalfBandPolyphaseIIR;
        for (const int blockSize : { 1, 37, 256 })
        {
            SCOPED_TRACE(::testing::Message()
                         << config.stages << " stages, FIR " << config.fir << ", block " << blockSize);
            // The last two arguments ask for JUCE's maximum quality filters and no rounding of the
            // latency to whole samples. Both affect the output or the latency compared below.
            JuceOversampler reference(2, config.stages, type, true, false);
            reference.initProcessing(kMaxBlock);
            HalfBandOversampler ours(2, config.stages,
                                     config.fir ? HalfBandOversampler::Filter::equirippleFIR
                                                : HalfBandOversampler::Filter::polyphaseIIR);
            ours.initProcessing(kMaxBlock);
            EXPECT_EQ(ours.getLatencyInSamples(), reference.getLatencyInSamples());
            EXPECT_EQ(ours.getFactor(), reference.getOversamplingFactor());

            const auto expected = roundTrip(reference, input, blockSize,
                                            [](auto& o, auto& piece) { return o.processSamplesUp(piece); });
            const auto actual = roundTrip(ours, input, blockSize,
                                          [](auto& o, auto& piece)
                                          {
                                              // Declared outside the macro so that the block is
                                              // still in scope to be returned after the check.
                                              juce::dsp::AudioBlock<float> result;
                                              EXPECT_REALTIME_SAFE(result = o.processSamplesUp(piece));
                                              return result;
                                          });
            expectSameBits(actual, expected);
        }
    }
}

// Two channels that carried the same samples can be worked out as one: when they come
// apart, the second channel takes the first one's state and goes on as if it had run all
// along.
TEST(HalfBandOversampler, ASecondChannelGivenTheFirstOnesStateGoesOnAsIfItHadRun)
{
    // Must be a multiple of the 256-sample block, here 5 × 256, because the state is copied only
    // when a block starts at exactly this sample.
    constexpr int kIdentical = 1280;
    const auto input = stereoNoise(3000, kIdentical);
    for (const auto& config : kConfigs)
    {
        SCOPED_TRACE(::testing::Message() << config.stages << " stages, FIR " << config.fir);
        const auto filter = config.fir ? HalfBandOversampler::Filter::equirippleFIR
                                       : HalfBandOversampler::Filter::polyphaseIIR;
        HalfBandOversampler both(2, config.stages, filter), shared(2, config.stages, filter);
        both.initProcessing(kMaxBlock);
        shared.initProcessing(kMaxBlock);

        const auto expected
            = roundTrip(both, input, 256, [](auto& o, auto& piece) { return o.processSamplesUp(piece); });

        // Follows roundTrip's own position, which the callback is not given. It lives outside the
        // lambda so that it lasts from one block to the next.
        int start = 0;
        const auto actual = roundTrip(shared, input, 256,
                                      [&start](auto& o, auto& piece)
                                      {
                                          const bool alone = start < kIdentical;
                                          // The copy has to come before the first two-channel
                                          // block is up-sampled, or the second channel would start
                                          // that block from a state that never saw the shared
                                          // samples.
                                          if (start == kIdentical)
                                              o.copyChannelState(1, 0);
                                          start += static_cast<int>(piece.getNumSamples());
                                          if (!alone)
                                              return o.processSamplesUp(piece);
                                          // Only the first channel is up-sampled here, although
                                          // roundTrip still passes the two-channel piece to
                                          // processSamplesDown.
                                          auto first = piece.getSingleChannelBlock(0);
                                          piece.getSingleChannelBlock(1).clear(); // not run
                                          return o.processSamplesUp(first);
                                      });
        // The second channel's output before this point is not meaningful, so the comparison
        // covers samples 1280 to 2999. The first channel is checked too, to show that running
        // alone and then being copied from left it undisturbed.
        for (int i = kIdentical; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ(actual.getSample(0, i), expected.getSample(0, i)) << "sample " << i;
            ASSERT_EQ(actual.getSample(1, i), expected.getSample(1, i)) << "sample " << i;
        }
    }
}
} // namespace
