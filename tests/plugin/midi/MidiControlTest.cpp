/*
 * Drives the amp's processor with made-up MIDI blocks and checks what program changes, controller
 * learning and the saved controller map do to it. A message takes two steps: a processed block
 * moves bound controls at once and notes what is left, then dispatchPending() on the message
 * thread loads the preset, completes the learn and informs the host. The fixture mirrors this:
 * play() runs the first step alone, send() runs both, so a test picks play() to look or act
 * between them. Sound is compared by rendering the same input through two fixtures, and
 * persistence by saving one state and reading it back.
 */
#include "dsp/cabinet/StockCabinetNames.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/midi/MidiMapState.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/state/CleanFactoryPresets.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using amp_ui::MidiControl;
using amp_ui::midi::MidiMap;
using Slot = amp_dsp::DualIRLoader::Slot;
using vandrel::test::TemporaryFolder;
namespace ids = amp_ui::ParameterIDs;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The controller number and value come first and the channel last, unlike the JUCE call it wraps,
// so that most tests can leave the channel at 1.
juce::MidiMessage cc(int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent(channel, controller, value);
}

// The number counts from 0, as the MIDI byte does, and is therefore also the index into the preset
// list: program(2) asks for the third entry.
juce::MidiMessage program(int number, int channel = 1)
{
    return juce::MidiMessage::programChange(channel, number);
}

// Gives -1 for a name the table lacks, so callers must check the result before sending it as a
// program number.
int indexOfPreset(const char* name)
{
    const auto& table = amp_ui::cleanFactoryPresets();
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String(table[i].name) == name)
            return static_cast<int>(i);
    return -1;
}

/** A prepared processor with user presets of the test's own, played a block at a time. */
struct MidiFixture
{
    MidiFixture()
    {
        // Points the presets at the temporary folder, so a test that saves one neither sees nor
        // changes the presets of whoever runs it.
        processor.getPresets().setUserFolder(folder.file("Presets"));
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
    }

    MidiControl& midi() { return processor.getMidi(); }

    // The value in the parameter's own units, such as 0 to 10 for the volume, not the 0 to 1 that
    // a host sees.
    float valueOf(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    /** One block of silence carrying the messages, as a host delivers them, on this thread. */
    void play(const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer buffer;
        // Messages land on successive samples and, past the block's end, share its last one. The
        // buffer keeps events of equal position in the order they were added, so the order of the
        // list holds however long it is.
        int position = 0;
        for (const auto& message : messages)
            buffer.addEvent(message, std::min(position++, kBlock - 1));
        juce::AudioBuffer<float> audio(2, kBlock);
        audio.clear();
        processor.processBlock(audio, buffer);
        EXPECT_TRUE(buffer.isEmpty()) << "the amp passes no MIDI on";
    }

    /** The messages in a block, then the message thread's next tick. */
    void send(const std::vector<juce::MidiMessage>& messages)
    {
        play(messages);
        midi().dispatchPending();
    }

    /** Renders the input (mono, fed to both channels) in blocks; returns the left output. */
    std::vector<float> render(const std::vector<float>& input)
    {
        std::vector<float> output;
        juce::MidiBuffer none;
        for (size_t start = 0; start < input.size(); start += kBlock)
        {
            // The last block is cut to what remains, so the output has exactly the input's length
            // and two renders can be compared sample by sample.
            const int n = static_cast<int>(std::min<size_t>(kBlock, input.size() - start));
            juce::AudioBuffer<float> audio(2, n);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom(c, 0, input.data() + start, n);
            processor.processBlock(audio, none);
            output.insert(output.end(), audio.getReadPointer(0), audio.getReadPointer(0) + n);
        }
        return output;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    // Declared before the processor, hence destroyed after it: the folder the presets point to
    // exists for as long as the processor does.
    TemporaryFolder folder;
    CleanAmpProcessor processor;
};

/** Silence, then a plucked string. */
std::vector<float> silenceThenGuitar(double silenceSeconds, double guitarSeconds)
{
    const auto silent = static_cast<size_t>(silenceSeconds * kRate);
    std::vector<float> input(silent + static_cast<size_t>(guitarSeconds * kRate), 0.0f);
    for (size_t i = silent; i < input.size(); ++i)
    {
        const double t = static_cast<double>(i - silent) / kRate;
        // Two partials, at 110 Hz and just beside its third harmonic, under one decay: the level
        // starts from a factor of 0.3 and has fallen to about 0.015 after a second.
        input[i]
            = static_cast<float>(0.3 * std::exp(-3.0 * t)
                                 * (std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                    + 0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * 331.0 * t)));
    }
    return input;
}

// The XML inside a saved state. The 9 bytes taken off the size are the 8 of the header and the
// null that ends the text, so the state must hold at least that many.
juce::String textOf(const juce::MemoryBlock& state)
{
    // Past the binary wrapper's magic number and length.
    return juce::String::fromUTF8(static_cast<const char*>(state.getData()) + 8,
                                  static_cast<int>(state.getSize()) - 9);
}

/** The MIDI_MAP elements of a saved state, as written. */
std::vector<juce::String> mapElementsOf(const juce::MemoryBlock& state)
{
    std::vector<juce::String> elements;
    const auto text = textOf(state);
    // Left without the closing bracket so that an element with attributes, such as a channel, is
    // found too. Each match runs to its separate closing tag, which an element with children has.
    const auto opening = juce::String("<") + amp_ui::MidiMapState::kElement;
    const auto closing = juce::String("</") + amp_ui::MidiMapState::kElement + ">";
    for (int start = text.indexOf(opening); start >= 0; start = text.indexOf(start + 1, opening))
        elements.push_back(text.substring(start, text.indexOf(start, closing) + closing.length()));
    return elements;
}

// The RMS of a - b over the RMS of b, counted from sample `from`: if a is b scaled by 1.1 the
// result is 0.1. b must be at least as long as a. The floor under the level keeps a silent b from
// dividing by zero.
double relativeDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double difference = 0.0, level = 0.0;
    for (size_t i = from; i < a.size(); ++i)
    {
        difference += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        level += double(b[i]) * b[i];
    }
    return std::sqrt(difference / std::max(level, 1.0e-30));
}

//==============================================================================
// A program change loads that entry of the preset list and glides to it: once the glide is
// over the amp sounds exactly as with the preset loaded before it started.
TEST(MidiProgramChange, LoadsThatPresetAndSoundsAsThePresetAlone)
{
    for (const auto* name : { "Bright Clean", "Surf Spring" }) // the second changes a cabinet
    {
        SCOPED_TRACE(name);
        const int number = indexOfPreset(name);
        // Stops at -1, a name missing from the table, and at the first entry as well.
        ASSERT_GE(number, 1);

        MidiFixture changed;
        changed.send({ program(number) });
        EXPECT_EQ(changed.processor.getPresets().getCurrentName(), name);
        EXPECT_EQ(changed.processor.getCurrentProgram(), number);
        EXPECT_FALSE(changed.processor.getPresets().getHistory().canUndo()) << "not an undo step";

        MidiFixture alone;
        // The reference takes the preset by direct call before it has rendered anything, while the
        // other fixture gets it through a processed block.
        alone.processor.setCurrentProgram(number);
        // Cabinets may still be loading when the preset call returns. Both loaders must be done
        // before rendering, or the comparison would depend on their timing.
        for (auto* f : { &changed, &alone })
            ASSERT_TRUE(f->processor.getIRLoader().waitUntilIdle(20000));

        // The second of silence is there for the glide to run out in. The comparisons start at
        // sample 48000, where the guitar begins, so what happens during the glide is not judged.
        const auto input = silenceThenGuitar(1.0, 1.0);
        const auto afterChange = changed.render(input);
        const auto presetAlone = alone.render(input);
        EXPECT_LT(relativeDifference(afterChange, presetAlone, static_cast<size_t>(kRate)), 1.0e-5);

        // Against the defaults, which it left: far apart.
        MidiFixture defaults;
        ASSERT_TRUE(defaults.processor.getIRLoader().waitUntilIdle(20000));
        // Shows that the tight limit above means something: the presets differ from the defaults
        // by more than 0.1, ten thousand times the 1.0e-5 allowed between the two ways of loading.
        EXPECT_GT(relativeDifference(defaults.render(input), presetAlone, static_cast<size_t>(kRate)), 0.1);
    }
}

TEST(MidiProgramChange, CountsTheUsersPresetsAfterTheFactoryOnesAndIgnoresNumbersPastTheEnd)
{
    MidiFixture f;
    auto& presets = f.processor.getPresets();
    const int factory = presets.getNumFactoryPresets();
    // Saved in reverse alphabetical order and with different volumes, so the checks below can tell
    // sorting by name from order of saving, and a loaded preset from a mere change of name.
    for (const auto& [name, volume] : { std::pair { "B verse", 6.0f }, std::pair { "A chorus", 7.5f } })
    {
        vandrel::test::setParameter(f.processor.apvts, ids::cleanVolume, volume);
        ASSERT_TRUE(presets.saveAs(name, false).ok());
    }

    // The user's by name: "A chorus" comes first.
    f.send({ program(factory) });
    EXPECT_EQ(presets.getCurrentName(), "A chorus");
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 7.5f);
    f.send({ program(factory + 1) });
    EXPECT_EQ(presets.getCurrentName(), "B verse");

    // The first number past the list and the highest a program change can carry.
    for (const int past : { factory + 2, 127 })
    {
        SCOPED_TRACE(past);
        // The name alone would not show a parameter that had moved, so the whole sound is compared
        // as well.
        const auto before = f.processor.captureSound();
        f.send({ program(past) });
        EXPECT_EQ(presets.getCurrentName(), "B verse");
        EXPECT_TRUE(f.processor.captureSound() == before);
    }
    EXPECT_FALSE(presets.getHistory().canUndo());
}

TEST(MidiProgramChange, ListensOnTheChannelPickedOrOnAny)
{
    struct Case
    {
        int listening; // 0: any
        int sentOn;
        bool loads;
    };
    // Covers both ends of the channel range, 1 and 16, with listening open to any, then a match, a
    // neighbouring channel and the two ends against each other.
    for (const auto& c : { Case { 0, 1, true }, Case { 0, 16, true }, Case { 5, 5, true },
                           Case { 5, 4, false }, Case { 16, 1, false } })
    {
        SCOPED_TRACE(testing::Message() << "listening on " << c.listening << ", sent on " << c.sentOn);
        MidiFixture f;
        f.midi().setChannel(c.listening);
        f.send({ program(2, c.sentOn) });
        // Entry 2 is "Surf Spring", so comparing the outcome with `loads` checks both the cases
        // that load and those that must not.
        EXPECT_EQ(f.processor.getPresets().getCurrentName() == "Surf Spring", c.loads);
    }
}

TEST(MidiProgramChange, TheLastOfABurstCountsAndTheMessageThreadsTickLoadsIt)
{
    MidiFixture f;
    // Three requests in one block and a fourth in the next, with no tick between them: a later one
    // replaces what is waiting, so entry 3 is the one to load.
    f.play({ program(2), program(4), program(1) });
    f.play({ program(3) }); // a later block, before the tick
    EXPECT_EQ(f.processor.getPresets().getCurrentName(), "Vandrel Default") << "loaded off the audio thread";

    // Runs the message loop instead of calling dispatchPending(), which proves that the control's
    // tick comes by itself.
    EXPECT_TRUE(vandrel::test::pumpMessagesUntil(
        [&] { return f.processor.getPresets().getCurrentName() == "Slow Deep Tremolo"; }, 2000));
}

TEST(MidiProgramChange, LoadsWhileTheHostBypassesTheAmp)
{
    MidiFixture f;
    juce::MidiBuffer buffer;
    buffer.addEvent(program(5), 0);
    juce::AudioBuffer<float> audio(2, kBlock);
    audio.clear();
    // A bypassing host calls this in place of processBlock(), so play() cannot be used here. This
    // path too has to take in the MIDI and empty the buffer.
    f.processor.processBlockBypassed(audio, buffer);
    EXPECT_TRUE(buffer.isEmpty());
    f.midi().dispatchPending();
    EXPECT_EQ(f.processor.getPresets().getCurrentName(), "Edge of Break-up");
}

//==============================================================================
TEST(MidiLearn, TheNextControllerMovedDrivesTheControlUntilForgotten)
{
    MidiFixture f;
    auto& midi = f.midi();
    midi.armLearn(ids::cleanVolume);
    EXPECT_TRUE(midi.isArmed(ids::cleanVolume));
    EXPECT_FALSE(midi.isArmed(ids::cleanTreble));

    f.send({ cc(7, 100) });
    EXPECT_EQ(midi.getController(ids::cleanVolume), 7);
    // A learn serves once: the tick that makes the binding also disarms it.
    EXPECT_FALSE(midi.getArmedTarget().has_value());

    // From the block that brings it, before the message thread has done anything.
    f.play({ cc(7, 0) });
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 0.0f);
    f.play({ cc(7, 127) });
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 10.0f);
    midi.dispatchPending();

    // Another control learns another controller; both drive their own.
    midi.armLearn(ids::cleanReverb);
    // Controller 7 already drives the volume and may be learned again. It comes first in the
    // block, so the reverb binds to it and not to 11, and from then on one pedal moves both
    // controls.
    f.send({ cc(7, 20), cc(11, 3) });
    EXPECT_EQ(midi.getController(ids::cleanReverb), 7) << "the first controller moved";
    f.send({ cc(7, 127) });
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 10.0f);
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanReverb), 10.0f);

    // Removes this control's binding and not the controller's others: at the next move the volume
    // stays at 10 while the reverb drops to 0.
    midi.forget(ids::cleanVolume);
    f.send({ cc(7, 0) });
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 10.0f);
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanReverb), 0.0f);

    ASSERT_EQ(midi.getMap().bindings.size(), 1u);
    EXPECT_EQ(midi.getMap().bindings[0], (MidiMap::Binding { 7, ids::cleanReverb }));
    EXPECT_FALSE(f.processor.getPresets().getHistory().canUndo()) << "pedal moves are not undo steps";
}

TEST(MidiLearn, OnlyAnArmedLearnOnTheChannelListenedOnWithALearnableControllerBinds)
{
    MidiFixture f;
    auto& midi = f.midi();

    // Cancelled: nothing is bound.
    midi.armLearn(ids::cleanTreble);
    midi.cancelLearn();
    f.send({ cc(20, 64) });
    EXPECT_FALSE(midi.getController(ids::cleanTreble).has_value());

    // Re-armed for another control between the move and the tick: the move was the old
    // learn's, and binds neither; the next move binds the new one.
    midi.armLearn(ids::cleanTreble);
    // play() and not send(): the audio side has matched the move to the treble's learn, but the
    // tick that would bind it is still to come when the bass is armed.
    f.play({ cc(21, 64) });
    midi.armLearn(ids::cleanBass);
    midi.dispatchPending();
    EXPECT_FALSE(midi.getController(ids::cleanTreble).has_value());
    EXPECT_FALSE(midi.getController(ids::cleanBass).has_value());
    f.send({ cc(22, 64) });
    EXPECT_EQ(midi.getController(ids::cleanBass), 22);

    // Bank select and the channel-mode messages a host sends on its own are passed over; so
    // is another channel than the one listened on.
    midi.setChannel(3);
    midi.armLearn(ids::irBlend);
    // The first six are on the right channel with numbers that cannot be learned. The last has a
    // learnable number on channel 2 while 3 is listened on.
    f.send({ cc(0, 1, 3), cc(32, 1, 3), cc(120, 0, 3), cc(121, 0, 3), cc(123, 0, 3), cc(127, 0, 3),
             cc(30, 5, 2) });
    EXPECT_FALSE(midi.getController(ids::irBlend).has_value());
    // Messages passed over do not use up the learn, so the next suitable controller still
    // completes it.
    EXPECT_TRUE(midi.getArmedTarget().has_value());
    f.send({ cc(31, 5, 3) });
    EXPECT_EQ(midi.getController(ids::irBlend), 31);

    // Unknown controls and unlearnable numbers cannot be bound directly either.
    EXPECT_FALSE(midi.bind("no_such_control", 40));
    EXPECT_FALSE(midi.bind(ids::cleanTreble, 0));
    EXPECT_FALSE(midi.bind(ids::cleanTreble, 123));
    // The highest number that can be bound, since the channel-mode messages start at 120.
    EXPECT_TRUE(midi.bind(ids::cleanTreble, 119));
}

// How each kind of control follows a controller's 0 to 127.
TEST(MidiLearn, KnobsFollowTheWholeTravelTogglesFlipAt64AndChoicesSplitTheRange)
{
    MidiFixture f;
    auto& midi = f.midi();

    // The expected value of a continuous control, snapped to its steps. For the volume at 64: 64 /
    // 127 is 0.5039, which gives 5.039 and, on steps of 0.01, 5.04.
    const auto knob = [&](const char* id, int value)
    {
        auto* parameter = f.processor.apvts.getParameter(id);
        return parameter->convertFrom0to1(parameter->convertTo0to1(
            parameter->convertFrom0to1(static_cast<float>(value) / 127.0f))); // as the parameter keeps it
    };

    struct Case
    {
        const char* id;
        int value;
        float expected;
    };
    // The switching points agree with value * items / 128 rounded down. With three items, 42 gives
    // 0.98 and so item 0, 43 gives 1.01 and so item 1, and 86 gives 2.02 and so item 2. Scaling 0
    // to 127 onto 0 to 2 and rounding would instead reach item 1 at 32.
    const Case cases[] = {
        { ids::cleanVolume, 0, 0.0f },
        { ids::cleanVolume, 127, 10.0f },
        { ids::cleanVolume, 64, knob(ids::cleanVolume, 64) },
        { ids::inputGain, 0, -24.0f },
        { ids::inputGain, 127, 24.0f },
        { ids::postHpf, 64, knob(ids::postHpf, 64) }, // the parameter's own skew: near 90 Hz
        { ids::cabBypass, 63, 0.0f },
        { ids::cabBypass, 64, 1.0f },
        { ids::cabBypass, 0, 0.0f },
        { ids::cabBypass, 127, 1.0f },
        { ids::irPhaseInvert, 64, 1.0f },
        { ids::irPhaseInvert, 63, 0.0f },
        { ids::osMode, 64, 1.0f }, // two items split like a toggle
        { ids::osMode, 63, 0.0f },
        { ids::osFactor, 42, 0.0f }, // three items: 0-42, 43-85, 86-127
        { ids::osFactor, 43, 1.0f },
        { ids::osFactor, 85, 1.0f },
        { ids::osFactor, 86, 2.0f },
        { ids::osFactor, 127, 2.0f },
        { ids::osFactor, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " at " << c.value);
        // The same controller serves each case and is forgotten at its end, so one case's move
        // cannot turn a control left over from another.
        ASSERT_TRUE(midi.bind(c.id, 40));
        f.send({ cc(40, c.value) });
        EXPECT_FLOAT_EQ(f.valueOf(c.id), c.expected);
        midi.forget(c.id);
    }
    // knob() uses the parameter's own conversion, so a changed range or skew would shift expected
    // and actual values together. This fixed figure would notice.
    EXPECT_NEAR(knob(ids::postHpf, 64), 90.0f, 1.0f);

    // The tuner, which is not a parameter, switches the same way.
    ASSERT_TRUE(midi.bind(MidiControl::kTunerSwitch, 41));
    for (const auto& [value, on] :
         { std::pair { 64, true }, std::pair { 63, false }, std::pair { 127, true }, std::pair { 0, false } })
    {
        // No tick follows: the tuner has to switch within the block itself.
        f.play({ cc(41, value) });
        EXPECT_EQ(f.processor.getTuner().isOn(), on) << value;
    }
}

// A stock cabinet chosen by a pedal is loaded, from the audio thread's request.
TEST(MidiLearn, AStockCabinetChoiceLoadsTheCabinet)
{
    MidiFixture f;
    ASSERT_TRUE(f.midi().bind(ids::irAStock, 50));
    // Played from a thread of its own, so the request for the cabinet really comes from outside
    // the message thread. 127 picks the last item of the choice.
    std::thread audio([&] { f.play({ cc(50, 127) }); });
    audio.join();
    ASSERT_TRUE(f.processor.getIRLoader().waitUntilIdle(20000));
    EXPECT_EQ(f.processor.getIRLoader().getIRName(Slot::A), amp_dsp::kStockCabinetNames[2]);
}

// The message thread tells the host and the editor what a pedal set, as if the control had
// been turned there, with the pedal's value even when a host has meanwhile sent back an
// older one; a state saved at any moment holds what plays.
TEST(MidiLearn, TheHostIsToldThePedalsValueWhichTheSavedStateHolds)
{
    struct HostSide final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            // Checked inside the callback, since that is where the calling thread can be seen.
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            told[index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { }
        std::map<int, float> told;
    } host;

    // Declared after the listener and so destroyed before it: if an assertion ends the test early,
    // the processor never outlives a listener it still holds.
    MidiFixture f;
    f.processor.addListener(&host);
    auto* volume = f.processor.apvts.getParameter(ids::cleanVolume);
    const int volumeIndex = volume->getParameterIndex();
    ASSERT_TRUE(f.midi().bind(ids::cleanVolume, 7));

    std::thread audio([&] { f.play({ cc(7, 127) }); });
    audio.join();
    // Uses count() because operator[] would insert an entry. The join above comes first, so the
    // map is not read while the other thread could write to it.
    EXPECT_EQ(host.told.count(volumeIndex), 0u) << "nothing is told on the audio thread";

    // Saved before any tick, when the host has not been told yet: the state must already hold the
    // pedal's 10.0.
    const auto state = f.save();
    const auto savedAtOnce
        = amp_ui::SavedState::read(state.getData(), static_cast<int>(state.getSize()), f.processor);
    ASSERT_TRUE(savedAtOnce.has_value());
    EXPECT_FLOAT_EQ(amp_ui::soundFromTree(savedAtOnce->parameters, {}, f.processor).values[ids::cleanVolume],
                    10.0f);

    // A host sends back what it was told before, as a VST3 host does a block later.
    volume->setValueNotifyingHost(volume->convertTo0to1(4.2f));
    f.midi().dispatchPending();
    // The host hears normalised values, so 10.0 arrives as 1.0. The 4.2 sent back was itself
    // announced as 0.42, and the tick has to replace that. Had nothing been told, operator[] would
    // give 0 and fail the check.
    EXPECT_FLOAT_EQ(host.told[volumeIndex], 1.0f);
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 10.0f);
    EXPECT_FALSE(f.processor.getPresets().getHistory().canUndo());
    f.processor.removeListener(&host);
}

// Thousands of MIDI events in one block, of every kind and some malformed, on an audio
// thread: no allocation, no lock, and the last of each kind counts.
TEST(MidiLearn, AFloodOfEventsInABlockNeitherAllocatesNorLocks)
{
    MidiFixture f;
    auto& midi = f.midi();
    ASSERT_TRUE(midi.bind(ids::cleanVolume, 7));
    ASSERT_TRUE(midi.bind(ids::cabBypass, 64));
    ASSERT_TRUE(midi.bind(MidiControl::kTunerSwitch, 80));
    midi.armLearn(ids::cleanBass);

    juce::MidiBuffer flood;
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x00, 0x06, 0x01, 0xf7 };
    // A controller message without its value byte and, below, a program change without its number:
    // reading the absent byte would run past the event's data.
    const juce::uint8 truncatedController[] = { 0xb0, 0x07 };
    const juce::uint8 statusOnly[] = { 0xc0 };
    for (int i = 0; i < 4000; ++i)
    {
        // The buffer sorts by sample position, so the last event added in the loop is not the last
        // one played: i = 3999 lands on sample 159, while sample 255 is last filled by i = 3839.
        const int at = i % kBlock;
        flood.addEvent(cc(7, i % 128), at);
        flood.addEvent(cc(64, (i * 37) % 128), at);
        // Sample 255 is reached only by odd i, whose value is 0, so the last switch event of the
        // block turns the tuner off.
        flood.addEvent(cc(80, i % 2 == 0 ? 127 : 0), at);
        flood.addEvent(cc(1 + i % 100, i % 128, 1 + i % 16), at); // unbound, other channels
        flood.addEvent(juce::MidiMessage::noteOn(1, 40 + i % 40, 0.8f), at);
        flood.addEvent(juce::MidiMessage::pitchWheel(1, i % 16384), at);
        flood.addEvent(program(i % 8), at);
        flood.addEvent(sysex, sizeof(sysex), at);
        flood.addEvent(truncatedController, sizeof(truncatedController), at);
        flood.addEvent(statusOnly, sizeof(statusOnly), at);
    }
    // Added last and on the last sample, these three follow whatever the loop put there and so
    // decide the volume, the bypass and the preset.
    flood.addEvent(cc(7, 51), kBlock - 1);
    flood.addEvent(cc(64, 0), kBlock - 1);
    flood.addEvent(program(6), kBlock - 1);
    juce::AudioBuffer<float> audio(2, kBlock);
    audio.clear();

    // The flood and the audio buffer are built beforehand, which keeps their allocations out of
    // the check on processBlock().
    std::thread audioThread([&] { EXPECT_REALTIME_SAFE(f.processor.processBlock(audio, flood)); });
    audioThread.join();
    EXPECT_TRUE(flood.isEmpty());
    EXPECT_TRUE(vandrel::test::allFinite(audio));
    // 51 / 127 * 10 is 4.016. The tolerance leaves room for the parameter's steps.
    EXPECT_NEAR(f.valueOf(ids::cleanVolume), 51.0f / 127.0f * 10.0f, 0.05f);
    EXPECT_FLOAT_EQ(f.valueOf(ids::cabBypass), 0.0f);
    EXPECT_FALSE(f.processor.getTuner().isOn());

    midi.dispatchPending();
    EXPECT_EQ(f.processor.getPresets().getCurrentName(), "Big Room 4x12");
    EXPECT_EQ(midi.getController(ids::cleanBass), 7) << "the first learnable controller of the block";
}

//==============================================================================
// The map is the rig's: the saved state keeps it, presets, A/B and undo leave it alone.
TEST(MidiMapState, RoundTripsThroughTheStateAndAStateWithoutOneHasNone)
{
    MidiFixture f;
    auto& midi = f.midi();
    midi.setChannel(5);
    ASSERT_TRUE(midi.bind(ids::cleanVolume, 7));
    ASSERT_TRUE(midi.bind(ids::cabBypass, 80));
    ASSERT_TRUE(midi.bind(MidiControl::kTunerSwitch, 81));
    const auto map = midi.getMap();
    const auto saved = f.save();

    MidiFixture restored;
    restored.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_TRUE(restored.midi().getMap() == map);
    EXPECT_EQ(restored.midi().getChannel(), 5);
    // Saved again: the same bytes, one map in them.
    EXPECT_TRUE(restored.save() == saved);
    EXPECT_EQ(mapElementsOf(saved).size(), 1u);

    // A state from before the amp took MIDI, or of an amp without a map, has none.
    MidiFixture plain;
    const auto withoutMap = plain.save();
    EXPECT_FALSE(textOf(withoutMap).contains(amp_ui::MidiMapState::kElement));
    // Loaded into a processor that has a map: a state without one must clear it, not leave the old
    // bindings in place.
    restored.processor.setStateInformation(withoutMap.getData(), static_cast<int>(withoutMap.getSize()));
    EXPECT_TRUE(restored.midi().getMap().isEmpty());
}

TEST(MidiMapState, ADamagedEntryIsDroppedAndTheRestKept)
{
    MidiFixture f;
    const auto plain = f.save();
    auto xml = amp_ui::SavedState::readXml(plain.getData(), static_cast<int>(plain.getSize()));
    ASSERT_NE(xml, nullptr);
    // Two entries are to survive, 7 and 16. Channel 17 is out of range and falls back to any. The
    // others fail on a number that is malformed, out of range or not learnable, a missing
    // attribute, an unknown target, a control already bound by an earlier entry (14), or a tag
    // other than CC. The parent element takes ownership, hence release().
    xml->addChildElement(juce::parseXML("<MIDI_MAP channel=\"17\">"
                                        "<CC controller=\"7\" target=\"clean_volume\"/>"
                                        "<CC controller=\"abc\" target=\"clean_treble\"/>"
                                        "<CC controller=\"200\" target=\"clean_bass\"/>"
                                        "<CC controller=\"-3\" target=\"clean_bass\"/>"
                                        "<CC controller=\"0\" target=\"ir_blend\"/>"
                                        "<CC controller=\"121\" target=\"ir_blend\"/>"
                                        "<CC controller=\"12\"/>"
                                        "<CC target=\"output_level\"/>"
                                        "<CC controller=\"13\" target=\"no_such_control\"/>"
                                        "<CC controller=\"14\" target=\"clean_volume\"/>"
                                        "<NOTE controller=\"15\" target=\"clean_reverb\"/>"
                                        "<CC controller=\"16\" target=\"tuner\"/>"
                                        "</MIDI_MAP>")
                             .release());
    // A second, well-formed map. The expected result has no binding for controller 20, so the
    // first element is the one that counts.
    xml->addChildElement(
        juce::parseXML("<MIDI_MAP><CC controller=\"20\" target=\"clean_reverb\"/></MIDI_MAP>").release());
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary(*xml, damaged);

    f.processor.setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));
    const MidiMap expected { amp_ui::midi::kAnyChannel,
                             { { 7, ids::cleanVolume }, { 16, MidiControl::kTunerSwitch } } };
    EXPECT_TRUE(f.midi().getMap() == expected);
    EXPECT_FLOAT_EQ(f.valueOf(ids::cleanVolume), 4.2f) << "the parameters are restored as ever";

    EXPECT_EQ(mapElementsOf(f.save()).size(), 1u) << "one map saved";
}

TEST(MidiMapState, PresetsABAndUndoLeaveTheMapAlone)
{
    MidiFixture f;
    auto& midi = f.midi();
    auto& presets = f.processor.getPresets();
    midi.setChannel(2);
    ASSERT_TRUE(midi.bind(ids::cleanVolume, 7));
    const auto map = midi.getMap();

    // A user preset is a sound: its file holds no map.
    ASSERT_TRUE(presets.saveAs("Clean", false).ok());
    juce::MemoryBlock file;
    ASSERT_TRUE(presets.getUserFolder().fileFor("Clean").loadFileAsData(file));
    EXPECT_FALSE(textOf(file).contains(amp_ui::MidiMapState::kElement));

    // Forgotten before the preset is loaded, so that a map carried in the file would show up as
    // the binding's return. It is bound again afterwards to match the copy taken above.
    midi.forget(ids::cleanVolume);
    presets.load({ amp_ui::SavedState::PresetTag::Kind::user, -1, "Clean" });
    EXPECT_FALSE(midi.getController(ids::cleanVolume).has_value()) << "loading it brings no map back";
    ASSERT_TRUE(midi.bind(ids::cleanVolume, 7));

    presets.load({ amp_ui::SavedState::PresetTag::Kind::factory, 3, "Slow Deep Tremolo" });
    f.processor.setCurrentProgram(4);
    presets.switchSide();
    presets.copyToOtherSide();
    presets.switchSide();
    // Walks back through the whole history, then one step forward, so both directions are tried
    // against the map.
    while (presets.getHistory().canUndo())
        presets.getHistory().undo();
    presets.getHistory().redo();
    EXPECT_TRUE(midi.getMap() == map);
}

//==============================================================================
// The audio thread plays pedals and program changes while the message thread learns,
// forgets, restores and saves.
TEST(MidiControlThreads, TheAudioAndMessageThreadsShareTheMap)
{
    MidiFixture f;
    auto& midi = f.midi();
    std::atomic<bool> stop { false };
    std::thread audio(
        [&]
        {
            // Runs without pause until stopped, mixing bound controllers, five that a learn can
            // pick up (20 to 24) and program changes.
            for (int block = 0; !stop; ++block)
                f.play({ cc(7, block % 128), cc(64, block % 2 == 0 ? 0 : 127),
                         cc(20 + block % 5, block % 128), program(block % 3) });
        });

    // Taken before anything is bound, so restoring it every tenth round empties the map while the
    // audio thread is using it. The next round binds the volume again.
    const auto saved = f.save();
    for (int round = 0; round < 200; ++round)
    {
        midi.armLearn(round % 2 == 0 ? ids::cleanTreble : ids::cleanBass);
        midi.bind(ids::cleanVolume, 7);
        midi.bind(ids::cabBypass, 64);
        if (round % 3 == 0)
            midi.cancelLearn();
        midi.dispatchPending();
        if (round % 10 == 0)
        {
            f.save();
            f.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        }
        midi.forget(ids::cabBypass);
        // Alternates between channel 1 and any. The messages are sent on channel 1, so they are
        // heard under both settings.
        midi.setChannel(round % 4 == 0 ? 1 : 0);
        juce::Thread::sleep(1);
    }
    stop = true;
    audio.join();
    // With the audio thread joined, one more tick takes up what its last blocks left waiting.
    midi.dispatchPending();
    // Which controller a learn caught depends on timing, so the test checks a rule that must hold
    // for whatever bindings remain.
    for (const auto& binding : midi.getMap().bindings)
        EXPECT_TRUE(amp_ui::midi::isLearnableController(binding.controller));
}
} // namespace
