#include "dsp/chain/AmpChain.h"
#include "dsp/clean/CleanAmpEngine.h"
#include "plugin/CleanAmpProcessor.h"
#include "tests/support/ChainTestSupport.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace
{
using vandrel::test::allFinite;
using vandrel::test::EngineRig;
using vandrel::test::makeBuffer;
using vandrel::test::processInBlocks;
using vandrel::test::setParameter;
using vandrel::test::sine;

constexpr double kRate = 48000.0;

int samplesFor(double seconds)
{
    return static_cast<int>(kRate * seconds);
}

float peakOf(const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            peak = std::max(peak, std::abs(buffer.getSample(c, i)));
    return peak;
}

// Hosts rendering offline may send more than the prepared maximum: the chain must give the
// same audio as when the host keeps to its promise, including a switch fade that runs
// across the pieces.
TEST(ProcessorChain, LongBlocksSoundLikeSmallOnes)
{
    constexpr int maxBlock = 256;
    constexpr int length = 3000;
    const auto input
        = makeBuffer(2, length, [](int c, int i) { return sine(180.0 * (c + 1), kRate, i, 0.3f); });

    const auto render = [&](int hostBlock)
    {
        EngineRig rig;
        auto& apvts = rig.processor->apvts;
        setParameter(apvts, "input_gain", 6.0f);
        setParameter(apvts, "gate_threshold", -50.0f);
        setParameter(apvts, "output_level", -3.0f);
        rig.processor->prepareToPlay(kRate, maxBlock);
        setParameter(apvts, "os_factor", 2.0f); // switch in the first block

        auto buffer = input;
        processInBlocks(*rig.processor, buffer, hostBlock);
        EXPECT_LE(rig.engine->largestBlock, static_cast<size_t>(maxBlock * 8));
        return buffer;
    };

    const auto reference = render(maxBlock);
    for (const int hostBlock : { length, 1000, 100 })
    {
        SCOPED_TRACE(hostBlock);
        const auto output = render(hostBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR(output.getSample(c, i), reference.getSample(c, i), 1.0e-6f)
                    << "channel " << c << " sample " << i;
    }

    // The shipped processor, with its own engine, splits too.
    CleanAmpProcessor clean;
    clean.prepareToPlay(kRate, 64);
    auto buffer = input;
    processInBlocks(clean, buffer, length);
    EXPECT_TRUE(allFinite(buffer));
}

// A chain prepared for one channel leaves a second one alone: its oversamplers and filters
// hold state for one channel only, so a block with more is worked on its first channel.
TEST(ProcessorChain, NeverProcessesMoreChannelsThanItWasPreparedFor)
{
    amp_dsp::AmpChain chain(std::make_unique<vandrel::test::RecordingEngine>());
    chain.prepare({ kRate, 256, 1 });

    const auto input
        = makeBuffer(2, 1024, [](int c, int i) { return sine(220.0 * (c + 1), kRate, i, 0.3f); });
    auto buffer = input;
    juce::dsp::AudioBlock<float> block(buffer);
    EXPECT_REALTIME_SAFE(chain.process(block));

    bool firstChanged = false;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        firstChanged = firstChanged || buffer.getSample(0, i) != input.getSample(0, i);
        ASSERT_EQ(buffer.getSample(1, i), input.getSample(1, i)) << "sample " << i;
    }
    EXPECT_TRUE(firstChanged);
}

// One bad sample from upstream, with the gate open (during a note) or shut (on a hum below
// its close level), in either filter family: 50 ms later the chain sounds as if the sample
// had been silent, so the gate still opens on the note and shuts on the hum.
TEST(ProcessorChain, BadInputSampleLeavesTheGateWorking)
{
    const int noteStart = samplesFor(0.4);
    const int noteEnd = samplesFor(0.8);
    const int length = samplesFor(3.0);
    const auto fill = [&](int c, int i)
    {
        if (i >= noteStart && i < noteEnd)
            return sine(220.0 * (c + 1), kRate, i, 0.2f);
        return sine(100.0, kRate, i, 0.001f); // -60 dB, under the -44 dB close level
    };

    struct Case
    {
        const char* name;
        float value;
        int at;
    };

    const Case cases[] = {
        { "+inf, gate shut", std::numeric_limits<float>::infinity(), samplesFor(0.2) },
        { "NaN, gate shut", std::numeric_limits<float>::quiet_NaN(), samplesFor(0.2) },
        { "+inf, gate open", std::numeric_limits<float>::infinity(), samplesFor(0.6) },
        { "NaN, gate open", std::numeric_limits<float>::quiet_NaN(), samplesFor(0.6) },
    };

    for (const int mode : { 0, 1 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);

            const auto render = [&](float badValue)
            {
                EngineRig rig;
                setParameter(rig.processor->apvts, "gate_threshold", -40.0f);
                setParameter(rig.processor->apvts, "os_mode", static_cast<float>(mode));
                rig.processor->prepareToPlay(kRate, 512);

                auto buffer = makeBuffer(2, length, fill);
                buffer.setSample(0, c.at, badValue);
                processInBlocks(*rig.processor, buffer, 512);
                return buffer;
            };

            const auto clean = render(0.0f);
            const auto dirty = render(c.value);
            ASSERT_TRUE(allFinite(dirty));

            const int settled = c.at + samplesFor(0.05);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = settled; i < length; ++i)
                    ASSERT_NEAR(dirty.getSample(ch, i), clean.getSample(ch, i), 1.0e-4f)
                        << "channel " << ch << " sample " << i;

            // The note is heard and the hum after it is shut out again.
            EXPECT_GT(peakOf(dirty, std::max(settled, noteStart), noteEnd), 0.1f);
            EXPECT_LT(peakOf(dirty, length - samplesFor(0.3), length), 1.0e-6f);
        }
    }
}

// A fault inside the engine (a circuit model producing an infinity or NaN) leaves the
// processor as silence, never as a non-finite value, and the chain plays on.
TEST(ProcessorChain, NonFiniteEngineOutputLeavesAsZero)
{
    for (const int mode : { 0, 1 })
    {
        for (const float bad :
             { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE(testing::Message() << bad << ", mode " << mode);
            const int length = samplesFor(1.0);

            const auto render = [&](bool withFault)
            {
                EngineRig rig;
                setParameter(rig.processor->apvts, "os_mode", static_cast<float>(mode));
                rig.processor->prepareToPlay(kRate, 480);
                if (withFault)
                    rig.engine->injectFault(10, bad);

                auto buffer = makeBuffer(2, length,
                                         [](int c, int i) { return sine(330.0 * (c + 1), kRate, i, 0.25f); });
                processInBlocks(*rig.processor, buffer, 480);
                return buffer;
            };

            const auto clean = render(false);
            const auto dirty = render(true);
            ASSERT_TRUE(allFinite(dirty));

            // Gone within 100 ms of the faulty (tenth) block.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 9 * 480 + samplesFor(0.1); i < length; ++i)
                    ASSERT_NEAR(dirty.getSample(ch, i), clean.getSample(ch, i), 1.0e-3f)
                        << "channel " << ch << " sample " << i;
        }
    }
}
} // namespace

namespace
{
/** A chain around the clean engine at `factorIndex` and `modeIndex`, its cabinets loaded, the
    reverb down (so that its tail is short), skipping silence or working all of it out. */
std::unique_ptr<amp_dsp::AmpChain> restingChain(int factorIndex, int modeIndex, bool skipsSilence)
{
    auto chain = std::make_unique<amp_dsp::AmpChain>(std::make_unique<amp_dsp::CleanAmpEngine>());
    chain->getEngine()->setParameter(amp_dsp::CleanAmpEngine::reverb, 0.0f);
    chain->setPendingFactorIndex(factorIndex);
    chain->setPendingModeIndex(modeIndex);
    chain->setSkipsSilence(skipsSilence);
    chain->prepare({ kRate, 256, 2 });
    chain->getIRLoader().waitUntilIdle(30000);
    return chain;
}
} // namespace

// Through the whole chain (input, oversampling, engine, cabinet, post stage) silence is not
// worked out once every stage is at rest, and the output is the same to the bit as working
// it out: different channels, silence long enough for every stage to rest, one channel alone,
// identical channels, in IIR and linear-phase oversampling.
TEST(ProcessorChain, SkippingSilenceGivesTheSameBits)
{
    const auto note = [](int n, int seed)
    {
        const double t = n / kRate;
        return seed == 0
            ? 0.0f
            : static_cast<float>(0.5 * std::exp(-5.0 * t)
                                 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * seed * t));
    };
    struct Stretch
    {
        double seconds;
        int left, right;
    };
    const Stretch stretches[] = { { 0.3, 1, 2 }, { 4.5, 0, 0 }, { 0.3, 0, 3 }, { 0.3, 2, 2 }, { 1.0, 0, 0 } };

    for (const auto& [factor, mode] : { std::pair { 1, 0 }, std::pair { 0, 1 } })
    {
        SCOPED_TRACE(::testing::Message() << "factor index " << factor << ", mode " << mode);
        auto skipping = restingChain(factor, mode, true);
        auto working = restingChain(factor, mode, false);
        juce::AudioBuffer<float> a(2, 256), b(2, 256);
        int blockIndex = 0;
        for (const auto& stretch : stretches)
        {
            bool lastBlockSilent = false;
            for (int start = 0; start < samplesFor(stretch.seconds); start += 256, ++blockIndex)
            {
                for (int i = 0; i < 256; ++i)
                {
                    a.setSample(0, i, note(start + i, stretch.left));
                    a.setSample(1, i, note(start + i, stretch.right));
                }
                b.makeCopyOf(a);
                juce::dsp::AudioBlock<float> blockA(a), blockB(b);
                EXPECT_REALTIME_SAFE(skipping->process(blockA));
                working->process(blockB);
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(std::memcmp(a.getReadPointer(c), b.getReadPointer(c), 256 * sizeof(float)), 0)
                        << "channel " << c << " of block " << blockIndex;
                lastBlockSilent = peakOf(a, 0, 256) == 0.0f;
            }
            if (stretch.left == 0 && stretch.right == 0 && stretch.seconds > 4.0)
            {
                EXPECT_TRUE(lastBlockSilent) << "the chain came to rest";
            }
        }
    }
}
