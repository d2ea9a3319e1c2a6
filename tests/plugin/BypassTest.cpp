#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/OversamplingLatencies.h"
#include "tests/support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
namespace ids = amp_ui::ParameterIDs;
using vandrel::test::makeSineBuffer;
using vandrel::test::processInBlocks;
using vandrel::test::setParameter;

constexpr double kRate = 48000.0;
constexpr int kGlideSamples = 480; // 10 ms at 48 kHz

/** A clean amp at the given oversampling, prepared, its stock cabinets in place. */
struct Amp
{
    explicit Amp(int modeIndex = 0, int factorIndex = 1, int preparedBlock = 256)
    {
        setParameter(processor.apvts, ids::osMode, static_cast<float>(modeIndex));
        setParameter(processor.apvts, ids::osFactor, static_cast<float>(factorIndex));
        processor.prepareToPlay(kRate, preparedBlock);
        EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(20000));
    }

    void setBypass(bool on) { setParameter(processor.apvts, ids::bypass, on ? 1.0f : 0.0f); }

    /** Plays the input in blocks, switching the bypass at the samples given (to on, off, on…). */
    juce::AudioBuffer<float> play(const juce::AudioBuffer<float>& input, int block,
                                  std::initializer_list<int> switches = {})
    {
        auto output = input;
        bool on = false;
        auto next = switches.begin();
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            if (next != switches.end() && start >= *next)
            {
                on = !on;
                setBypass(on);
                ++next;
            }
            const int n = std::min(block, output.getNumSamples() - start);
            juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                          n);
            processInBlocks(processor, view, n); // under the real-time guard
        }
        return output;
    }

    CleanAmpProcessor processor;
};

/** The largest change from one sample to the next within [from, to) of channel 0. */
float largestStep(const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max(1, from); i < to; ++i)
        largest = std::max(largest, std::abs(buffer.getSample(0, i) - buffer.getSample(0, i - 1)));
    return largest;
}

TEST(Bypass, IsTheHostsBypassAParameterAfterTheOthersOffByDefault)
{
    CleanAmpProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass, processor.apvts.getParameter(ids::bypass));
    EXPECT_EQ(bypass->getParameterIndex(), 18) << "after the eighteen that hosts already know";
    EXPECT_EQ(processor.getParameters().size(), 19);
    EXPECT_TRUE(bypass->isBoolean());
    EXPECT_EQ(bypass->getName(32), "Bypass");
    EXPECT_EQ(bypass->getDefaultValue(), 0.0f);

    // A pedal learns it as a switch: on from 64 up, off below.
    auto& midi = processor.getMidi();
    const auto& targets = midi.getTargets();
    const auto target
        = std::find_if(targets.begin(), targets.end(), [](const auto& t) { return t.id == ids::bypass; });
    ASSERT_NE(target, targets.end());
    EXPECT_EQ(target->response, amp_ui::MidiControl::Response::toggle);
    ASSERT_TRUE(midi.bind(ids::bypass, 80));
    processor.prepareToPlay(kRate, 256);
    juce::AudioBuffer<float> audio(2, 256);
    juce::MidiBuffer buffer;
    for (const auto& [value, expected] : { std::pair { 127, 1.0f }, std::pair { 10, 0.0f } })
    {
        audio.clear();
        buffer.clear();
        buffer.addEvent(juce::MidiMessage::controllerEvent(1, 80, value), 0);
        processor.processBlock(audio, buffer);
        EXPECT_EQ(processor.apvts.getRawParameterValue(ids::bypass)->load(), expected) << value;
    }
}

// The footswitch is played, not part of a sound: a preset, an A/B switch or an undo leaves
// it, and a state saved before it existed restores not bypassed.
TEST(Bypass, StaysOutOfSoundsAndUndoAndAnOldStateRestoresNotBypassed)
{
    CleanAmpProcessor processor;
    auto& bypass = *processor.apvts.getParameter(ids::bypass);
    const auto sound = processor.captureSound();
    EXPECT_EQ(sound.values.count(ids::bypass), 0u);

    bypass.beginChangeGesture();
    bypass.setValueNotifyingHost(1.0f);
    bypass.endChangeGesture();
    processor.applySound(sound);
    EXPECT_EQ(bypass.getValue(), 1.0f) << "a preset does not switch the bypass";
    EXPECT_FALSE(processor.getPresets().getHistory().undo()) << "stepping on it is no step to undo";
    EXPECT_EQ(bypass.getValue(), 1.0f);

    // The state of a bypassed amp, with the bypass taken out, as older versions wrote it.
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* child = xml->getChildByAttribute("id", ids::bypass);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getDoubleAttribute("value"), 1.0);
    xml->removeChildElement(child, true);
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary(*xml, old);

    processor.setStateInformation(old.getData(), static_cast<int>(old.getSize()));
    EXPECT_EQ(bypass.getValue(), 0.0f);

    // And one that has it comes back bypassed.
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(bypass.getValue(), 1.0f);
}

// Bypassed, the output is the input as late as the reported latency, to the bit once the
// glide is over; back on, it is what an amp never bypassed plays, to the bit, since the amp
// ran on meanwhile. Also with blocks longer than the host announced.
TEST(Bypass, IsTheInputDelayedToTheBitAfterTheGlideAtEveryOversampling)
{
    struct Blocks
    {
        int prepared, played;
    };
    for (const auto& os : vandrel::test::kOversamplingLatencies)
        for (const auto& blocks : { Blocks { 256, 256 }, Blocks { 256, 1000 } })
        {
            SCOPED_TRACE(testing::Message() << "mode " << os.modeIndex << " factor " << os.factor
                                            << " blocks of " << blocks.played);
            Amp amp(os.modeIndex, os.factorIndex, blocks.prepared);
            Amp reference(os.modeIndex, os.factorIndex, blocks.prepared);
            ASSERT_EQ(amp.processor.getLatencySamples(), os.latency);

            const int on = 8 * blocks.played, off = 24 * blocks.played;
            const auto input = makeSineBuffer(2, 40 * blocks.played, 196.0, kRate, 0.3f);
            const auto output = amp.play(input, blocks.played, { on, off });
            const auto unbypassed = reference.play(input, blocks.played);

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = on + kGlideSamples; i < off; ++i)
                    ASSERT_EQ(output.getSample(channel, i), input.getSample(channel, i - os.latency))
                        << "channel " << channel << " sample " << i;
                for (int i = off + kGlideSamples; i < output.getNumSamples(); ++i)
                    ASSERT_EQ(output.getSample(channel, i), unbypassed.getSample(channel, i))
                        << "channel " << channel << " sample " << i;
            }
        }
}

// Either way the switch crossfades over the glide: no sample jumps further than the amp's
// and the dry signal's own steps and the glide's share of the gap between them. Switched
// in one sample, the jump would be the whole gap.
TEST(Bypass, GlidesBothWaysWithoutAClick)
{
    constexpr int block = 128;
    const int on = 40 * block, off = 80 * block;
    Amp amp;
    setParameter(amp.processor.apvts, ids::cleanVolume, 8.0f); // far louder than the dry input
    Amp dryOnly;
    dryOnly.setBypass(true);
    Amp wetOnly;
    setParameter(wetOnly.processor.apvts, ids::cleanVolume, 8.0f);

    const auto input = makeSineBuffer(2, 120 * block, 110.0, kRate, 0.2f);
    const auto output = amp.play(input, block, { on, off });
    const auto dry = dryOnly.play(input, block);
    const auto wet = wetOnly.play(input, block);

    float gap = 0.0f;
    for (int i = on; i < output.getNumSamples(); ++i)
        gap = std::max(gap, std::abs(wet.getSample(0, i) - dry.getSample(0, i)));
    ASSERT_GT(gap, 0.2f) << "the amp and the dry input must differ for the test to mean anything";

    const float ownSteps = std::max(largestStep(wet, on, output.getNumSamples()),
                                    largestStep(dry, on, output.getNumSamples()));
    const float bound = ownSteps + 2.0f * gap / kGlideSamples;
    for (const int at : { on, off })
    {
        SCOPED_TRACE(at == on ? "into bypass" : "out of bypass");
        EXPECT_LE(largestStep(output, at - 1, at + 2 * kGlideSamples), bound);

        // Gliding: halfway through, neither the amp alone nor the dry input alone.
        const int mid = at + kGlideSamples / 2;
        EXPECT_NE(output.getSample(0, mid), wet.getSample(0, mid));
        EXPECT_NE(output.getSample(0, mid), dry.getSample(0, mid));
    }
}
//==============================================================================
/** A clean amp as JUCE's LV2 wrapper makes and runs it. Each run, as the wrapper's does,
    applies the patch:Set the host sent, writes the host's enabled port into
    getBypassParameter() and then processes the block (with a pedal's MIDI, if any). */
class Lv2Amp
{
public:
    static constexpr int kBlock = 64;
    static constexpr int kPedal = 80;

    Lv2Amp() : processor(make())
    {
        EXPECT_TRUE(processor->getMidi().bind(ids::bypass, kPedal));
        processor->prepareToPlay(kRate, kBlock);
        EXPECT_TRUE(processor->getIRLoader().waitUntilIdle(20000));
    }

    juce::AudioProcessorParameter& bypass() { return *processor->apvts.getParameter(ids::bypass); }
    bool bypassed() const { return processor->apvts.getRawParameterValue(ids::bypass)->load() >= 0.5f; }

    void run(bool hostBypassed, std::optional<bool> patchSet = {}, std::optional<bool> pedal = {})
    {
        audio.clear();
        midi.clear();
        if (patchSet && bypass().getValue() != (*patchSet ? 1.0f : 0.0f))
            bypass().setValueNotifyingHost(*patchSet ? 1.0f : 0.0f);
        if (pedal)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, kPedal, *pedal ? 127 : 0), 0);

        // The write takes JUCE's own (uncontended) listener lock, as every parameter write does.
        auto* port = processor->getBypassParameter();
        EXPECT_NO_HEAP_CALLS(port->setValueNotifyingHost(hostBypassed ? 1.0f : 0.0f));
        EXPECT_REALTIME_SAFE(processor->processBlock(audio, midi));
    }

    void restore(const juce::MemoryBlock& state)
    {
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    std::unique_ptr<CleanAmpProcessor> processor;

private:
    static std::unique_ptr<CleanAmpProcessor> make()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
        auto made = std::make_unique<CleanAmpProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }

    juce::AudioBuffer<float> audio { 2, kBlock };
    juce::MidiBuffer midi;
};

/** The state of an amp as it is made, but for the bypass. */
juce::MemoryBlock stateWithBypass(bool on)
{
    CleanAmpProcessor processor;
    setParameter(processor.apvts, ids::bypass, on ? 1.0f : 0.0f);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

// JUCE's LV2 wrapper writes the host's enabled port into the bypass before every block. The
// port switches the bypass when it changes, and the first time; while it holds still, what
// the footswitch (from the message thread, while blocks run), a patch:Set, a pedal or a
// restored state set stays set, and the host's switch still works both ways afterwards.
TEST(Lv2BypassThreads, TheHostsPortActsOnItsChangesAndLeavesEveryOtherSwitchingAlone)
{
    enum class By
    {
        port,
        footswitch,
        patchSet,
        pedal,
        restore
    };
    struct Step
    {
        By by;
        bool on;
        bool expected; // over the blocks after it, the port holding still
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases {
        { "the first block takes the port's bypass", { { By::port, true, true } } },
        { "the first block takes the port's over a restored one", { { By::restore, true, false } } },
        { "the footswitch holds",
          { { By::port, false, false }, { By::footswitch, true, true }, { By::footswitch, false, false } } },
        { "a patch:Set holds",
          { { By::port, false, false }, { By::patchSet, true, true }, { By::patchSet, false, false } } },
        { "a pedal holds",
          { { By::port, false, false }, { By::pedal, true, true }, { By::pedal, false, false } } },
        { "a restored state holds",
          { { By::port, false, false }, { By::restore, true, true }, { By::restore, false, false } } },
        { "the host's switch after the footswitch bypassed",
          { { By::port, false, false },
            { By::footswitch, true, true },
            { By::port, true, true },
            { By::port, false, false },
            { By::port, true, true } } },
        { "the host's switch after a patch:Set brought a host-bypassed amp back",
          { { By::port, true, true },
            { By::patchSet, false, false },
            { By::port, false, false },
            { By::port, true, true },
            { By::port, false, false } } },
    };
    const juce::MemoryBlock bypassedState = stateWithBypass(true), playingState = stateWithBypass(false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Lv2Amp amp;
        bool hostBypassed = false;
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const auto& step = c.steps[s];
            SCOPED_TRACE(testing::Message() << "step " << s);
            std::optional<bool> patchSet, pedal;
            std::thread footswitch;
            switch (step.by)
            {
            case By::port:
                hostBypassed = step.on;
                break;
            case By::footswitch:
                footswitch = std::thread(
                    [&amp, on = step.on]
                    {
                        amp.bypass().beginChangeGesture();
                        amp.bypass().setValueNotifyingHost(on ? 1.0f : 0.0f);
                        amp.bypass().endChangeGesture();
                    });
                break;
            case By::patchSet:
                patchSet = step.on;
                break;
            case By::pedal:
                pedal = step.on;
                break;
            case By::restore:
                amp.restore(step.on ? bypassedState : playingState);
                break;
            }

            amp.run(hostBypassed, patchSet, pedal);
            if (footswitch.joinable())
                footswitch.join();
            for (int block = 0; block < 8; ++block)
            {
                amp.run(hostBypassed);
                if (amp.bypassed() != step.expected)
                {
                    ADD_FAILURE() << "the bypass is " << (amp.bypassed() ? "on" : "off") << " at block "
                                  << block;
                    break;
                }
            }
        }
    }
}

// Elsewhere the host's bypass is the parameter itself, as JUCE's other wrappers expect.
TEST(Lv2Bypass, OnlyTheLv2BuildPutsASwitchInFrontOfTheParameter)
{
    CleanAmpProcessor standalone;
    EXPECT_EQ(standalone.getBypassParameter(), standalone.apvts.getParameter(ids::bypass));

    Lv2Amp amp;
    auto* port = amp.processor->getBypassParameter();
    ASSERT_NE(port, &amp.bypass());
    EXPECT_EQ(port->getName(32), "Bypass");
    EXPECT_TRUE(port->isBoolean());
    EXPECT_EQ(port->getDefaultValue(), 0.0f);
    amp.bypass().setValueNotifyingHost(1.0f);
    EXPECT_EQ(port->getValue(), 1.0f) << "it reads as the bypass reads";
    EXPECT_EQ(port->getText(1.0f, 16), amp.bypass().getText(1.0f, 16));
}
} // namespace
