#include "dsp/chain/InputStage.h"
#include "tests/support/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using amp_dsp::InputStage;
using vandrel::test::makeBuffer;
using vandrel::test::processStageWithoutHeap;
using vandrel::test::sine;

juce::dsp::ProcessSpec specAt(double rate)
{
    return { rate, 512, 2 };
}

// A loud note that stops dead, followed by a probe far below the close level: the
// probe's output divided by its input is the gate's gain, sample by sample.
TEST(InputStage, GateHoldsThenReleasesToExactZero)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        constexpr float loud = 0.5f;
        constexpr float probe = 1.0e-5f;
        const int loudSamples = static_cast<int>(rate * 0.2);
        const int probeSamples = static_cast<int>(rate * 3.0);

        InputStage stage;
        stage.setThresholdDb(-60.0f);
        stage.prepare(specAt(rate));

        auto buffer = makeBuffer(2, loudSamples + probeSamples,
                                 [&](int, int i) { return i < loudSamples ? loud : probe; });
        processStageWithoutHeap(stage, buffer, 512);

        // The envelope falls from the note towards the probe with its 40 ms release; the
        // close level is 4 dB under the threshold.
        const double closeLevel = std::pow(10.0, -64.0 / 20.0);
        const double release = std::exp(-1.0 / (rate * 0.04));
        const double belowClose
            = std::ceil(std::log((closeLevel - probe) / (loud - probe)) / std::log(release)) - 1.0;
        const double holdSamples = std::floor(rate * 0.035);

        int firstDrop = -1;
        int firstZero = -1;
        for (int i = 0; i < probeSamples; ++i)
        {
            const float out = buffer.getSample(0, loudSamples + i);
            if (firstDrop < 0 && out != probe)
                firstDrop = i;
            if (firstZero < 0 && out == 0.0f)
                firstZero = i;
        }

        ASSERT_GE(firstDrop, 0);
        EXPECT_NEAR(firstDrop, belowClose + holdSamples, rate * 0.0001); // within 0.1 ms

        // Then the gain decays with a 90 ms time constant ...
        const int releaseSamples = static_cast<int>(rate * 0.09);
        const float afterOneTimeConstant
            = buffer.getSample(0, loudSamples + firstDrop + releaseSamples) / probe;
        EXPECT_NEAR(afterOneTimeConstant, std::exp(-1.0f), 0.01f);

        // ... and becomes exactly 0 once it falls below 1e-7, staying there.
        ASSERT_GE(firstZero, 0);
        EXPECT_NEAR(firstZero - firstDrop, std::log(1.0e7) * rate * 0.09, 0.001 * rate);
        for (int i = firstZero; i < probeSamples; ++i)
            ASSERT_EQ(buffer.getSample(1, loudSamples + i), 0.0f) << "sample " << i;
    }
}

TEST(InputStage, LowestThresholdsSwitchTheGateOff)
{
    struct Case
    {
        float thresholdDb;
        bool gateOn;
    };

    for (const auto& c : { Case { -80.0f, false }, Case { -79.5f, false }, Case { -79.0f, true } })
    {
        SCOPED_TRACE(c.thresholdDb);
        InputStage stage;
        stage.setThresholdDb(c.thresholdDb);
        stage.prepare(specAt(48000.0));
        EXPECT_EQ(stage.isGateOn(), c.gateOn);

        // A faint signal, well under every open level, for two seconds.
        constexpr float faint = 1.0e-6f;
        auto buffer = makeBuffer(2, 96000, [](int, int) { return faint; });
        processStageWithoutHeap(stage, buffer, 480);

        const float last = buffer.getSample(0, buffer.getNumSamples() - 1);
        if (c.gateOn)
        {
            EXPECT_EQ(last, 0.0f);

            // Switching the gate off while it is shut gives full gain on the next sample.
            stage.setThresholdDb(-80.0f);
            auto next = makeBuffer(2, 1, [](int, int) { return faint; });
            processStageWithoutHeap(stage, next, 1);
            EXPECT_EQ(next.getSample(0, 0), faint);
        }
        else
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ(buffer.getSample(0, i), faint) << "sample " << i;
        }
    }
}

TEST(InputStage, SteadySignalKeepsTheGateOpen)
{
    struct Case
    {
        double hz;
        float amplitude;
        float thresholdDb;
    };

    // Low notes let the envelope fall furthest between peaks.
    for (const auto& c : { Case { 40.0, 0.02f, -40.0f }, Case { 220.0, 0.004f, -50.0f } })
    {
        SCOPED_TRACE(c.hz);
        InputStage stage;
        stage.setThresholdDb(c.thresholdDb);
        stage.prepare(specAt(48000.0));

        const auto input
            = makeBuffer(2, 48000 * 10, [&](int, int i) { return sine(c.hz, 48000.0, i, c.amplitude); });
        auto buffer = input;
        processStageWithoutHeap(stage, buffer, 512);

        // Once open (the gate starts shut on the quiet first samples) it never dips. Its gain
        // settles within a few float steps of 1.
        for (int i = 4800; i < buffer.getNumSamples(); ++i)
            ASSERT_NEAR(buffer.getSample(0, i), input.getSample(0, i),
                        1.0e-5f * std::abs(input.getSample(0, i)))
                << "sample " << i;
    }
}

TEST(InputStage, GateIsLinkedToTheLouderChannel)
{
    InputStage stage;
    stage.setThresholdDb(-60.0f);
    stage.prepare(specAt(48000.0));

    // Left plays, right carries only a faint hum: one gain serves both.
    constexpr float hum = 1.0e-5f;
    auto buffer
        = makeBuffer(2, 48000, [](int c, int i) { return c == 0 ? sine(220.0, 48000.0, i, 0.2f) : hum; });
    processStageWithoutHeap(stage, buffer, 512);

    for (int i = 4800; i < buffer.getNumSamples(); ++i)
        ASSERT_NEAR(buffer.getSample(1, i), hum, 1.0e-5f * hum) << "sample " << i;
}

TEST(InputStage, InputGainRampsInEqualDecibelsOverFifteenMilliseconds)
{
    struct Case
    {
        double rate;
        int rampSamples;
    };

    for (const auto& c : { Case { 48000.0, 720 }, Case { 44100.0, 661 } })
    {
        SCOPED_TRACE(c.rate);
        InputStage stage;
        stage.prepare(specAt(c.rate));
        stage.setInputLevelDb(6.0f);

        auto buffer = makeBuffer(1, 2 * c.rampSamples, [](int, int) { return 1.0f; });
        processStageWithoutHeap(stage, buffer, 256);

        const float target = juce::Decibels::decibelsToGain(6.0f);
        for (int i = 0; i < c.rampSamples - 1; ++i)
            ASSERT_NEAR(buffer.getSample(0, i),
                        juce::Decibels::decibelsToGain(6.0f * static_cast<float>(i + 1)
                                                       / static_cast<float>(c.rampSamples)),
                        1.0e-4f)
                << "sample " << i;

        EXPECT_LT(buffer.getSample(0, c.rampSamples - 2), target);
        for (int i = c.rampSamples - 1; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ(buffer.getSample(0, i), target) << "sample " << i;
    }
}

TEST(InputStage, PrepareSetsTheGainWithoutARamp)
{
    InputStage stage;
    stage.prepare(specAt(48000.0));
    stage.setInputLevelDb(-12.0f);
    stage.prepare(specAt(48000.0));

    auto buffer = makeBuffer(2, 8, [](int, int) { return 1.0f; });
    processStageWithoutHeap(stage, buffer, 8);
    EXPECT_EQ(buffer.getSample(0, 0), juce::Decibels::decibelsToGain(-12.0f));

    // Out-of-range settings are clamped.
    stage.setInputLevelDb(40.0f);
    stage.setThresholdDb(-200.0f);
    EXPECT_EQ(stage.getInputLevelDb(), 24.0f);
    EXPECT_EQ(stage.getThresholdDb(), -80.0f);
}

// A bad sample must count as silence: the rest of the output, and the gate's state with
// it, are exactly what a 0 in its place gives.
TEST(InputStage, NonFiniteSamplesCountAsSilence)
{
    struct Case
    {
        const char* name;
        float value;
        float inputDb;
    };

    const Case cases[] = {
        { "+inf", std::numeric_limits<float>::infinity(), 0.0f },
        { "-inf", -std::numeric_limits<float>::infinity(), 0.0f },
        { "nan", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "finite, overflowing the gain", std::numeric_limits<float>::max(), 24.0f },
    };

    for (const auto& c : cases)
    {
        for (const int badAt : { 4800, 20000 }) // while the note plays, and once the gate is shut
        {
            SCOPED_TRACE(testing::Message() << c.name << " at " << badAt);
            const auto fill = [](int, int i) { return i < 9600 ? sine(220.0, 48000.0, i, 0.01f) : 1.0e-6f; };
            auto clean = makeBuffer(2, 240000, fill);
            auto dirty = clean;
            clean.setSample(0, badAt, 0.0f);
            dirty.setSample(0, badAt, c.value);

            InputStage reference;
            InputStage stage;
            for (auto* s : { &reference, &stage })
            {
                s->setInputLevelDb(c.inputDb);
                s->setThresholdDb(-60.0f);
                s->prepare(specAt(48000.0));
            }

            processStageWithoutHeap(reference, clean, 512);
            processStageWithoutHeap(stage, dirty, 512);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < clean.getNumSamples(); ++i)
                    ASSERT_EQ(dirty.getSample(ch, i), clean.getSample(ch, i))
                        << "channel " << ch << " sample " << i;

            // And the gate did shut on the faint tail.
            EXPECT_EQ(dirty.getSample(1, dirty.getNumSamples() - 1), 0.0f);
        }
    }
}
} // namespace
