/*
 * Runs the tuner's reading side and sound side on real threads at once. In the first test an audio
 * thread feeds a synthetic tone to the processor while the analysis thread publishes readings,
 * which the test polls until they match or time runs out. The second pushes a counting sequence
 * through the sample ring from a writer thread, so that gaps in what the reader gets can be
 * checked against the ring's own count of drops.
 */
#include "dsp/tuner/SampleRing.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/tuner/TunerAnalysisThread.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using amp_dsp::tuner::TunerReading;

/** Plays an A2 with two overtones through the processor, block after block, until stopped:
    an audio thread a few times faster than real time. */
class AudioThread
{
public:
    AudioThread(CleanAmpProcessor& processorToPlay, double rateToPlay, double hzToPlay)
        : processor(processorToPlay), rate(rateToPlay), hz(hzToPlay), thread([this] { play(); })
    {
    }

    ~AudioThread()
    {
        // Cleared before the join: play() leaves its loop only once it sees this flag false, so
        // joining first would wait for ever.
        running = false;
        thread.join();
    }

private:
    void play()
    {
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        for (long n = 0; running; n += block.getNumSamples())
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // The phase comes from the sample's index in the whole stream, so the wave runs on
                // unbroken from one block to the next.
                const double phase = 6.283185307179586 * hz * static_cast<double>(n + i) / rate;
                const auto x = static_cast<float>(0.2 * std::sin(phase) + 0.1 * std::sin(2.0 * phase + 1.0)
                                                  + 0.05 * std::sin(3.0 * phase + 2.0));
                block.setSample(0, i, x);
                block.setSample(1, i, x);
            }
            EXPECT_REALTIME_SAFE(processor.processBlock(block, midi));
            // 256 samples last 5.3 ms at 48000 Hz and 2.7 ms at 96000 Hz, so a pause of about 1 ms
            // keeps this ahead of real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    CleanAmpProcessor& processor;
    const double rate, hz;
    std::atomic<bool> running { true };
    // Declared last, so that it starts after the members play() uses are initialised, running
    // among them.
    std::thread thread;
};

/** Waits up to ten seconds for a reading that pleases. */
template <typename Condition>
TunerReading waitForReading(const amp_ui::TunerAnalysisThread& tuner, Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto reading = tuner.getLatestReading();
    while (!condition(reading) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reading = tuner.getLatestReading();
    }
    // After a timeout this is the last reading seen, which the caller's own check then rejects and
    // prints.
    return reading;
}

TEST(TunerThreads, TheAnalysisThreadReadsWhatTheAudioThreadPlays)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    amp_ui::TunerAnalysisThread tuner(processor.getTuner());
    processor.getTuner().setOn(true);
    tuner.start();
    EXPECT_TRUE(tuner.isRunning());

    const auto isA2 = [](const TunerReading& reading, double cents)
    {
        return reading.state == TunerReading::State::live && reading.note.name() == std::string("A")
            && reading.note.octave == 2 && std::abs(reading.note.cents - cents) < 0.5;
    };
    {
        const AudioThread audio(processor, 48000.0, 110.0);
        auto reading = waitForReading(tuner, [&](const TunerReading& r) { return isA2(r, 0.0); });
        EXPECT_TRUE(isA2(reading, 0.0)) << reading.hz << " Hz";

        // The reference pitch moves the next readings.
        processor.getTuner().setReferenceHz(442.0);
        // 442 Hz lies 1200 * log2(442 / 440) = 7.85 cents above 440 Hz, so the same 110 Hz now
        // reads that much flat. Readings made with the old reference are waited out.
        reading = waitForReading(tuner, [&](const TunerReading& r) { return isA2(r, -7.85); });
        EXPECT_TRUE(isA2(reading, -7.85)) << reading.note.cents << " cents";
    }

    // Prepared again at another rate between blocks, the analysis follows.
    processor.prepareToPlay(96000.0, 512);
    {
        // The tone is 12 cents above 110 Hz and the reference still 442 Hz: 12 - 7.85 = 4.15. The
        // earlier player was joined at the end of its scope, so no block was being processed
        // during prepareToPlay.
        const AudioThread audio(processor, 96000.0, 110.0 * std::exp2(12.0 / 1200.0));
        const auto reading = waitForReading(tuner, [&](const TunerReading& r) { return isA2(r, 4.15); });
        EXPECT_TRUE(isA2(reading, 4.15)) << reading.hz << " Hz";
    }

    tuner.stop();
    processor.getTuner().setOn(false);
    EXPECT_FALSE(tuner.isRunning());
    EXPECT_FALSE(tuner.getLatestReading().hasNote());
}

TEST(TunerThreads, TheRingCarriesAStreamInOrderAndCountsWhatItDropped)
{
    amp_dsp::tuner::SampleRing ring(4096);
    constexpr std::uint64_t total = 1'000'000; // every index exact as a float
    std::atomic<bool> done { false };

    std::thread writer(
        [&]
        {
            std::uint64_t next = 0;
            // Chunk sizes run 1, 38, 75 and so on, then stay between 37 and 736, so writes meet
            // the ring's end at varied places.
            for (std::size_t chunk = 1; next < total; chunk = chunk % 700 + 37)
            {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - next));
                const auto first = next;
                ring.write(count, [first](std::size_t i) { return static_cast<float>(first + i); });
                next += count;
                std::this_thread::yield();
            }
            done = true;
        });

    // Samples arrive in order; where the writer dropped some, the index jumps by as many.
    std::vector<float> buffer(1000);
    std::uint64_t received = 0, skipped = 0;
    double last = -1.0;
    // done is read before the ring: once it is true the last write is over, and an empty ring is
    // really the end.
    while (!done || ring.getNumReady() > 0)
    {
        const auto count = ring.read(buffer.data(), buffer.size());
        for (std::size_t i = 0; i < count; ++i)
        {
            ASSERT_GT(buffer[i], last);
            // With last at 9 and the next value 15, the five values 10 to 14 were dropped.
            // Starting last at -1 makes a first value of 0 count as no gap.
            skipped += static_cast<std::uint64_t>(buffer[i] - last - 1.0);
            last = buffer[i];
        }
        received += count;
    }
    writer.join();
    // Drops at the very end show no later jump: if last is 999989, ten more are missing.
    skipped += total - 1 - static_cast<std::uint64_t>(last);

    EXPECT_EQ(received + skipped, total);
    EXPECT_EQ(ring.takeDropped(), skipped);
    EXPECT_GE(received, ring.getCapacity());
}
} // namespace
