#include "MidiFileInput.h"
#include "RenderTestSupport.h"

#include "plugin/CleanAmpProcessor.h"
#include "tests/support/FuzzCorpus.h"

#include <cmath>

#include <sys/stat.h>

namespace
{
using amp_render::MidiFileInput;
using vandrel::test::RenderFixture;

constexpr double kRate = 48000.0;
constexpr int kTicksPerQuarter = 480;
constexpr double kTicksPerSecond
    = 2.0 * kTicksPerQuarter; // at the 120 beats a minute of a file without tempo

/** How a file counts time: ticks per quarter note, or SMPTE frames and ticks per frame. */
struct TimeBase
{
    int ticksPerQuarter = kTicksPerQuarter;
    double ticksPerSecond = kTicksPerSecond;
    int smpteFramesPerSecond = 0; // when not 0, the SMPTE time base
    int smpteTicksPerFrame = 0;
};

/** Messages at times in seconds, as the one track of a type-1 file. */
juce::MemoryBlock midiFileBytes(const std::vector<std::pair<double, juce::MidiMessage>>& events,
                                const TimeBase& timeBase = {})
{
    const double ticksPerSecond = timeBase.ticksPerSecond;
    juce::MidiMessageSequence track;
    for (const auto& [seconds, message] : events)
    {
        auto timed = message;
        timed.setTimeStamp(std::round(seconds * ticksPerSecond));
        track.addEvent(timed);
    }
    track.updateMatchedPairs();

    juce::MidiFile file;
    // The SMPTE word as the file holds it, the frame rate negated in its high byte (JUCE's
    // own setter shifts a negative number, which is undefined).
    if (timeBase.smpteFramesPerSecond > 0)
        file.setTicksPerQuarterNote(static_cast<int>(
            static_cast<juce::int16>(((256u - static_cast<unsigned>(timeBase.smpteFramesPerSecond)) << 8)
                                     | static_cast<unsigned>(timeBase.smpteTicksPerFrame))));
    else
        file.setTicksPerQuarterNote(timeBase.ticksPerQuarter);
    file.addTrack(track);

    juce::MemoryOutputStream out;
    file.writeTo(out, 1);
    return out.getMemoryBlock();
}

float rms(const juce::AudioBuffer<float>& buffer, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<int>(fromSeconds * kRate);
    const auto to = static_cast<int>(toSeconds * kRate);
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(buffer.getSample(0, i)) * buffer.getSample(0, i);
    return static_cast<float>(std::sqrt(sum / std::max(1, to - from)));
}

/** The first sample where the two differ by more than the threshold, or -1. A block that
    ends where an event is due is worked out a little differently in the last bits (some
    1e-8 on a guitar at -28 dBFS), so a change is told by more than that. */
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                    float threshold = 1.0e-6f)
{
    for (int i = 0; i < std::min(a.getNumSamples(), b.getNumSamples()); ++i)
        if (std::abs(a.getSample(0, i) - b.getSample(0, i)) > threshold)
            return i;
    return -1;
}

class RenderMidi : public RenderFixture
{
protected:
    void SetUp() override { writeGuitar("di.wav", 1, kRate, 24, 2.0); }

    juce::File writeMidi(const juce::String& name,
                         const std::vector<std::pair<double, juce::MidiMessage>>& events)
    {
        return folder.write(name, midiFileBytes(events));
    }

    juce::AudioBuffer<float> renderWith(const std::vector<std::string>& extra, const juce::String& output)
    {
        std::vector<std::string> arguments { "di.wav", "-o", output.toStdString(), "--tail", "0",
                                             "--bits", "32f" };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto run = render(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        lastErr = run.err;
        return vandrel::test::readWavFile(file(output)).samples;
    }

    std::string lastErr;
};

// A program change takes effect at its sample: before it the render is the default one to
// the bit; from it on (less the amp's latency, which the output is moved back by) it is not.
TEST_F(RenderMidi, AProgramChangeLoadsItsPresetAtItsTime)
{
    writeMidi("moves.mid", { { 0.75, juce::MidiMessage::programChange(1, 6) } }); // Big Room 4x12
    const auto plain = renderWith({}, "plain.wav");
    const auto moved = renderWith({ "--midi", "moves.mid" }, "moved.wav");
    EXPECT_TRUE(lastErr.empty()) << lastErr;
    ASSERT_EQ(plain.getNumSamples(), moved.getNumSamples());

    const int latency = 4; // the default 4x IIR oversampling
    const int at = static_cast<int>(0.75 * kRate);
    const int first = firstDifference(plain, moved);
    EXPECT_GE(first, at - latency - 1);
    EXPECT_LE(first, at + 48); // within a millisecond of gliding

    // The other cabinet and settings are heard well after the change.
    const auto big = renderWith({ "--preset", "Big Room 4x12" }, "big.wav");
    EXPECT_LT(std::abs(rms(moved, 1.5, 2.0) - rms(big, 1.5, 2.0)), 0.1f * rms(big, 1.5, 2.0));
    EXPECT_GT(std::abs(rms(moved, 1.5, 2.0) - rms(plain, 1.5, 2.0)), 0.1f * rms(plain, 1.5, 2.0));
}

// A controller drives what the map binds it to, from a map file or the map a state keeps;
// both give the same render.
TEST_F(RenderMidi, ControllersFollowTheMapOfAFileOrOfTheState)
{
    file("pedals.txt")
        .replaceWithText("# an expression pedal on the output\nchannel 2\ncc 11 output_level\n");
    writeMidi("swell.mid",
              { { 1.0, juce::MidiMessage::controllerEvent(2, 11, 0) },
                { 1.0, juce::MidiMessage::controllerEvent(1, 11, 127) } }); // another channel
    const auto plain = renderWith({}, "plain.wav");
    const auto swelled = renderWith({ "--midi", "swell.mid", "--midi-map", "pedals.txt" }, "swell.wav");
    EXPECT_TRUE(lastErr.find("1 program changes and controllers on other channels than 2")
                != std::string::npos)
        << lastErr;

    const int first = firstDifference(plain, swelled);
    EXPECT_GE(first, static_cast<int>(1.0 * kRate) - 5);
    EXPECT_LE(first, static_cast<int>(1.0 * kRate) + 48);
    // Output at -24 dB once its glide is over.
    EXPECT_NEAR(20.0 * std::log10(rms(swelled, 1.3, 1.9) / rms(plain, 1.3, 1.9)), -24.0, 0.5);

    const auto saved = render({ "--midi-map", "pedals.txt", "--save-state", "rig.state" });
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const auto fromState = renderWith({ "--midi", "swell.mid", "--state", "rig.state" }, "state.wav");
    EXPECT_EQ(firstDifference(swelled, fromState, 0.0f), -1) << "the same to the bit";

    // Without a map the controller drives nothing, and the renderer says so.
    const auto unmapped = renderWith({ "--midi", "swell.mid" }, "unmapped.wav");
    EXPECT_EQ(firstDifference(plain, unmapped), -1);
    EXPECT_NE(lastErr.find("controller 11 drive no control"), std::string::npos) << lastErr;
}

TEST_F(RenderMidi, WhatAMidiFileOrMapCannotDoIsWarnedOfAndTheRestRendered)
{
    file("map.txt").replaceWithText("cc 7 clean_volume\n"
                                    "cc 7 no_such_control\n"
                                    "cc 0 clean_reverb\n"
                                    "cc 300 clean_reverb\n"
                                    "pedal 8 clean_bass\n"
                                    "channel 17\n"
                                    "cc 12 tuner   # the tuner's switch\n");
    writeMidi("moves.mid",
              { { 0.2, juce::MidiMessage::programChange(1, 40) },
                { 0.3, juce::MidiMessage::controllerEvent(1, 7, 20) },
                { 0.4, juce::MidiMessage::controllerEvent(1, 74, 20) },
                { 0.5, juce::MidiMessage::controllerEvent(1, 75, 20) },
                { 0.6, juce::MidiMessage::noteOn(1, 60, 0.5f) } });
    const auto run = render({ "di.wav", "-o", "out.wav", "--midi", "moves.mid", "--midi-map", "map.txt" });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = run.errLines();
    const std::vector<std::string> expected {
        "map.txt: line 2: \"no_such_control\" is not a control of this amp; the line is ignored",
        "map.txt: line 3: controller 0 cannot drive a control",
        "map.txt: line 4: give \"cc NUMBER CONTROL\", the number from 1 to 119; the line is ignored",
        "map.txt: line 5: \"pedal\" is neither \"channel\" nor \"cc\"; the line is ignored",
        "map.txt: line 6: give \"channel omni\" or a channel from 1 to 16; the line is ignored",
        "moves.mid: controllers 74 and 75 drive no control",
        "moves.mid: program change 40 name no preset (there are 8, from 0) and change nothing",
    };
    ASSERT_EQ(lines.size(), expected.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    EXPECT_TRUE(file("out.wav").existsAsFile());
}

TEST_F(RenderMidi, FilesThatAreNotMidiOrMapsAreRefusedInOneLine)
{
    file("a folder").createDirectory();
    file("notes.txt").replaceWithText("not a MIDI file");
    ASSERT_EQ(::mkfifo(file("pipe").getFullPathName().toRawUTF8(), 0600), 0);
    {
        juce::FileOutputStream huge(file("huge.mid"));
        ASSERT_TRUE(huge.openedOk());
        huge.write(midiFileBytes({}).getData(), midiFileBytes({}).getSize());
        huge.setPosition(static_cast<juce::int64>(MidiFileInput::kMaxBytes) + 1);
        huge.writeByte(0);
    }
    const char binary[] = { 'c', 'c', ' ', '7', ' ', '\0', 'x' };
    file("binary.txt").replaceWithData(binary, sizeof(binary));
    folder.write(
        "zero-tempo-base.mid",
        midiFileBytes({ { 0.0, juce::MidiMessage::programChange(1, 1) } }, { 0, kTicksPerSecond, 0, 0 }));
    writeMidi("ok.mid", {});

    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* fragment;
    } cases[] = {
        { { "--midi", "missing.mid" }, 1, "missing.mid: no such file" },
        { { "--midi", "a folder" }, 1, "a folder: is a folder" },
        { { "--midi", "pipe" }, 1, "pipe: is a named pipe (FIFO), not a file" },
        { { "--midi", "huge.mid" }, 1, "huge.mid: is larger than 4.0 MB" },
        { { "--midi", "notes.txt" }, 1, "notes.txt: is not a standard MIDI file" },
        { { "--midi", "zero-tempo-base.mid" }, 1, "has no time base" },
        { { "--midi", "ok.mid", "--midi-map", "missing.txt" }, 1, "missing.txt: no such file" },
        { { "--midi", "ok.mid", "--midi-map", "pipe" }, 1, "pipe: is a named pipe (FIFO)" },
        { { "--midi", "ok.mid", "--midi-map", "binary.txt" }, 1, "binary.txt: is not a MIDI map" },
        { { "--tuner", "--midi", "ok.mid" }, 2, "excludes --tuner" },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), "di.wav");
        if (arguments[1] != "--tuner")
            arguments.insert(arguments.end(), { "-o", "out.wav" });
        SCOPED_TRACE(arguments[1] + " " + arguments[2]);

        const auto run = render(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const auto lines = run.errLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(c.fragment), std::string::npos) << lines[0];
        EXPECT_FALSE(file("out.wav").exists());
    }
}

//==============================================================================
// Times come from the tempo map, whichever track it is in, or from an SMPTE time base.
TEST(MidiFileInputs, ReadsProgramChangesAndControllersAtTheirTimes)
{
    // 120 beats a minute for the first two quarters (one second), then 60: the event a
    // quarter later is at two seconds. A tempo of zero is passed over.
    juce::MidiMessageSequence tempo, moves;
    const auto at = [](juce::MidiMessage message, double ticks)
    {
        message.setTimeStamp(ticks);
        return message;
    };
    tempo.addEvent(at(juce::MidiMessage::tempoMetaEvent(1000000), 960));
    tempo.addEvent(at(juce::MidiMessage::tempoMetaEvent(0), 1200));
    moves.addEvent(at(juce::MidiMessage::controllerEvent(3, 11, 90), 480));
    moves.addEvent(at(juce::MidiMessage::noteOn(1, 60, 0.5f), 600));
    moves.addEvent(at(juce::MidiMessage::programChange(1, 4), 1440));
    moves.addEvent(at(juce::MidiMessage::pitchWheel(1, 100), 1500));
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(tempo);
    file.addTrack(moves);
    juce::MemoryOutputStream out;
    file.writeTo(out, 1);

    const auto read = MidiFileInput::parse(out.getData(), out.getDataSize());
    ASSERT_TRUE(read.error.empty()) << read.error;
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_DOUBLE_EQ(read.events[0].seconds, 0.5);
    EXPECT_EQ(read.events[0].size, 3);
    EXPECT_EQ(read.events[0].bytes[0], 0xb2);
    EXPECT_EQ(read.events[0].bytes[1], 11);
    EXPECT_EQ(read.events[0].bytes[2], 90);
    EXPECT_DOUBLE_EQ(read.events[1].seconds, 2.0);
    EXPECT_EQ(read.events[1].size, 2);
    EXPECT_EQ(read.events[1].bytes[0], 0xc0);
    EXPECT_EQ(read.events[1].bytes[1], 4);

    // 25 frames a second of 40 ticks: tick 1500 is at 1.5 s.
    const auto smpte
        = midiFileBytes({ { 1.5, juce::MidiMessage::programChange(1, 2) } }, { 0, 1000.0, 25, 40 });
    const auto smpteRead = MidiFileInput::parse(smpte.getData(), smpte.getSize());
    ASSERT_EQ(smpteRead.events.size(), 1u) << smpteRead.error;
    EXPECT_DOUBLE_EQ(smpteRead.events[0].seconds, 1.5);
}

// The readers of MIDI files and maps take whatever the fuzzer kept without trouble.
TEST(MidiFileInputs, TheFuzzCorporaReadWithoutTrouble)
{
    for (const auto& input : vandrel::test::readFuzzCorpus("midifile"))
    {
        SCOPED_TRACE(input.name);
        const auto read = MidiFileInput::parse(input.bytes.getData(), input.bytes.getSize());
        for (const auto& event : read.events)
            EXPECT_TRUE(std::isfinite(event.seconds) && event.seconds >= 0.0);
    }
}
} // namespace
