#include "plugin/CleanAmpProcessor.h"
#include "tests/support/OversamplingLatencies.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using vandrel::test::allFinite;
using vandrel::test::makeSineBuffer;
using vandrel::test::processInBlocks;
using vandrel::test::setParameter;
using vandrel::test::setRawParameter;

using ChannelSet = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf(const ChannelSet& in, const ChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

TEST(ProcessorFrame, FixedAnswers)
{
    CleanAmpProcessor processor;

    EXPECT_EQ(processor.getName(), "Vandrel Clean");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 2.5);
    EXPECT_TRUE(processor.acceptsMidi()); // program changes and pedals; it makes none
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE(processor.hasEditor());

    // Two buses, stereo by default, both enabled.
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
}

TEST(ProcessorFrame, AcceptsMonoOrStereoOnEachSideOnly)
{
    struct Case
    {
        ChannelSet in;
        ChannelSet out;
        bool accepted;
    };

    const Case cases[] = {
        { ChannelSet::mono(), ChannelSet::mono(), true },
        { ChannelSet::mono(), ChannelSet::stereo(), true },
        { ChannelSet::stereo(), ChannelSet::stereo(), true },
        { ChannelSet::stereo(), ChannelSet::mono(), true },
        { ChannelSet::stereo(), ChannelSet::createLCR(), false },
        { ChannelSet::createLCR(), ChannelSet::stereo(), false },
        { ChannelSet::disabled(), ChannelSet::stereo(), false },
        { ChannelSet::stereo(), ChannelSet::disabled(), false },
        { ChannelSet::quadraphonic(), ChannelSet::quadraphonic(), false },
    };

    CleanAmpProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST(ProcessorFrame, PrepareReplacesAbsurdRateAndTinyBlock)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(500.0, 32);

    const auto& spec = processor.getChain().getSpec();
    EXPECT_DOUBLE_EQ(spec.sampleRate, 48000.0);
    EXPECT_EQ(spec.maximumBlockSize, 64u);
    EXPECT_EQ(spec.numChannels, 2u);

    processor.prepareToPlay(96000.0, 1024);
    EXPECT_DOUBLE_EQ(processor.getChain().getSpec().sampleRate, 96000.0);
    EXPECT_EQ(processor.getChain().getSpec().maximumBlockSize, 1024u);
}

TEST(ProcessorFrame, MonoOutputPreparesOneChannel)
{
    CleanAmpProcessor processor;
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(ChannelSet::mono(), ChannelSet::mono())));
    processor.prepareToPlay(44100.0, 256);
    EXPECT_EQ(processor.getChain().getSpec().numChannels, 1u);
}

TEST(ProcessorFrame, MonoInputFeedsBothOutputs)
{
    CleanAmpProcessor processor;
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(ChannelSet::mono(), ChannelSet::stereo())));
    processor.prepareToPlay(48000.0, 512);

    auto buffer = makeSineBuffer(2, 4096, 220.0, 48000.0);
    // Whatever the host leaves in channel 1 must not reach the output.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(1, i, 0.9f);

    processInBlocks(processor, buffer, 512);

    float peak = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        ASSERT_FLOAT_EQ(buffer.getSample(1, i), buffer.getSample(0, i)) << "sample " << i;
        peak = std::max(peak, std::abs(buffer.getSample(0, i)));
    }
    EXPECT_GT(peak, 0.01f);
}

// Our layouts never leave an output without an input, but the frame must still not pass
// on whatever the host left in such a channel; a processor that allows it shows that.
struct ProcessorWithoutInput : CleanAmpProcessor
{
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet().isDisabled()
            && layouts.getMainOutputChannelSet() == ChannelSet::stereo();
    }
};

TEST(ProcessorFrame, OutputsWithoutInputAreCleared)
{
    ProcessorWithoutInput processor;
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(ChannelSet::disabled(), ChannelSet::stereo())));
    ASSERT_EQ(processor.getTotalNumInputChannels(), 0);
    ASSERT_EQ(processor.getTotalNumOutputChannels(), 2);
    processor.prepareToPlay(48000.0, 256);

    juce::AudioBuffer<float> buffer(2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(c, i, 0.5f);

    juce::MidiBuffer midi;
    EXPECT_REALTIME_SAFE(processor.processBlock(buffer, midi));

    // The amp fed silence leaves only its own numerical floor, far below anything audible.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(buffer.getSample(c, i), 0.0f, 1.0e-6f) << "channel " << c << " sample " << i;
}

TEST(ProcessorFrame, StereoChannelsStaySeparate)
{
    // Both processors play their cabinets from the first block on, whenever the loader's
    // worker would otherwise have installed them.
    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(processor.getIRLoader().waitUntilIdle(20000));

    auto buffer = makeSineBuffer(2, 2048, 220.0, 48000.0);
    juce::AudioBuffer<float> silentRight(buffer);
    silentRight.clear(1, 0, silentRight.getNumSamples());

    processInBlocks(processor, buffer, 512);
    CleanAmpProcessor other;
    other.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(other.getIRLoader().waitUntilIdle(20000));
    processInBlocks(other, silentRight, 512);

    // The left channel does not depend on what the right channel carries.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ(buffer.getSample(0, i), silentRight.getSample(0, i)) << "sample " << i;
}

TEST(ProcessorFrame, ProcessBlockNeverTouchesTheHeap)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    for (const int blockSize : { 1, 17, 64, 256, 512 })
    {
        auto buffer = makeSineBuffer(2, blockSize, 110.0, 48000.0);
        juce::MidiBuffer midi;
        for (int repeat = 0; repeat < 4; ++repeat)
            EXPECT_REALTIME_SAFE(processor.processBlock(buffer, midi));
    }
}

// A value that is not a finite number leaves the setting as it was: the amp plays on exactly
// as before (a NaN let through would silence it, which later stages' guards would hide).
TEST(ProcessorFrame, NonFiniteParameterValuesLeaveTheSoundAsItWas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // A float, a choice and a toggle of each group, and every amp knob.
    const char* ids[] = { "input_gain", "gate_threshold", "os_factor",        "os_mode",
                          "cab_bypass", "ir_blend",       "ir_phase_invert",  "post_hpf",
                          "post_lpf",   "output_level",   "clean_volume",     "clean_treble",
                          "clean_bass", "clean_reverb",   "clean_trem_speed", "clean_trem_intensity" };

    const auto play = [](const char* id, float value)
    {
        CleanAmpProcessor processor;
        processor.prepareToPlay(48000.0, 256);
        EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(20000));
        if (id != nullptr)
            setRawParameter(processor.apvts, id, value);
        processor.prepareToPlay(48000.0, 256);

        auto buffer = makeSineBuffer(2, 2048, 330.0, 48000.0);
        processInBlocks(processor, buffer, 256);
        EXPECT_TRUE(std::isfinite(processor.getSagMeterDb()));
        return buffer;
    };

    const auto reference = play(nullptr, 0.0f);
    ASSERT_GT(reference.getMagnitude(0, reference.getNumSamples()), 0.01f);

    for (const float bad : { nan, inf, -inf })
    {
        for (const auto* id : ids)
        {
            SCOPED_TRACE(testing::Message() << id << " = " << bad);
            const auto buffer = play(id, bad);
            bool same = true;
            for (int channel = 0; channel < buffer.getNumChannels() && same; ++channel)
                for (int i = 0; i < buffer.getNumSamples() && same; ++i)
                    same = buffer.getSample(channel, i) == reference.getSample(channel, i);
            EXPECT_TRUE(same) << "the output moved";
        }
    }
}
} // namespace

// The editor reads the sag meter on the message thread while the audio thread writes it
// after every block: every reading is a whole value of the meter's range (ThreadSanitizer
// runs this suite too, and reports a reading that is not synchronised).
TEST(ProcessorFrameThreads, TheSagReadingIsReadWhileTheAudioThreadWritesIt)
{
    CleanAmpProcessor processor;
    setParameter(processor.apvts, "clean_volume", 10.0f);
    processor.prepareToPlay(48000.0, 256);

    std::atomic<bool> done { false };
    std::thread audio(
        [&]
        {
            auto buffer = makeSineBuffer(2, 256 * 200, 110.0, 48000.0);
            buffer.applyGain(3.0f);
            processInBlocks(processor, buffer, 256);
            done.store(true);
        });

    long readings = 0;
    while (!done.load())
    {
        const float db = processor.getSagMeterDb();
        ASSERT_TRUE(std::isfinite(db));
        ASSERT_LE(db, 0.0f);
        ASSERT_GE(db, -5.2f);
        ++readings;
    }
    audio.join();
    EXPECT_GT(readings, 0);
    EXPECT_LT(processor.getSagMeterDb(), 0.0f) << "a loud chord sags the supply";
}

// A host that bypasses the plug-in still compensates the latency it reports: the dry signal
// must come out that late, from the first bypassed sample on, whatever was played before.
TEST(ProcessorFrame, BypassPassesTheInputDelayedByTheReportedLatency)
{
    struct Case
    {
        int mode;
        int factorIndex;
        int latency;
        bool monoInput;
    };
    constexpr int block = 256;
    constexpr int processedBlocks = 6;
    constexpr int bypassedBlocks = 4;

    using vandrel::test::oversamplingLatency;
    for (const auto& c :
         { Case { 0, 1, oversamplingLatency(0, 1), false }, Case { 1, 1, oversamplingLatency(1, 1), false },
           Case { 1, 2, oversamplingLatency(1, 2), false }, Case { 0, 1, oversamplingLatency(0, 1), true } })
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " factor index " << c.factorIndex
                                        << (c.monoInput ? " mono in" : ""));
        CleanAmpProcessor processor;
        if (c.monoInput)
        {
            ASSERT_TRUE(processor.setBusesLayout(layoutOf(ChannelSet::mono(), ChannelSet::stereo())));
        }
        setParameter(processor.apvts, "os_mode", static_cast<float>(c.mode));
        setParameter(processor.apvts, "os_factor", static_cast<float>(c.factorIndex));
        processor.prepareToPlay(48000.0, block);
        ASSERT_EQ(processor.getLatencySamples(), c.latency);

        const auto input = makeSineBuffer(2, (processedBlocks + bypassedBlocks) * block, 220.0, 48000.0);
        auto buffer = input;
        juce::MidiBuffer midi;
        for (int b = 0; b < processedBlocks + bypassedBlocks; ++b)
        {
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, b * block, block);
            if (b < processedBlocks)
                processor.processBlock(view, midi);
            else
                EXPECT_NO_HEAP_CALLS(processor.processBlockBypassed(view, midi));
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            const int source = c.monoInput ? 0 : channel;
            for (int i = processedBlocks * block; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ(buffer.getSample(channel, i), input.getSample(source, i - c.latency))
                    << "channel " << channel << " sample " << i;
        }
    }

    // Before the first prepare there is nothing to delay with: the block passes unchanged.
    CleanAmpProcessor unprepared;
    auto buffer = makeSineBuffer(2, block, 220.0, 48000.0);
    const auto input = buffer;
    juce::MidiBuffer midi;
    unprepared.processBlockBypassed(buffer, midi);
    for (int i = 0; i < block; ++i)
        ASSERT_EQ(buffer.getSample(0, i), input.getSample(0, i));
}

TEST(ProcessorFrame, MetersHoldTheLoudestSampleSinceTheLastLook)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    setParameter(processor.apvts, "input_gain", 6.0f);
    juce::MidiBuffer midi;

    // Two blocks between looks: the louder one counts; a sample that is not a number never.
    auto loud = makeSineBuffer(2, 256, 441.0, 48000.0, 0.5f);
    auto quiet = makeSineBuffer(2, 256, 441.0, 48000.0, 0.1f);
    quiet.setSample(0, 7, std::numeric_limits<float>::quiet_NaN());
    const float loudIn = loud.getMagnitude(0, 256);
    EXPECT_REALTIME_SAFE(processor.processBlock(loud, midi));
    const float loudOut = loud.getMagnitude(0, 256);
    EXPECT_REALTIME_SAFE(processor.processBlock(quiet, midi));

    // The input meter reads after the input gain, which is what the amp receives.
    EXPECT_NEAR(processor.takeInputPeak(), loudIn * juce::Decibels::decibelsToGain(6.0f), 1.0e-4f);
    EXPECT_NEAR(processor.takeOutputPeak(), std::max(loudOut, quiet.getMagnitude(0, 256)), 1.0e-6f);
    EXPECT_GT(loudOut, 0.0f);

    // Each look starts a new span.
    EXPECT_EQ(processor.takeInputPeak(), 0.0f);
    EXPECT_EQ(processor.takeOutputPeak(), 0.0f);
}
