#include "dsp/chain/PostStage.h"
#include "dsp/chain/TrebleCorrection.h"
#include "plugin/CleanAmpProcessor.h"
#include "testbench/Transitions.h"
#include "tests/support/ChainTestSupport.h"
#include "tests/support/OversamplingLatencies.h"
#include "tests/support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using vandrel::test::EngineRig;
using vandrel::test::makeBuffer;
using vandrel::test::processInBlocks;
using vandrel::test::setParameter;
using vandrel::test::setRawParameter;
using vandrel::test::sine;

using Oversampler = juce::dsp::Oversampling<float>;

using vandrel::test::kOversamplingLatencies;

std::unique_ptr<Oversampler> makeOversampler(int mode, int factorIndex, size_t channels, size_t maxBlock)
{
    auto oversampler = std::make_unique<Oversampler>(channels, static_cast<size_t>(factorIndex + 1),
                                                     mode == 0 ? Oversampler::filterHalfBandPolyphaseIIR
                                                               : Oversampler::filterHalfBandFIREquiripple,
                                                     true, false);
    oversampler->initProcessing(maxBlock);
    return oversampler;
}

void choose(juce::AudioProcessorValueTreeState& apvts, int mode, int factorIndex)
{
    setParameter(apvts, "os_mode", static_cast<float>(mode));
    setParameter(apvts, "os_factor", static_cast<float>(factorIndex));
}

TEST(Oversampling, ReportedLatencyIsTheRoundedOversamplerLatency)
{
    for (const auto& c : kOversamplingLatencies)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.modeIndex << " factor index " << c.factorIndex);
        const auto reference = makeOversampler(c.modeIndex, c.factorIndex, 2, 512);

        EngineRig rig;
        choose(rig.processor->apvts, c.modeIndex, c.factorIndex);
        rig.processor->prepareToPlay(48000.0, 512);

        EXPECT_EQ(rig.processor->getLatencySamples(), juce::roundToInt(reference->getLatencyInSamples()));
        EXPECT_EQ(rig.processor->getLatencySamples(), c.latency);
        EXPECT_EQ(rig.processor->getChain().getOversamplingLatency(), c.latency);
    }
}

/** Delay in samples, to a fraction, at which out best matches ref (cross-correlation
    peak with parabolic interpolation). */
double delayBetween(const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& ref, int maxLag)
{
    std::vector<double> correlation;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < out.getNumSamples(); ++i)
            sum += static_cast<double>(out.getSample(0, i + lag)) * ref.getSample(0, i);
        correlation.push_back(sum);
    }

    const auto best
        = static_cast<int>(std::max_element(correlation.begin(), correlation.end()) - correlation.begin());
    if (best == 0 || best == maxLag)
        return best;

    const double a = correlation[static_cast<size_t>(best - 1)];
    const double b = correlation[static_cast<size_t>(best)];
    const double c = correlation[static_cast<size_t>(best + 1)];
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

// An impulse through the whole chain (pass-through engine) against the same impulse through
// the post stage alone: the shift between them is the oversampler's delay, which the host
// is told to compensate.
TEST(Oversampling, ImpulseDelayThroughTheChainMatchesTheReport)
{
    constexpr int length = 4096;
    constexpr int impulseAt = 256;
    const auto impulse = [](int, int i) { return i == impulseAt ? 1.0f : 0.0f; };

    amp_dsp::PostStage post;
    post.prepare({ 48000.0, 512, 2 });
    auto reference = makeBuffer(2, length, impulse);
    vandrel::test::processStageWithoutHeap(post, reference, 512);

    for (const auto& c : kOversamplingLatencies)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.modeIndex << " factor index " << c.factorIndex);
        EngineRig rig;
        choose(rig.processor->apvts, c.modeIndex, c.factorIndex);
        rig.processor->prepareToPlay(48000.0, 512);

        auto buffer = makeBuffer(2, length, impulse);
        processInBlocks(*rig.processor, buffer, 512);

        const double measured = delayBetween(buffer, reference, 128);
        EXPECT_NEAR(measured, rig.processor->getLatencySamples(), 1.0);
    }

    // Without an engine nothing is oversampled, so there is no delay to report. The cabinet
    // is bypassed as in the rigs above, and its stock IRs are in place before the blocks
    // run: unbypassed, they delay the impulse by their onset.
    vandrel::test::EngineProcessor engineless(nullptr);
    setParameter(engineless.apvts, "cab_bypass", 1.0f);
    engineless.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(engineless.getIRLoader().waitUntilIdle(20000));
    auto buffer = makeBuffer(2, length, impulse);
    processInBlocks(engineless, buffer, 512);
    EXPECT_EQ(engineless.getLatencySamples(), 0);
    EXPECT_NEAR(delayBetween(buffer, reference, 128), 0.0, 0.01);
}

TEST(Oversampling, EngineRunsAtTheOversampledRate)
{
    for (const auto& c : kOversamplingLatencies)
    {
        for (const auto& layout : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
        {
            SCOPED_TRACE(testing::Message() << "mode " << c.modeIndex << " factor index " << c.factorIndex
                                            << ", " << layout.getDescription());
            EngineRig rig;
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add(layout);
            buses.outputBuses.add(layout);
            ASSERT_TRUE(rig.processor->setBusesLayout(buses));
            choose(rig.processor->apvts, c.modeIndex, c.factorIndex);
            rig.processor->prepareToPlay(44100.0, 300);

            // Room for the highest factor is made first, off the audio thread.
            EXPECT_EQ(rig.engine->reserveCount, 1);
            EXPECT_EQ(rig.engine->preparesBeforeReserve, 0);
            EXPECT_DOUBLE_EQ(rig.engine->reservedRate, 44100.0 * 8);

            const auto factor = static_cast<juce::uint32>(c.factor);
            EXPECT_EQ(rig.engine->prepareCount, 1);
            EXPECT_DOUBLE_EQ(rig.engine->lastSpec.sampleRate, 44100.0 * factor);
            EXPECT_EQ(rig.engine->lastSpec.maximumBlockSize, 300u * factor);
            EXPECT_EQ(rig.engine->lastSpec.numChannels, static_cast<juce::uint32>(layout.size()));

            auto buffer
                = makeBuffer(layout.size(), 300, [](int, int i) { return sine(220.0, 44100.0, i, 0.2f); });
            processInBlocks(*rig.processor, buffer, 300);
            EXPECT_EQ(rig.engine->processCount, 1);
            EXPECT_EQ(rig.engine->largestBlock, 300u * factor);
        }
    }
}

TEST(Oversampling, EngineIsBypassedBeforeTheFirstPrepare)
{
    EngineRig rig;
    const auto input = makeBuffer(2, 1024, [](int, int i) { return sine(220.0, 48000.0, i, 0.2f); });
    auto buffer = input;
    processInBlocks(*rig.processor, buffer, 256);

    EXPECT_EQ(rig.engine->prepareCount, 0);
    EXPECT_EQ(rig.engine->processCount, 0);
    EXPECT_EQ(rig.processor->getChain().getOversamplingLatency(), 0);
    EXPECT_TRUE(vandrel::test::allFinite(buffer));

    // The stages around the engine still run.
    float largestChange = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        largestChange = std::max(largestChange, std::abs(buffer.getSample(0, i) - input.getSample(0, i)));
    EXPECT_GT(largestChange, 0.0f);
}

// From silence every state in the chain is zero, so the output after a switch must be
// exactly the new oversampler's output, faded in, through the post stage: all of which
// the test rebuilds on its own. Going back to an oversampler that was used before must
// not bring back what it held when it was left.
/** The switch fade's gain at position p of length n: a raised cosine, 0 silent, n full. */
float switchGain(int p, int n)
{
    return static_cast<float>(0.5 - 0.5 * std::cos(3.14159265358979323846 * p / n));
}

// A change fades the old setting out, switches at the sample where it has fallen silent
// (here inside a block), gives the engine its new rate and fades the new setting in, its
// input with it; a change taken back before the switch fades back in on the old setting.
TEST(Oversampling, SwitchFadesOutSwitchesWhereSilentAndFadesInWithItsInput)
{
    struct Case
    {
        const char* name;
        double rate;
        int toMode;
        int toFactorIndex;
        bool usedBefore;
        int fadeSamples;
        bool takenBack; // the change is undone after half the fade
    };

    const Case cases[] = {
        { "4x to 8x at 48 kHz", 48000.0, 0, 2, false, 384, false },
        { "IIR to linear phase at 48 kHz", 48000.0, 1, 1, false, 384, false },
        { "4x to 2x at 3 kHz", 3000.0, 0, 0, false, 32, false },
        { "back to linear-phase 8x at 48 kHz", 48000.0, 1, 2, true, 384, false },
        { "back to IIR 2x at 44.1 kHz, its treble corrected", 44100.0, 0, 0, true, 352, false },
        { "to 8x and back before the switch", 48000.0, 0, 2, false, 384, true },
    };

    constexpr int blockSize = 256;
    constexpr int length = 2048;
    constexpr int changeAt = 2 * blockSize;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input
            = makeBuffer(2, length, [&](int ch, int i) { return sine(110.0 * (ch + 1), c.rate, i, 0.3f); });

        EngineRig rig;
        auto& processor = *rig.processor;
        if (c.usedBefore)
        {
            choose(processor.apvts, c.toMode, c.toFactorIndex);
            processor.prepareToPlay(c.rate, blockSize);
            auto played = input;
            processInBlocks(processor, played, blockSize);
        }
        else
        {
            processor.prepareToPlay(c.rate, blockSize);
        }

        // Long enough for every filter in the chain to come to rest.
        choose(processor.apvts, 0, 1);
        auto silence = makeBuffer(2, static_cast<int>(c.rate * 1.5), [](int, int) { return 0.0f; });
        processInBlocks(processor, silence, blockSize);
        const int preparesBefore = rig.engine->prepareCount;

        auto output = input;
        juce::dsp::AudioBlock<float> played(output);
        for (int start = 0; start < length; start += blockSize)
        {
            if (start == changeAt)
                choose(processor.apvts, c.toMode, c.toFactorIndex);
            if (c.takenBack && start == changeAt + blockSize)
                choose(processor.apvts, 0, 1);
            auto block = played.getSubBlock(static_cast<size_t>(start), blockSize);
            float* channels[] = { block.getChannelPointer(0), block.getChannelPointer(1) };
            juce::AudioBuffer<float> buffer(channels, 2, blockSize);
            juce::MidiBuffer midi;
            processor.processBlock(buffer, midi);
        }

        const bool switches = !c.takenBack;
        const auto factor = 2u << c.toFactorIndex;
        EXPECT_EQ(rig.engine->prepareCount, preparesBefore + (switches ? 1 : 0));
        if (switches)
        {
            EXPECT_DOUBLE_EQ(rig.engine->lastSpec.sampleRate, c.rate * factor);
            EXPECT_EQ(rig.engine->lastSpec.maximumBlockSize, blockSize * factor);
        }

        // The same audio rebuilt: the old oversampler until the switch with its fade out,
        // the new one after it with its fade in (input and output), a pass-through engine,
        // the 2x correction, the post stage.
        const int n = c.fadeSamples;
        const int switchAt = changeAt + n;
        const auto before = makeOversampler(0, 1, 2, blockSize);
        const auto after = makeOversampler(c.toMode, c.toFactorIndex, 2, blockSize);
        amp_dsp::TrebleCorrection correction;
        correction.prepare(c.rate);
        amp_dsp::PostStage post;
        post.prepare({ c.rate, blockSize, 2 });
        auto expected = input;
        juce::dsp::AudioBlock<float> whole(expected);
        const auto gainAt = [&](int i)
        {
            if (i < changeAt)
                return 1.0f;
            if (c.takenBack)
            {
                const int down = std::min(i - changeAt + 1, blockSize);
                const int up = std::max(0, i - (changeAt + blockSize) + 1);
                return switchGain(std::min(n, n - down + up), n);
            }
            return i < switchAt ? switchGain(switchAt - 1 - i, n)
                                : switchGain(std::min(n, i - switchAt + 1), n);
        };
        const auto run = [&](Oversampler& oversampler, int from, int to, bool fadeInput, bool twoTimes)
        {
            auto piece = whole.getSubBlock(static_cast<size_t>(from), static_cast<size_t>(to - from));
            for (int i = from; i < to; ++i)
                for (size_t ch = 0; ch < 2; ++ch)
                    if (fadeInput)
                        piece.getChannelPointer(ch)[i - from] *= gainAt(i);
            oversampler.processSamplesUp(piece);
            oversampler.processSamplesDown(piece);
            if (twoTimes)
                correction.process(piece);
            for (int i = from; i < to; ++i)
                for (size_t ch = 0; ch < 2; ++ch)
                    piece.getChannelPointer(ch)[i - from] *= gainAt(i);
        };
        for (int start = 0; start < length; start += blockSize)
        {
            const int end = start + blockSize;
            if (!switches || end <= switchAt)
                run(*before, start, end, false, false);
            else if (start >= switchAt)
                run(*after, start, end, true, c.toFactorIndex == 0);
            else
            {
                run(*before, start, switchAt, false, false);
                run(*after, switchAt, end, true, c.toFactorIndex == 0);
            }
            auto block = whole.getSubBlock(static_cast<size_t>(start), blockSize);
            post.process(block);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR(output.getSample(ch, i), expected.getSample(ch, i), 1.0e-6f)
                    << "channel " << ch << " sample " << i;
        // Without another change nothing is re-prepared.
        auto more = input;
        processInBlocks(processor, more, blockSize);
        EXPECT_EQ(rig.engine->prepareCount, preparesBefore + (switches ? 1 : 0));
    }
}

// Changing the oversampling while a note rings, from any configuration to any other: no
// click (the largest step within 1.5 times the note's own), no burst of treble (within 6 dB
// of the note's own above 6 kHz), and the reverb's tail goes on through the switch.
TEST(Oversampling, EverySwitchOnAHeldNoteIsSmoothAndTheReverbGoesOn)
{
    using vandrel::test::oversamplingSettings;
    for (int from = 0; from < amp_dsp::OversamplingStage::kNumConfigs; ++from)
        for (int to = 0; to < amp_dsp::OversamplingStage::kNumConfigs; ++to)
        {
            if (from == to)
                continue;
#if defined(VANDREL_SANITIZER_BUILD)
            if (from != 1) // the plain suite holds every pair; this checks the path
                continue;
#endif
            SCOPED_TRACE(testing::Message() << "configuration " << from << " to " << to);
            CleanAmpProcessor processor;
            vandrel::test::applySettings(processor, oversamplingSettings(from));
            processor.prepareToPlay(48000.0, 256);
            ASSERT_TRUE(processor.getIRLoader().waitUntilIdle(20000));
            const auto render = vandrel::test::playHeldTone(
                processor, {}, [&] { vandrel::test::applySettings(processor, oversamplingSettings(to)); });
            const auto figures = vandrel::test::measureTransition(render);
            EXPECT_LE(figures.stepRatio, 1.5);
            EXPECT_LE(figures.burstDb, 6.0);
            EXPECT_LE(figures.overshootDb, 1.0);

            if (from == 1)
            {
                CleanAmpProcessor unswitched, switched;
                const double tail = vandrel::test::springTailAcross(unswitched, [] {});
                const double across = vandrel::test::springTailAcross(
                    switched, [&] { vandrel::test::applySettings(switched, oversamplingSettings(to)); });
                EXPECT_NEAR(across, tail, 1.0);
            }
        }
}

// Also with the real engine at a 192 kHz host, whose 8x is the highest rate it ever runs at.
TEST(Oversampling, ProcessBlockAllocatesNothingAcrossSwitches)
{
    EngineRig rig;
    CleanAmpProcessor clean;
    CleanAmpProcessor cleanAt192k;
    struct Run
    {
        juce::AudioProcessor* processor;
        juce::AudioProcessorValueTreeState* apvts;
        double rate;
    };
    const Run runs[] = {
        { rig.processor.get(), &rig.processor->apvts, 48000.0 },
        { &clean, &clean.apvts, 48000.0 },
        { &cleanAt192k, &cleanAt192k.apvts, 192000.0 },
    };

    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.rate);
        run.processor->prepareToPlay(run.rate, 512);

        for (int round = 0; round < 2; ++round)
            for (const auto& c : kOversamplingLatencies)
            {
                setRawParameter(*run.apvts, "os_mode", static_cast<float>(c.modeIndex));
                setRawParameter(*run.apvts, "os_factor", static_cast<float>(c.factorIndex));
                for (const int blockSize : { 512, 37, 1 })
                {
                    auto buffer = makeBuffer(2, blockSize,
                                             [&](int, int i) { return sine(220.0, run.rate, i, 0.3f); });
                    processInBlocks(*run.processor, buffer, blockSize);
                }
            }
    }
    EXPECT_EQ(rig.engine->prepareCount, 1 + 2 * 6);
}
} // namespace
