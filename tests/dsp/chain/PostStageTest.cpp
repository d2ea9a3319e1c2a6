#include "dsp/chain/PostStage.h"
#include "tests/support/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
using amp_dsp::PostStage;
using vandrel::test::makeBuffer;
using vandrel::test::processStageWithoutHeap;
using vandrel::test::sine;

struct Settings
{
    float highPassHz = 80.0f;
    float lowPassHz = 12000.0f;
    float outputDb = 0.0f;
};

void prepareStage(PostStage& stage, double rate, Settings settings = {}, int channels = 2)
{
    stage.setHighPassHz(settings.highPassHz);
    stage.setLowPassHz(settings.lowPassHz);
    stage.setOutputLevelDb(settings.outputDb);
    stage.prepare({ rate, 512, static_cast<juce::uint32>(channels) });
}

juce::AudioBuffer<float> noise(int channels, int samples)
{
    juce::Random random(1234);
    return makeBuffer(channels, samples, [&](int, int) { return random.nextFloat() * 2.0f - 1.0f; });
}

/** Steady-state gain in dB of the stage for a sine at hz. */
double gainDbAt(double rate, const Settings& settings, double hz)
{
    PostStage stage;
    prepareStage(stage, rate, settings, 1);

    const int samples = static_cast<int>(rate * 2.0);
    auto buffer = makeBuffer(1, samples, [&](int, int i) { return sine(hz, rate, i, 0.5f); });
    processStageWithoutHeap(stage, buffer, 512);

    // The second half, long after the 12 Hz high-pass has settled.
    double in = 0.0, out = 0.0;
    for (int i = samples / 2; i < samples; ++i)
    {
        in += std::pow(sine(hz, rate, i, 0.5f), 2.0);
        out += std::pow(buffer.getSample(0, i), 2.0);
    }
    return 10.0 * std::log10(out / in);
}

TEST(PostStage, CutoffsSitAtTheirSettingBelowTheRateLimit)
{
    struct Case
    {
        double rate;
        Settings settings;
        double probeHz;
        double expectedDb;
    };

    // Each second-order Butterworth is 3 dB down at its cutoff; the other filters are far
    // from the probe.
    const Case cases[] = {
        { 48000.0, { 80.0f, 12000.0f, 0.0f }, 1000.0, 0.0 },
        { 48000.0, { 80.0f, 3000.0f, 0.0f }, 3000.0, -3.01 },
        { 48000.0, { 200.0f, 12000.0f, 0.0f }, 200.0, -3.01 },
        { 44100.0, { 80.0f, 18000.0f, 0.0f }, 18000.0, -3.01 },
        // At 16 kHz a 12 kHz (or 18 kHz) low-pass is held at 0.45 × rate = 7200 Hz.
        { 16000.0, { 80.0f, 12000.0f, 0.0f }, 7200.0, -3.01 },
        { 16000.0, { 80.0f, 18000.0f, 0.0f }, 7200.0, -3.01 },
        // Settings outside the parameter ranges are clamped to them.
        { 48000.0, { 10.0f, 12000.0f, 0.0f }, 40.0, -3.01 },
        { 48000.0, { 80.0f, 100.0f, 0.0f }, 3000.0, -3.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, hp " << c.settings.highPassHz << ", lp "
                                        << c.settings.lowPassHz << ", probe " << c.probeHz);
        EXPECT_NEAR(gainDbAt(c.rate, c.settings, c.probeHz), c.expectedDb, 0.05);
    }
}

// A block that arrives before the first prepare, with the settings the processor reads every
// block, is filtered as the default layout would be (48 kHz, two channels): the filters are
// set up when the stage is made.
TEST(PostStage, ABlockBeforeTheFirstPrepareIsFilteredAsAtTheDefaults)
{
    const auto input
        = makeBuffer(2, 2048, [](int c, int i) { return sine(30.0 + 5000.0 * c, 48000.0, i, 0.5f); });

    PostStage prepared;
    prepareStage(prepared, 48000.0);
    auto expected = input;
    processStageWithoutHeap(prepared, expected, 512);

    PostStage fresh;
    fresh.setHighPassHz(80.0f);
    fresh.setLowPassHz(12000.0f);
    fresh.setOutputLevelDb(0.0f);
    auto output = input;
    processStageWithoutHeap(fresh, output, 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(c, i), expected.getSample(c, i)) << "channel " << c << " sample " << i;
}

TEST(PostStage, DcIsRemoved)
{
    PostStage stage;
    prepareStage(stage, 48000.0);

    auto buffer = makeBuffer(2, 48000, [](int, int) { return 0.5f; });
    processStageWithoutHeap(stage, buffer, 256);
    EXPECT_LT(std::abs(buffer.getSample(0, buffer.getNumSamples() - 1)), 1.0e-4f);
}

// Glided cutoffs are recomputed once per 16-sample sub-block, counted from the start of
// every block: a 40-sample block is exactly sub-blocks of 16, 16 and 8.
TEST(PostStage, BlocksAreWorkedInSixteenSampleSubBlocks)
{
    const auto input = noise(2, 40);

    const auto run = [&](std::initializer_list<int> blockSizes)
    {
        PostStage stage;
        prepareStage(stage, 48000.0);
        stage.setLowPassHz(3000.0f); // starts a glide

        auto buffer = input;
        juce::dsp::AudioBlock<float> whole(buffer);
        size_t start = 0;
        for (const int n : blockSizes)
        {
            auto block = whole.getSubBlock(start, static_cast<size_t>(n));
            EXPECT_REALTIME_SAFE(stage.process(block));
            start += static_cast<size_t>(n);
        }
        return buffer;
    };

    const auto whole = run({ 40 });
    const auto bySixteen = run({ 16, 16, 8 });
    const auto byTwenty = run({ 20, 20 });

    float largestDifference = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 40; ++i)
        {
            ASSERT_EQ(whole.getSample(c, i), bySixteen.getSample(c, i)) << "channel " << c << " sample " << i;
            largestDifference
                = std::max(largestDifference, std::abs(whole.getSample(c, i) - byTwenty.getSample(c, i)));
        }

    EXPECT_GT(largestDifference, 1.0e-4f);
}

// The output gain is applied after the filters, so against the same stage at 0 dB the
// ratio of outputs is the gain itself.
TEST(PostStage, OutputLevelScalesAndRampsInEqualDecibelsOverFifteenMilliseconds)
{
    const auto input = noise(2, 2400);

    const auto ratioTo0dB = [&](float preparedDb, float laterDb)
    {
        PostStage unity;
        PostStage stage;
        prepareStage(unity, 48000.0);
        prepareStage(stage, 48000.0, { 80.0f, 12000.0f, preparedDb });
        stage.setOutputLevelDb(laterDb);

        auto reference = input;
        auto output = input;
        processStageWithoutHeap(unity, reference, 256);
        processStageWithoutHeap(stage, output, 256);

        std::vector<float> ratio;
        for (int i = 0; i < output.getNumSamples(); ++i)
            ratio.push_back(output.getSample(1, i) / reference.getSample(1, i));
        return ratio;
    };

    struct Case
    {
        float db;
        float gain;
    };

    for (const auto& c : { Case { -24.0f, 0.0631f }, Case { 6.0f, 1.9953f }, Case { 24.0f, 15.849f } })
    {
        SCOPED_TRACE(c.db);

        // Prepared at the level: no ramp.
        for (const float r : ratioTo0dB(c.db, c.db))
            ASSERT_NEAR(r, c.gain, 1.0e-3f * c.gain);

        // Moved while playing: a ramp of 720 samples at 48 kHz, in equal decibels.
        const auto ramp = ratioTo0dB(0.0f, c.db);
        for (int i = 0; i < 720; ++i)
        {
            const float expected = juce::Decibels::decibelsToGain(c.db * static_cast<float>(i + 1) / 720.0f);
            ASSERT_NEAR(ramp[static_cast<size_t>(i)], expected, 1.0e-3f * expected) << "sample " << i;
        }
        for (size_t i = 720; i < ramp.size(); ++i)
            ASSERT_NEAR(ramp[i], c.gain, 1.0e-3f * c.gain) << "sample " << i;
    }
}

TEST(PostStage, NonFiniteSamplesLeaveAsZeroAndDoNotStick)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE(bad);

        // In silence the bad sample leaves as 0 and nothing follows it.
        {
            PostStage stage;
            prepareStage(stage, 48000.0);
            auto buffer = makeBuffer(2, 4800, [](int, int) { return 0.0f; });
            buffer.setSample(0, 100, bad);
            buffer.setSample(1, 3000, bad);
            processStageWithoutHeap(stage, buffer, 256);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ(buffer.getSample(c, i), 0.0f) << "channel " << c << " sample " << i;
        }

        // Amid a note the filters go on as if the sample had been 0.
        {
            const auto input = makeBuffer(2, 9600, [](int, int i) { return sine(440.0, 48000.0, i, 0.3f); });
            auto clean = input;
            auto dirty = input;
            clean.setSample(0, 1000, 0.0f);
            dirty.setSample(0, 1000, bad);

            PostStage reference;
            PostStage stage;
            prepareStage(reference, 48000.0);
            prepareStage(stage, 48000.0);
            processStageWithoutHeap(reference, clean, 256);
            processStageWithoutHeap(stage, dirty, 256);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < dirty.getNumSamples(); ++i)
                    ASSERT_EQ(dirty.getSample(c, i), clean.getSample(c, i))
                        << "channel " << c << " sample " << i;
        }
    }
}

TEST(PostStage, OverflowingOutputGainLeavesAsZero)
{
    PostStage stage;
    prepareStage(stage, 48000.0, { 80.0f, 12000.0f, 24.0f });

    // Finite in, beyond the float range once the output gain is applied.
    auto buffer = makeBuffer(1, 480, [](int, int i) { return sine(1000.0, 48000.0, i, 1.0e38f); });
    processStageWithoutHeap(stage, buffer, 64);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i))) << "sample " << i;
}

} // namespace

namespace
{
// The post filters compute what JUCE's state-variable filter computes, to the bit, for both
// types, through cutoff changes and across the snapping of tiny states to zero.
TEST(PostStage, FiltersMatchJucesStateVariableFilterToTheBit)
{
    const auto input = noise(1, 6000);
    for (const bool lowPass : { true, false })
    {
        SCOPED_TRACE(lowPass ? "low-pass" : "high-pass");
        juce::dsp::StateVariableTPTFilter<float> reference;
        reference.prepare({ 48000.0, 512, 1 });
        reference.setType(lowPass ? juce::dsp::StateVariableTPTFilterType::lowpass
                                  : juce::dsp::StateVariableTPTFilterType::highpass);
        reference.setResonance(0.70710678f);
        amp_dsp::TptFilter filter;
        filter.setType(lowPass ? amp_dsp::TptFilter::Type::lowPass : amp_dsp::TptFilter::Type::highPass);
        filter.setSampleRate(48000.0);
        filter.setResonance(0.70710678f);

        auto expected = input;
        auto actual = input;
        for (int start = 0; start < input.getNumSamples(); start += 16)
        {
            const float hz = 200.0f + 10.0f * static_cast<float>(start % 1600);
            reference.setCutoffFrequency(hz);
            filter.setCutoffFrequency(hz);
            // Silence at the end lets the states decay into the snapping range.
            const float level = start < 4000 ? 1.0f : 0.0f;
            for (int i = start; i < start + 16; ++i)
            {
                expected.setSample(0, i, level * expected.getSample(0, i));
                actual.setSample(0, i, level * actual.getSample(0, i));
            }
            juce::dsp::AudioBlock<float> block(expected);
            auto sub = block.getSubBlock(static_cast<size_t>(start), 16);
            reference.process(juce::dsp::ProcessContextReplacing<float>(sub));
            filter.process(actual.getWritePointer(0, start), 16, 0);
        }
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(0, i), expected.getSample(0, i)) << "sample " << i;
    }
}

// Three filters in series in one pass give what three passes give, to the bit, with the
// cutoffs moving and the states snapping to zero in the silence at the end.
TEST(PostStage, FiltersInSeriesMatchOnePassEach)
{
    const auto input = noise(1, 6000);
    const auto make = [](amp_dsp::TptFilter::Type type)
    {
        amp_dsp::TptFilter filter;
        filter.setType(type);
        filter.setSampleRate(48000.0);
        filter.setResonance(0.70710678f);
        return filter;
    };
    using Type = amp_dsp::TptFilter::Type;
    std::array<amp_dsp::TptFilter, 3> separate { make(Type::highPass), make(Type::highPass),
                                                 make(Type::lowPass) };
    auto together = separate;

    auto expected = input;
    auto actual = input;
    for (int start = 0; start < input.getNumSamples(); start += 16)
    {
        const float hz = 200.0f + 10.0f * static_cast<float>(start % 1600);
        for (auto* filters : { &separate, &together })
        {
            (*filters)[0].setCutoffFrequency(12.0f);
            (*filters)[1].setCutoffFrequency(0.1f * hz);
            (*filters)[2].setCutoffFrequency(1000.0f + hz);
        }
        const float level = start < 4000 ? 1.0f : 0.0f;
        for (int i = start; i < start + 16; ++i)
        {
            expected.setSample(0, i, level * expected.getSample(0, i));
            actual.setSample(0, i, level * actual.getSample(0, i));
        }
        for (auto& filter : separate)
            filter.process(expected.getWritePointer(0, start), 16, 0);
        amp_dsp::TptFilter::processInSeries(together[0], together[1], together[2],
                                            actual.getWritePointer(0, start), 16, 0);
    }
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ(actual.getSample(0, i), expected.getSample(0, i)) << "sample " << i;
}

// Identical channels are filtered once and copied; when they come apart (or a mono block
// comes), each channel goes on bit for bit as a stage of its own would, glides included.
TEST(PostStage, IdenticalChannelsShareTheFiltersAndPartWithoutATrace)
{
    constexpr int kSamples = 8192;
    const auto common = noise(1, kSamples);
    auto stereo = makeBuffer(2, kSamples,
                             [&](int c, int i) {
                                 return i < 3000 ? common.getSample(0, i)
                                                 : (c == 0 ? 1.0f : -0.5f) * common.getSample(0, i);
                             });

    for (const int monoBlocksAt : { -1, 2048 })
    {
        SCOPED_TRACE(monoBlocksAt);
        PostStage both;
        prepareStage(both, 48000.0);
        std::array<PostStage, 2> alone;
        for (auto& stage : alone)
            prepareStage(stage, 48000.0, {}, 1);

        auto out = stereo;
        std::array<juce::AudioBuffer<float>, 2> expected;
        for (int c = 0; c < 2; ++c)
        {
            expected[static_cast<size_t>(c)].setSize(1, kSamples);
            expected[static_cast<size_t>(c)].copyFrom(0, 0, stereo, c, 0, kSamples);
        }

        for (int start = 0; start < kSamples; start += 256)
        {
            if (start == 1024)
                for (auto* stage : { &both, &alone[0], &alone[1] })
                    stage->setLowPassHz(4000.0f);

            const bool mono = start == monoBlocksAt;
            juce::dsp::AudioBlock<float> block(out);
            auto piece
                = block.getSubBlock(static_cast<size_t>(start), 256).getSubsetChannelBlock(0, mono ? 1 : 2);
            EXPECT_REALTIME_SAFE(both.process(piece));
            for (int c = 0; c < (mono ? 1 : 2); ++c)
            {
                juce::dsp::AudioBlock<float> one(expected[static_cast<size_t>(c)]);
                auto onePiece = one.getSubBlock(static_cast<size_t>(start), 256);
                alone[static_cast<size_t>(c)].process(onePiece);
            }
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kSamples; ++i)
            {
                if (c == 1 && i >= monoBlocksAt && i < monoBlocksAt + 256)
                    continue; // not played on the second channel
                ASSERT_EQ(out.getSample(c, i), expected[static_cast<size_t>(c)].getSample(0, i))
                    << "channel " << c << " sample " << i;
            }
    }
}
} // namespace
