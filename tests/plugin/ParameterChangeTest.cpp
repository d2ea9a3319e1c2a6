#include "plugin/CleanAmpProcessor.h"
#include "tests/support/ChainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/OversamplingLatencies.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace
{
using vandrel::test::EngineRig;
using vandrel::test::makeSineBuffer;
using vandrel::test::processInBlocks;
using vandrel::test::pumpMessages;
using vandrel::test::pumpMessagesUntil;
using vandrel::test::setParameter;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

void processOneBlock(juce::AudioProcessor& processor)
{
    auto buffer = makeSineBuffer(2, kBlock, 220.0, kRate);
    processInBlocks(processor, buffer, kBlock);
}

/** Blocks enough for an oversampling change to take effect: the old setting fades out over
    8 ms first, and the switch comes where it is silent. */
void processThroughASwitch(juce::AudioProcessor& processor)
{
    auto buffer = makeSineBuffer(2, 4 * kBlock, 220.0, kRate);
    processInBlocks(processor, buffer, kBlock);
}

struct Setting
{
    int factorIndex;
    int modeIndex;
    int latency;
};

// Each step changes the factor, the mode or both.
constexpr Setting setting(int factorIndex, int modeIndex)
{
    return { factorIndex, modeIndex, vandrel::test::oversamplingLatency(modeIndex, factorIndex) };
}
const Setting kSettings[] = {
    setting(0, 1), setting(2, 1), setting(2, 0), setting(0, 0), setting(1, 1), setting(1, 0),
};

TEST(ParameterChangeThreads, ReportedLatencyFollowsTheOversamplerInUse)
{
    EngineRig rig;
    auto& processor = *rig.processor;
    processor.prepareToPlay(kRate, kBlock);
    ASSERT_EQ(processor.getLatencySamples(), 4);

    for (const auto& s : kSettings)
    {
        SCOPED_TRACE(testing::Message() << "factor " << s.factorIndex << " mode " << s.modeIndex);
        setParameter(processor.apvts, "os_factor", static_cast<float>(s.factorIndex));
        setParameter(processor.apvts, "os_mode", static_cast<float>(s.modeIndex));

        // The figure follows once the audio thread has switched.
        pumpMessages(30);
        processThroughASwitch(processor);
        EXPECT_TRUE(pumpMessagesUntil([&] { return processor.getLatencySamples() == s.latency; }, 1000))
            << "reported " << processor.getLatencySamples();

        // And it stays there.
        pumpMessages(50);
        EXPECT_EQ(processor.getLatencySamples(), s.latency);
    }
}

TEST(ParameterChangeThreads, WithoutAMessageLoopTheProcessingStillSwitches)
{
    EngineRig rig;
    auto& processor = *rig.processor;
    processor.prepareToPlay(kRate, kBlock);

    setParameter(processor.apvts, "os_factor", 2.0f);
    processThroughASwitch(processor);

    EXPECT_DOUBLE_EQ(rig.engine->lastSpec.sampleRate, 8.0 * kRate);
    EXPECT_EQ(processor.getLatencySamples(), 4); // nothing ran on the message thread
}

// Nothing a processor leaves due on the message thread may touch it once it is gone: its
// memory, filled with a pattern right after destruction, keeps the pattern while the loop
// runs the timers and calls that were due (a write to a dead processor would change it, a
// read of a pointer in it would crash).
TEST(ParameterChangeThreads, DestroyingTheProcessorWithAnUpdateQueuedIsSafe)
{
    using vandrel::test::EngineProcessor;
    using vandrel::test::RecordingEngine;
    constexpr unsigned char kPattern = 0xa5;

    struct Storage
    {
        alignas(EngineProcessor) unsigned char bytes[sizeof(EngineProcessor)];
    };

    for (int round = 0; round < 3; ++round)
    {
        const auto storage = std::make_unique<Storage>();
        auto* processor = new (storage->bytes) EngineProcessor(std::make_unique<RecordingEngine>());
        processor->prepareToPlay(kRate, kBlock);
        setParameter(processor->apvts, "os_mode", 1.0f);
        setParameter(processor->apvts, "os_mode", 0.0f);
        setParameter(processor->apvts, "os_factor", 0.0f);
        processThroughASwitch(*processor); // switches the oversampler: a latency report is due
        processor->~EngineProcessor();
        std::memset(storage->bytes, kPattern, sizeof(storage->bytes));

        pumpMessages(60);
        EXPECT_EQ(std::count(std::begin(storage->bytes), std::end(storage->bytes), kPattern),
                  static_cast<std::ptrdiff_t>(sizeof(storage->bytes)));
    }
}

// JUCE's VST3 wrapper applies host automation on the audio thread.
TEST(ParameterChangeThreads, AutomationFromTheAudioThreadNeverTouchesTheHeap)
{
    EngineRig rig;
    auto& processor = *rig.processor;
    processor.prepareToPlay(kRate, kBlock);

    auto* factor = processor.apvts.getParameter("os_factor");
    auto* mode = processor.apvts.getParameter("os_mode");
    ASSERT_NE(factor, nullptr);
    ASSERT_NE(mode, nullptr);

    std::size_t heapCalls = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            vandrel::test::AllocationGuard guard;
            mode->setValueNotifyingHost(mode->convertTo0to1(1.0f));
            factor->setValueNotifyingHost(factor->convertTo0to1(2.0f));
            for (int block = 0; block < 4; ++block) // through the fade to the switch
            {
                buffer.clear();
                processor.processBlock(buffer, midi);
            }
            heapCalls = guard.heapCalls();
        });
    audio.join();

    EXPECT_EQ(heapCalls, 0u);
    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return processor.getLatencySamples() == vandrel::test::oversamplingLatency(1, 2); }, 100))
        << "reported " << processor.getLatencySamples();
}

// The processor's own reaction to a stock-cabinet change that arrives off the message thread
// (host automation on the audio thread) neither allocates nor waits: the loader only stores
// the index for its worker, which then loads the cabinet.
TEST(ParameterChangeThreads, AStockChangeOffTheMessageThreadNeitherAllocatesNorWaits)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(kRate, kBlock);
    ASSERT_TRUE(processor.getIRLoader().waitUntilIdle(20000));

    const juce::String id { "ir_a_stock" }; // apvts hands its own ID over
    std::size_t heapCalls = 0;
    std::size_t blockingCalls = 0;
    const char* lastWait = "";
    std::thread audio(
        [&]
        {
            const vandrel::test::AllocationGuard allocations;
            const vandrel::test::BlockingCallGuard waits;
            processor.parameterChanged(id, 2.0f);
            heapCalls = allocations.heapCalls();
            blockingCalls = waits.blockingCalls();
            if (blockingCalls != 0)
                lastWait = vandrel::test::BlockingCallGuard::lastBlockingCall();
        });
    audio.join();

    EXPECT_EQ(heapCalls, 0u);
    EXPECT_EQ(blockingCalls, 0u) << lastWait;

    // The next block hands the index to the worker.
    processOneBlock(processor);
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        { return processor.getIRLoader().getIRName(amp_dsp::DualIRLoader::Slot::A) == "4x12 Closed Heavy"; },
        5000))
        << processor.getIRLoader().getIRName(amp_dsp::DualIRLoader::Slot::A);
}

// A host's audio thread keeps playing while the message thread switches the oversampling:
// the reported latency reaches each new figure and stays on it.
TEST(ParameterChangeThreads, ReportedLatencyFollowsSwitchesWhileAudioPlays)
{
    EngineRig rig;
    auto& processor = *rig.processor;
    processor.prepareToPlay(kRate, kBlock);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<long> heapOrWaits { 0 };
    std::thread audio(
        [&]
        {
            auto buffer = makeSineBuffer(2, kBlock, 220.0, kRate);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                const vandrel::test::AllocationGuard allocations;
                const vandrel::test::BlockingCallGuard waits;
                processor.processBlock(buffer, midi);
                heapOrWaits += static_cast<long>(allocations.heapCalls() + waits.blockingCalls());
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    for (const auto& s : kSettings)
    {
        SCOPED_TRACE(testing::Message() << "factor " << s.factorIndex << " mode " << s.modeIndex);
        setParameter(processor.apvts, "os_factor", static_cast<float>(s.factorIndex));
        setParameter(processor.apvts, "os_mode", static_cast<float>(s.modeIndex));

        EXPECT_TRUE(pumpMessagesUntil([&] { return processor.getLatencySamples() == s.latency; }, 5000))
            << "reported " << processor.getLatencySamples();
        const long seen = blocks.load();
        pumpMessagesUntil([&] { return blocks.load() > seen + 5; }, 5000);
        pumpMessages(30);
        EXPECT_EQ(processor.getLatencySamples(), s.latency);
    }

    stop.store(true);
    audio.join();
    EXPECT_EQ(heapOrWaits.load(), 0);
}
} // namespace
