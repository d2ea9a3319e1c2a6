/*
 * Runs a complete amp processor and checks how its cabinet section starts up, follows its
 * parameters and shuts down. The sound tests build processors with preparedProcessor, which
 * returns once the impulse response loader has gone idle, pass the same sine through render and
 * compare the outputs sample by sample. The shutdown tests time the destructor, once with nothing
 * prepared and once with the loader busy in the background.
 */
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
namespace ids = amp_ui::ParameterIDs;

// An upper limit for the loader to finish, not a fixed delay; running into it fails the test.
constexpr int kWaitMs = 20000;
constexpr double kWellUnderASecondMs = 1000.0;

// Takes the owner by reference so that the destructor runs between the two clock readings; the
// caller's pointer is null afterwards.
double millisecondsToDestroy(std::unique_ptr<CleanAmpProcessor>& processor)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

/** Processes a copy of input in blocks of 256, asserting that no block touches the heap. */
juce::AudioBuffer<float> render(CleanAmpProcessor& processor, const juce::AudioBuffer<float>& input)
{
    auto buffer = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += 256)
    {
        const int n = std::min(256, buffer.getNumSamples() - start);
        // The view refers to the buffer's own samples, so processing it in place fills the buffer
        // that is returned, and the caller's input stays as it was.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        EXPECT_REALTIME_SAFE(processor.processBlock(view, midi));
    }
    return buffer;
}

// Sets the parameters before preparing, then waits for the loader, so that a render does not
// depend on how far background loading has got.
std::unique_ptr<CleanAmpProcessor> preparedProcessor(float blend, bool invert, bool bypass)
{
    auto processor = std::make_unique<CleanAmpProcessor>();
    vandrel::test::setParameter(processor->apvts, ids::irBlend, blend);
    vandrel::test::setParameter(processor->apvts, ids::irPhaseInvert, invert ? 1.0f : 0.0f);
    vandrel::test::setParameter(processor->apvts, ids::cabBypass, bypass ? 1.0f : 0.0f);
    processor->prepareToPlay(48000.0, 256);
    EXPECT_TRUE(processor->getIRLoader().waitUntilIdle(kWaitMs));
    return processor;
}

// With signOfB at -1 a perfect negation gives 0, as 0.2 - (-1 * -0.2) does. Both buffers need the
// same size, since only the dimensions of `a` are used.
double largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float signOfB)
{
    double worst = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst,
                             static_cast<double>(std::abs(a.getSample(c, i) - signOfB * b.getSample(c, i))));
    return worst;
}

TEST(CabinetInProcessorThreads, SelectsTheFirstTwoStockCabinetsAtConstruction)
{
    CleanAmpProcessor processor;
    const auto& loader = processor.getIRLoader();
    EXPECT_EQ(loader.getIRName(Slot::A), juce::String(amp_dsp::getStockCabinet(0).name));
    EXPECT_EQ(loader.getIRName(Slot::B), juce::String(amp_dsp::getStockCabinet(1).name));
    EXPECT_EQ(loader.getIRPath(Slot::A), "");
    EXPECT_EQ(loader.getIRPath(Slot::B), "");
}

TEST(CabinetInProcessorThreads, FeedsBlendPolarityAndBypassEveryBlock)
{
    const auto input = vandrel::test::makeSineBuffer(2, 8192, 220.0, 48000.0, 0.1f);

    // Everything after the cabinet is linear, so inverting B with B alone playing negates
    // the output.
    auto plainB = preparedProcessor(1.0f, false, false);
    auto invertedB = preparedProcessor(1.0f, true, false);
    const auto outB = render(*plainB, input);
    EXPECT_LT(largestDifference(outB, render(*invertedB, input), -1.0f), 1.0e-6);

    // Slot A sounds different from slot B.
    auto plainA = preparedProcessor(0.0f, false, false);
    const auto outA = render(*plainA, input);
    // Without this difference, the blend comparison under bypass below would prove nothing.
    EXPECT_GT(largestDifference(outA, outB, 1.0f), 1.0e-3);

    // Bypassed, the blend no longer matters.
    auto bypassedA = preparedProcessor(0.0f, false, true);
    // Blend and polarity both differ from bypassedA, so equal outputs show that neither gets
    // through.
    auto bypassedB = preparedProcessor(1.0f, true, true);
    const auto dryA = render(*bypassedA, input);
    EXPECT_LT(largestDifference(dryA, render(*bypassedB, input), 1.0f), 1.0e-6);
    EXPECT_GT(largestDifference(dryA, outA, 1.0f), 1.0e-3);

    // And the parameters are read every block: switching bypass on while playing reaches
    // the dry sound within the 20 ms fade.
    vandrel::test::setParameter(plainA->apvts, ids::cabBypass, 1.0f);
    // plainA has already played the input once, so this pass begins with its state carried over.
    const auto switched = render(*plainA, input);
    auto reference = preparedProcessor(0.0f, false, true);
    // Plays the input once and drops the result, so that the reference enters its second pass with
    // the same history as plainA.
    render(*reference, input);
    const auto referenceOut = render(*reference, input);
    double late = 0.0;
    // Skips the first 2048 samples, about 43 ms at 48 kHz, which leaves the 960-sample fade well
    // behind.
    for (int c = 0; c < 2; ++c)
        for (int i = 2048; i < input.getNumSamples(); ++i)
            late = std::max(
                late, static_cast<double>(std::abs(switched.getSample(c, i) - referenceOut.getSample(c, i))));
    EXPECT_LT(late, 1.0e-5);
}

TEST(CabinetInProcessorThreads, DestroyingAnUnpreparedProcessorIsQuick)
{
    for (int i = 0; i < 3; ++i)
    {
        auto processor = std::make_unique<CleanAmpProcessor>();
        const double ms = millisecondsToDestroy(processor);
        EXPECT_LT(ms, kWellUnderASecondMs);
        std::printf("[ timing   ] unprepared processor destroyed in %.2f ms\n", ms);
    }
}

TEST(CabinetInProcessorThreads, DestroyingWhileALongIRIsResampledIsQuick)
{
    // Two seconds at 8 kHz brought to 192 kHz: several seconds of resampling work.
    vandrel::test::TemporaryFolder folder;
    vandrel::test::WavFormat format;
    format.sampleRate = 8000;
    format.bitsPerSample = 16;
    const auto file = folder.write(
        "long.wav",
        vandrel::test::makeWav(
            format,
            { vandrel::test::generate(
                16000, [](int i) { return 0.5 * std::exp(-i / 4000.0) * std::sin(i * 0.37); }) }));

    auto processor = std::make_unique<CleanAmpProcessor>();
    processor->prepareToPlay(192000.0, 512);
    // The loader must be idle first, so that the busy state seen below can only come from the long
    // file.
    ASSERT_TRUE(processor->getIRLoader().waitUntilIdle(kWaitMs));

    processor->getIRLoader().loadFile(Slot::A, file);
    // Gives the background work time to get going, so that destruction interrupts it midway.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A timeout of 0 only asks for the current state. If the work were already done, the timing
    // below would not measure an interruption.
    EXPECT_FALSE(processor->getIRLoader().waitUntilIdle(0)); // still at work

    const double ms = millisecondsToDestroy(processor);
    EXPECT_LT(ms, kWellUnderASecondMs);
    std::printf("[ timing   ] processor destroyed during resampling in %.2f ms\n", ms);
}
} // namespace
