#include "dsp/cabinet/PartitionedConvolution.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using amp_dsp::PartitionedConvolution;
using vandrel::test::convolveDirect;
using vandrel::test::noise;

using Channels = std::vector<std::vector<float>>;

juce::AudioBuffer<float> bufferOf(const std::vector<std::vector<double>>& channels)
{
    juce::AudioBuffer<float> b(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            b.setSample(static_cast<int>(c), static_cast<int>(i), static_cast<float>(channels[c][i]));
    return b;
}

Channels floats(const std::vector<std::vector<double>>& channels)
{
    Channels out;
    for (const auto& c : channels)
        out.emplace_back(c.begin(), c.end());
    return out;
}

/** What a piece of the input does to the engine. */
enum class Piece
{
    run,
    feed,
    monoRun, // only the first channel
};

/** Plays the inputs through the engine in blocks of blockSize, piece by piece (each piece
    `samples` long, run or fed); returns the outputs (0 where fed or not played). */
Channels play(PartitionedConvolution& engine, const Channels& in, int blockSize,
              const std::vector<std::pair<Piece, int>>& pieces)
{
    const auto numChannels = static_cast<int>(in.size());
    Channels out(in.size(), std::vector<float>(in[0].size(), 0.0f));
    int start = 0;
    for (const auto& [piece, samples] : pieces)
    {
        const int end = std::min(start + samples, static_cast<int>(in[0].size()));
        for (int n = 0; start < end; start += n)
        {
            n = std::min(blockSize, end - start);
            const auto last = in.size() - 1;
            const float* ins[] = { in[0].data() + start, in[last].data() + start };
            float* outs[] = { out[0].data() + start, out[last].data() + start };
            const int channels = piece == Piece::monoRun ? 1 : numChannels;
            if (piece == Piece::feed)
            {
                EXPECT_REALTIME_SAFE(engine.feed(ins, channels, n));
            }
            else
            {
                EXPECT_REALTIME_SAFE(engine.process(ins, outs, channels, n));
            }
        }
    }
    return out;
}

std::vector<std::pair<Piece, int>> runAll(const Channels& in)
{
    return { { Piece::run, static_cast<int>(in[0].size()) } };
}

double worstDifference(const std::vector<float>& out, const std::vector<double>& expected, size_t from = 0)
{
    double worst = 0.0;
    for (size_t i = from; i < out.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(out[i]) - expected[i]));
    return worst;
}

// Responses shorter than, equal to and just over one partition, several partitions, and a
// stereo one; blocks of one sample, a host's small blocks (the direct head), an odd size whose
// calls take the direct head early in a partition and the transforms later, the partition
// and more than one partition.
TEST(PartitionedConvolution, MatchesDirectConvolutionForAnyResponseAndBlockSize)
{
    const auto x0 = noise(4000, 0.5, 1);
    const auto x1 = noise(4000, 0.5, 2);

    for (const int length : { 1, 100, 256, 257, 2048, 3001 })
    {
        for (const bool stereo : { false, true })
        {
            const auto h0 = noise(length, 0.3, 11);
            const auto h1 = noise(length, 0.3, 12);
            PartitionedConvolution engine;
            engine.prepare(2);
            engine.load(stereo ? bufferOf({ h0, h1 }) : bufferOf({ h0 }));
            EXPECT_EQ(engine.getResponseLength(), length);

            const auto e0 = convolveDirect(h0, x0);
            const auto e1 = convolveDirect(stereo ? h1 : h0, x1);
            for (const int block : { 1, 16, 37, 100, 256, 700 })
            {
                SCOPED_TRACE(::testing::Message()
                             << length << " samples, stereo " << stereo << ", block " << block);
                engine.reset();
                const auto out = play(engine, floats({ x0, x1 }), block, runAll(floats({ x0, x1 })));
                EXPECT_LT(worstDifference(out[0], e0), 2.0e-5);
                EXPECT_LT(worstDifference(out[1], e1), 2.0e-5);
            }
        }
    }
}

// Identical channels share one history until they differ; each channel's output is then
// bit for bit what an engine of its own, given only that channel, puts out.
TEST(PartitionedConvolution, IdenticalChannelsShareTheWorkAndPartWithoutATrace)
{
    const auto h = vandrel::test::decodeStockCabinet(1);
    const auto hr = vandrel::test::decodeStockCabinet(2);
    const auto common = noise(3000, 0.5, 3);
    auto left = common, right = common;
    const auto leftTail = noise(3000, 0.5, 4), rightTail = noise(3000, 0.5, 5);
    left.insert(left.end(), leftTail.begin(), leftTail.end());
    right.insert(right.end(), rightTail.begin(), rightTail.end());
    const auto input = floats({ left, right });

    struct Case
    {
        const char* name;
        bool stereoResponse;
        std::vector<std::pair<Piece, int>> pieces;
    };
    const Case cases[] = {
        { "mono response", false, { { Piece::run, 6000 } } },
        { "stereo response", true, { { Piece::run, 6000 } } },
        { "fed while identical",
          false,
          { { Piece::run, 1000 }, { Piece::feed, 1500 }, { Piece::run, 3500 } } },
    };

    for (const auto& c : cases)
        for (const int block : { 256, 16 })
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", block " << block);
            PartitionedConvolution both;
            both.prepare(2);
            both.load(c.stereoResponse ? bufferOf({ h, hr }) : bufferOf({ h }));
            const auto out = play(both, input, block, c.pieces);

            for (size_t channel = 0; channel < 2; ++channel)
            {
                PartitionedConvolution alone;
                alone.prepare(1);
                alone.load(bufferOf({ c.stereoResponse && channel == 1 ? hr : h }));
                const auto expected = play(alone, { input[channel] }, block, c.pieces);
                for (size_t i = 0; i < expected[0].size(); ++i)
                    ASSERT_EQ(out[channel][i], expected[0][i]) << "channel " << channel << " sample " << i;
            }
        }

    // Blocks with only the first channel leave the second one's past waiting where it was.
    PartitionedConvolution engine;
    engine.prepare(2);
    engine.load(bufferOf({ h }));
    const auto out
        = play(engine, input, 256, { { Piece::run, 1000 }, { Piece::monoRun, 700 }, { Piece::run, 4300 } });
    std::vector<double> heardRight(right.begin(), right.begin() + 1000);
    heardRight.insert(heardRight.end(), right.begin() + 1700, right.end());
    const auto expected = convolveDirect(h, heardRight);
    for (size_t i = 1700; i < right.size(); ++i)
        ASSERT_NEAR(out[1][i], expected[i - 700], 2.0e-5) << "sample " << i;
    EXPECT_LT(worstDifference(out[0], convolveDirect(h, left)), 2.0e-5);
}

/** Phrases of noise with silences between them (of `silences` samples each, in turn), one
    channel per seed; a seed of 0 gives a silent channel. */
std::vector<double> phrases(unsigned seed, const std::vector<int>& silences)
{
    std::vector<double> x;
    for (size_t i = 0; i < silences.size(); ++i)
    {
        const auto phrase = noise(700 + 300 * static_cast<int>(i), 0.5, seed + static_cast<unsigned>(i));
        for (const double v : phrase)
            x.push_back(seed == 0 ? 0.0 : v);
        x.insert(x.end(), static_cast<size_t>(silences[i]), 0.0);
    }
    return x;
}

// Silence longer than the response's reach is not computed; the output is what computing it
// gives, to the bit, through silences too short to skip, into and out of skipped ones, at any
// block size, with a channel silent beside a playing one, and fed while silent.
TEST(PartitionedConvolution, SilenceIsSkippedWithTheNumbersOfComputingIt)
{
    const auto h = vandrel::test::decodeStockCabinet(0);
    const auto hr = vandrel::test::decodeStockCabinet(2);
    const std::vector<int> silences { 3000, 300, 2400, 7000, 100 };

    struct Case
    {
        const char* name;
        unsigned leftSeed, rightSeed;
        bool stereoResponse;
        std::vector<std::pair<Piece, int>> pieces;
    };
    const Case cases[] = {
        { "identical channels", 41, 41, false, { { Piece::run, 100000 } } },
        { "different channels, stereo response", 41, 51, true, { { Piece::run, 100000 } } },
        { "a silent channel beside a playing one", 41, 0, false, { { Piece::run, 100000 } } },
        { "fed through a silence",
          41,
          51,
          false,
          { { Piece::run, 5000 }, { Piece::feed, 4000 }, { Piece::run, 100000 } } },
    };
    for (const auto& c : cases)
        for (const int block : { 256, 16, 37 })
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", block " << block);
            const auto input = floats({ phrases(c.leftSeed, silences), phrases(c.rightSeed, silences) });
            PartitionedConvolution skipping, computing;
            computing.setSkipsSilence(false);
            for (auto* e : { &skipping, &computing })
            {
                e->prepare(2);
                e->load(c.stereoResponse ? bufferOf({ h, hr }) : bufferOf({ h }));
            }
            const auto skipped = play(skipping, input, block, c.pieces);
            const auto computed = play(computing, input, block, c.pieces);
            for (size_t channel = 0; channel < 2; ++channel)
                for (size_t i = 0; i < input[0].size(); ++i)
                    ASSERT_EQ(skipped[channel][i], computed[channel][i])
                        << "channel " << channel << " sample " << i;
        }
}

// Two channels that parted share one history again once both have been silent for the
// response's reach, and part again as they did the first time.
TEST(PartitionedConvolution, ChannelsShareAgainAfterSilence)
{
    const auto h = vandrel::test::decodeStockCabinet(1);
    auto left = phrases(61, { 4000 });
    auto right = phrases(71, { 4000 });
    const auto common = noise(2000, 0.5, 81);
    left.insert(left.end(), common.begin(), common.end());
    right.insert(right.end(), common.begin(), common.end());
    const auto parting = noise(1000, 0.5, 91);
    left.insert(left.end(), parting.begin(), parting.end());
    right.insert(right.end(), parting.size(), 0.0);
    const auto input = floats({ left, right });
    const int sharedFrom = static_cast<int>(left.size() - common.size() - parting.size());

    PartitionedConvolution engine;
    engine.prepare(2);
    engine.load(bufferOf({ h }));
    EXPECT_TRUE(engine.isSharingChannels());
    auto out = play(engine, input, 64, { { Piece::run, 1000 } });
    EXPECT_FALSE(engine.isSharingChannels());
    const auto rest = play(engine, input, 64, { { Piece::run, sharedFrom - 1000 } });
    EXPECT_TRUE(engine.isSharingChannels()) << "after the silence";

    // The whole run against one engine per channel.
    PartitionedConvolution again;
    again.prepare(2);
    again.load(bufferOf({ h }));
    out = play(again, input, 64, runAll(input));
    EXPECT_FALSE(again.isSharingChannels()) << "once the left channel parts again";
    for (size_t channel = 0; channel < 2; ++channel)
    {
        PartitionedConvolution alone;
        alone.prepare(1);
        alone.load(bufferOf({ h }));
        const auto expected = play(alone, { input[channel] }, 64, runAll({ input[channel] }));
        for (size_t i = 0; i < expected[0].size(); ++i)
            ASSERT_EQ(out[channel][i], expected[0][i]) << "channel " << channel << " sample " << i;
    }
}

// A convolution that was only fed is right from its first sample when run again: the same
// bits as one that ran all along.
TEST(PartitionedConvolution, FeedingKeepsTheOutputReadyToBeHeard)
{
    const auto h = noise(1500, 0.3, 21);
    const auto x = floats({ noise(5000, 0.5, 22) });

    PartitionedConvolution always, sometimes;
    for (auto* e : { &always, &sometimes })
    {
        e->prepare(1);
        e->load(bufferOf({ h }));
    }
    const auto reference = play(always, x, 100, runAll(x));
    const auto resumed
        = play(sometimes, x, 100, { { Piece::run, 700 }, { Piece::feed, 2100 }, { Piece::run, 2200 } });
    for (size_t i = 2800; i < x[0].size(); ++i)
        ASSERT_EQ(resumed[0][i], reference[0][i]) << "sample " << i;
    for (size_t i = 700; i < 2800; ++i)
        ASSERT_EQ(resumed[0][i], 0.0f) << "fed sample " << i;
}

// Reset clears the past; an empty response is silence; a new response clears the past too.
TEST(PartitionedConvolution, ResetAndLoadClearThePast)
{
    const auto h = noise(600, 0.3, 31);
    const auto x = floats({ noise(2000, 0.5, 32) });
    const auto silence = floats({ std::vector<double>(2000, 0.0) });

    const auto isSilent = [](const Channels& out)
    { return std::all_of(out[0].begin(), out[0].end(), [](float v) { return v == 0.0f; }); };

    PartitionedConvolution engine;
    engine.prepare(1);
    engine.load(bufferOf({ h }));
    play(engine, x, 128, runAll(x));
    engine.reset();
    EXPECT_TRUE(isSilent(play(engine, silence, 128, runAll(silence)))) << "after reset";

    play(engine, x, 128, runAll(x));
    engine.load(bufferOf({ noise(300, 0.3, 33) }));
    EXPECT_TRUE(isSilent(play(engine, silence, 128, runAll(silence)))) << "after a new response";

    engine.load(juce::AudioBuffer<float>(1, 0));
    EXPECT_TRUE(isSilent(play(engine, x, 128, runAll(x)))) << "with an empty response";
}
} // namespace
