#include "dsp/cabinet/ConvolutionSlot.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using vandrel::test::convolveDirect;
using vandrel::test::decodeStockCabinet;

constexpr double kRate = 48000.0;
constexpr int kFade = 960; // 20 ms at 48 kHz

juce::AudioBuffer<float> irOf(const std::vector<std::vector<double>>& channels)
{
    juce::AudioBuffer<float> ir(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            ir.setSample(static_cast<int>(c), static_cast<int>(i), static_cast<float>(channels[c][i]));
    return ir;
}

class ConvolutionSlotTest : public ::testing::Test
{
protected:
    /** A new slot, prepared for blocks of maxBlock on channels channels. */
    void freshSlot(int maxBlock, int channels = 2)
    {
        spec = { kRate, static_cast<juce::uint32>(maxBlock), static_cast<juce::uint32>(channels) };
        slot = std::make_unique<amp_dsp::ConvolutionSlot>();
        slot->prepare(spec);
    }

    int install(const std::vector<std::vector<double>>& channels)
    {
        auto ir = irOf(channels);
        return slot->install(ir, spec);
    }

    /** Runs input (the same signal on every channel, or one per channel) through the slot in
        blocks of blockSize and returns each channel's output. */
    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& input, int blockSize)
    {
        const int channels = static_cast<int>(spec.numChannels);
        const int n = static_cast<int>(input[0].size());
        juce::AudioBuffer<float> in(channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                in.setSample(
                    c, i,
                    static_cast<float>(input[static_cast<size_t>(c) % input.size()][static_cast<size_t>(i)]));

        std::vector<std::vector<double>> out(static_cast<size_t>(channels),
                                             std::vector<double>(static_cast<size_t>(n)));
        for (int start = 0; start < n; start += blockSize)
        {
            const int m = std::min(blockSize, n - start);
            const juce::dsp::AudioBlock<const float> block(
                in.getArrayOfReadPointers(), static_cast<size_t>(channels), static_cast<size_t>(start),
                static_cast<size_t>(m));
            EXPECT_REALTIME_SAFE(slot->process(block));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < m; ++i)
                    out[static_cast<size_t>(c)][static_cast<size_t>(start + i)] = slot->getOutput(c)[i];
        }
        return out;
    }

    /** A new mono slot that has played the response from for a while on a constant input,
        and is then given to: the output of the next samples, from the start of the fade. */
    std::vector<double> fadeOnConstantInput(const std::vector<double>& from, const std::vector<double>& to,
                                            int samples)
    {
        freshSlot(256, 1);
        install({ from });
        run({ std::vector<double>(1200, 1.0) }, 256);
        install({ to });
        return run({ std::vector<double>(static_cast<size_t>(samples), 1.0) }, 256)[0];
    }

    std::unique_ptr<amp_dsp::ConvolutionSlot> slot;
    juce::dsp::ProcessSpec spec { kRate, 512, 2 };
};

/** The gains of the old and the new response during a cross-fade of length d. */
std::pair<double, double> fadeGains(int position, int d)
{
    const double t = std::clamp(static_cast<double>(position) / static_cast<double>(d), 0.0, 1.0);
    const double rising = 0.5 - 0.5 * std::cos(3.14159265358979323846 * t);
    return { 1.0 - rising, rising };
}

TEST_F(ConvolutionSlotTest, PassesTheInputThroughUntilAnIRArrives)
{
    freshSlot(256);
    const auto x = vandrel::test::noise(1000);
    const auto out = run({ x }, 256);
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(out[c][i], static_cast<double>(static_cast<float>(x[i]))) << c << ", " << i;
}

TEST_F(ConvolutionSlotTest, ImpulseComesOutAtTheIRsOwnOnset)
{
    freshSlot(512);
    const auto h = decodeStockCabinet(0);
    ASSERT_EQ(install({ h }), 1);

    std::vector<double> impulse(4096, 0.0);
    impulse[0] = 1.0;
    const auto out = run({ impulse }, 512);

    for (size_t c = 0; c < out.size(); ++c)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[c][static_cast<size_t>(i)], 0.0, 1.0e-7) << i;
        for (size_t i = 0; i < h.size(); ++i)
            ASSERT_NEAR(out[c][i], h[i], 2.0e-6) << "channel " << c << " sample " << i;
        for (size_t i = h.size(); i < impulse.size(); ++i)
            ASSERT_NEAR(out[c][i], 0.0, 2.0e-6) << i;
    }
}

TEST_F(ConvolutionSlotTest, MatchesDirectConvolutionForAnyBlockSize)
{
    const auto h = decodeStockCabinet(2);
    const auto x = vandrel::test::noise(6000);
    const auto expected = convolveDirect(h, x);

    for (const int blockSize : { 1, 37, 64, 256, 300, 512 })
    {
        SCOPED_TRACE(blockSize);
        freshSlot(512);
        ASSERT_GE(install({ h }), 0);
        const auto out = run({ x }, blockSize);

        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::abs(out[0][i] - expected[i]));
        EXPECT_LT(worst, 1.0e-5);
    }
}

TEST_F(ConvolutionSlotTest, StereoIRConvolvesEachChannelWithItsOwnResponse)
{
    freshSlot(256);
    const auto left = decodeStockCabinet(0);
    const auto right = decodeStockCabinet(1);
    ASSERT_GE(install({ left, right }), 0);

    const auto xl = vandrel::test::noise(3000, 0.5, 1);
    const auto xr = vandrel::test::noise(3000, 0.5, 2);
    const auto out = run({ xl, xr }, 256);
    const auto el = convolveDirect(left, xl);
    const auto er = convolveDirect(right, xr);
    for (size_t i = 0; i < xl.size(); ++i)
    {
        ASSERT_NEAR(out[0][i], el[i], 1.0e-5) << i;
        ASSERT_NEAR(out[1][i], er[i], 1.0e-5) << i;
    }
}

TEST_F(ConvolutionSlotTest, LaterIRCrossFadesWithEqualGainAcrossBlocks)
{
    const auto oldIR = decodeStockCabinet(0);
    const auto newIR = decodeStockCabinet(2);
    const auto lead = vandrel::test::noise(1024, 0.5, 7);
    const auto x = vandrel::test::noise(3072, 0.5, 8);

    std::vector<double> all(lead);
    all.insert(all.end(), x.begin(), x.end());
    std::vector<double> sinceFade(lead.size(), 0.0); // an engine is installed with a silent history
    sinceFade.insert(sinceFade.end(), x.begin(), x.end());
    const auto yOld = convolveDirect(oldIR, all);
    const auto yNew = convolveDirect(newIR, sinceFade);

    for (const int blockSize : { 64, 100, 512 })
    {
        SCOPED_TRACE(blockSize);
        freshSlot(512, 1);
        ASSERT_GE(install({ oldIR }), 0);
        run({ lead }, 512);

        ASSERT_GE(install({ newIR }), 0); // taken at the next block, which starts the fade
        const auto out = run({ x }, blockSize);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto [gOld, gNew] = fadeGains(static_cast<int>(i), kFade);
            const double expected = gOld * yOld[lead.size() + i] + gNew * yNew[lead.size() + i];
            ASSERT_NEAR(out[0][i], expected, 2.0e-5) << i;
        }
    }
}

// A response plays at the gain it was installed with (a cabinet file's level match); a
// change of it glides, and a cross-fade goes from the old response at its gain to the new
// one at its own.
TEST_F(ConvolutionSlotTest, EachResponseKeepsItsOwnGainAndAChangeGlides)
{
    freshSlot(256, 1);
    auto unit = irOf({ { 1.0 } });
    const int first = slot->install(unit, spec, 0.5f);
    ASSERT_GE(first, 0);
    const auto halved = run({ std::vector<double>(512, 1.0) }, 256)[0];
    for (const double y : halved)
        ASSERT_NEAR(y, 0.5, 1.0e-6);

    slot->setGain(first, 2.0f);
    const auto glide = run({ std::vector<double>(1200, 1.0) }, 100)[0];
    for (size_t i = 0; i < glide.size(); ++i)
        ASSERT_NEAR(glide[i], 0.5 + 1.5 * static_cast<double>(std::min<size_t>(i + 1, kFade)) / kFade, 1.0e-4)
            << i;

    auto again = irOf({ { 1.0 } });
    ASSERT_GE(slot->install(again, spec, 0.25f), 0);
    const auto faded = run({ std::vector<double>(1200, 1.0) }, 100)[0];
    for (size_t i = 0; i < faded.size(); ++i)
    {
        const auto [gOld, gNew] = fadeGains(static_cast<int>(i), kFade);
        ASSERT_NEAR(faded[i], 2.0 * gOld + 0.25 * gNew, 1.0e-5) << i;
    }
}

TEST_F(ConvolutionSlotTest, FadeGainsSumToOne)
{
    // Measure each gain alone: fade from a unit impulse to silence, and from silence to it.
    const std::vector<double> unit { 1.0 }, silent { 0.0 };
    const auto falling = fadeOnConstantInput(unit, silent, 1200);
    const auto rising = fadeOnConstantInput(silent, unit, 1200);

    for (int i = 0; i < kFade; ++i)
    {
        EXPECT_NEAR(falling[static_cast<size_t>(i)] + rising[static_cast<size_t>(i)], 1.0, 1.0e-5) << i;
        if (i > 0)
        {
            EXPECT_GE(rising[static_cast<size_t>(i)], rising[static_cast<size_t>(i - 1)]) << i;
        }
    }
    EXPECT_NEAR(rising[kFade], 1.0, 1.0e-6);
    EXPECT_NEAR(falling[kFade], 0.0, 1.0e-6);
}

TEST_F(ConvolutionSlotTest, IdenticalIRsFadeWithoutASwell)
{
    // Both responses play the same input: alike outputs add in amplitude, and gains that
    // sum to one keep the level (an equal-power law would swell by 3 dB halfway).
    const std::vector<double> unit { 1.0 };
    const auto out = fadeOnConstantInput(unit, unit, 1200);
    for (const double y : out)
        ASSERT_NEAR(y, 1.0, 1.0e-5);
}

TEST_F(ConvolutionSlotTest, HandOverFollowsTheSwapStates)
{
    const std::vector<double> a { 1.0 }, b { 0.5 }, c { -0.25 };
    const std::vector<double> ones(64, 1.0);
    freshSlot(64, 1);

    // First IR: taken at once.
    ASSERT_EQ(install({ a }), 1);
    EXPECT_EQ(slot->audibleEngine(), 1);
    EXPECT_NEAR(run({ ones }, 64)[0][0], 1.0, 1.0e-6);

    // A ready IR not yet taken is replaced by a newer one in the same engine.
    ASSERT_EQ(install({ b }), 0);
    ASSERT_EQ(install({ c }), 0);
    EXPECT_EQ(slot->audibleEngine(), 0);

    // While the fade runs nothing can be installed.
    run({ ones }, 64);
    EXPECT_EQ(install({ b }), -1);

    // After the fade, the new response alone.
    run({ std::vector<double>(kFade, 1.0) }, 64);
    EXPECT_NEAR(run({ ones }, 64)[0][0], -0.25, 1.0e-6);
    EXPECT_EQ(slot->audibleEngine(), 0);

    // After a change of rate the next IR is taken at once again.
    slot->restartAtRate();
    ASSERT_EQ(install({ a }), 1);
    EXPECT_NEAR(run({ ones }, 64)[0][0], 1.0, 1.0e-6);
}

TEST_F(ConvolutionSlotTest, PrepareAndResetEndAFadeInProgressOnTheIncomingIR)
{
    const std::vector<double> a { 1.0 }, b { 0.5 }, c { -0.25 };
    const std::vector<double> ones(64, 1.0);
    for (const bool viaPrepare : { false, true })
    {
        SCOPED_TRACE(viaPrepare ? "prepare" : "reset");
        freshSlot(64, 1);
        install({ a });
        run({ ones }, 64);
        install({ b });
        run({ ones }, 64); // fading
        ASSERT_EQ(install({ c }), -1);

        // The host stops playing; without another block the fade must not hold up a load.
        if (viaPrepare)
            slot->prepare(spec);
        else
            slot->reset();
        EXPECT_EQ(slot->audibleEngine(), 0);
        EXPECT_NEAR(run({ ones }, 64)[0][63], 0.5, 1.0e-6); // the incoming one, alone
        ASSERT_EQ(install({ c }), 1);
    }
}

TEST_F(ConvolutionSlotTest, RestartAtRateDropsAFadeInProgress)
{
    const std::vector<double> a { 1.0 }, b { 0.5 };
    const std::vector<double> ones(64, 1.0);
    freshSlot(64, 1);
    install({ a });
    run({ ones }, 64);
    install({ b });
    run({ ones }, 64); // fading

    slot->restartAtRate();
    EXPECT_NEAR(run({ ones }, 64)[0][0], 1.0, 1.0e-6); // the old one, alone
    ASSERT_GE(install({ b }), 0);
}
} // namespace
