/*
 * Runs one processor on three worker threads, for audio, impulse response loading and automation,
 * while the test's own thread opens and closes editors a hundred times. The threads share the
 * processor and the stop flag. The audio thread counts its own heap and blocking calls and stores
 * the totals as it ends, so they are read only after the join.
 */
#include "tests/support/AllocationGuard.h"
#include "tests/support/BlockingCallGuard.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

TEST(EditorLifetimeThreads, OpensAndClosesOnAPlayingAutomatedProcessorWithoutBlockingTheAudioThread)
{
    vandrel::test::TemporaryFolder folder;
    const auto cab = vandrel::test::writeCabinet(folder, "Cab.wav", 44100);

    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(processor.getIRLoader().waitUntilIdle(20000));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::size_t audioHeapCalls = 0, audioBlockingCalls = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            // The guards come after the buffer is built, so that its allocation is not in the
            // counts, and before the loop, so that the processBlock calls are.
            const vandrel::test::AllocationGuard heap;
            const vandrel::test::BlockingCallGuard blocking;
            for (int n = 0; !stop.load(std::memory_order_relaxed); ++n)
            {
                // processBlock works in place, so the buffer is filled afresh each time. Samples
                // where n + i divides by 50 are pulses: block 0 has them at 0, 50 up to 250, block
                // 1 at 49, 99 up to 249.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample(c, i, (n + i) % 50 == 0 ? 0.9f : 0.0f);
                processor.processBlock(buffer, midi);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
            audioHeapCalls = heap.heapCalls();
            audioBlockingCalls = blocking.blockingCalls();
        });

    // Impulse responses keep arriving for both slots while editors come and go.
    std::thread loads(
        [&]
        {
            auto& loader = processor.getIRLoader();
            for (int n = 0; !stop.load(); ++n)
            {
                if (n % 2 == 0)
                    loader.loadFile(Slot::A, cab);
                else
                    loader.selectStock(Slot::A, n % 3);
                loader.selectStock(Slot::B, (n + 1) % 3);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    // A host's automation on a thread of its own, as the editor's controls follow it.
    std::thread automation(
        [&]
        {
            std::vector<juce::RangedAudioParameter*> parameters;
            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                    parameters.push_back(ranged);
            for (int n = 0; !stop.load(); ++n)
            {
                auto* parameter = parameters[static_cast<size_t>(n) % parameters.size()];
                // Steps of 37 modulo 101 spread the values over 0 to 1: 0, 0.37, 0.74, then 111 %
                // 101 = 10 gives 0.10.
                parameter->setValueNotifyingHost(static_cast<float>((n * 37) % 101) / 100.0f);
                if (n % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    for (int round = 0; round < 100; ++round)
    {
        // createEditorIfNeeded hands back the active editor if there is one, so this one must be
        // deleted at the end of the round for the next round to open a new one.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(dynamic_cast<amp_ui::AmpEditorBase*>(editor.get()), nullptr);
        EXPECT_EQ(processor.getActiveEditor(), editor.get());
        vandrel::test::pumpMessages(1); // its timer may tick
        if (round % 20 == 0)
            vandrel::test::render(*editor);
    }
    EXPECT_EQ(processor.getActiveEditor(), nullptr);

    stop = true;
    automation.join();
    loads.join();
    // This join makes the audio thread's writes to the two plain counters visible here.
    audio.join();

    EXPECT_GT(blocks.load(), 0);
    if (vandrel::test::allocationCountingAvailable())
    {
        EXPECT_EQ(audioHeapCalls, 0u);
    }
    EXPECT_EQ(audioBlockingCalls, 0u) << vandrel::test::BlockingCallGuard::lastBlockingCall();
}
} // namespace
