// The standalone's recorder between the audio device and the processor: device cycles played
// as JUCE's device manager plays them (the processor's player, then the recorder, under the
// manager's callback lock), and the take's files checked against a re-amp of its DI file.

#include "app/DeviceTakeRecorder.h"
#include "app/TakeFolder.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "testbench/GuitarDi.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"
#include "tests/support/WavFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <memory>

namespace
{
using amp_ui::DeviceTakeRecorder;
using vandrel::test::readWav;
using vandrel::test::setParameter;

// Polls the condition every 5 ms and evaluates it once more at the end, so success during the last
// sleep still counts. The condition runs at least twice even when it holds at once, so any side
// effects in it must bear repeating.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep(5);
    return condition();
}
namespace ids = amp_ui::ParameterIDs;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

/** A device that only reports its figures: the recorder reads them when it is started. */
class FakeDevice final : public juce::AudioIODevice
{
public:
    // The input count only affects the active input channels: 0 gives a device that is open but
    // has no input to record.
    explicit FakeDevice(int inputs) : juce::AudioIODevice("fake", "fake"), numInputs(inputs) { }

    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { kRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kBlock }; }
    int getDefaultBufferSize() override { return kBlock; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { }
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override { }
    void stop() override { }
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return kRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return channels(2); }
    juce::BigInteger getActiveInputChannels() const override { return channels(numInputs); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Sets the lowest `count` bits: 1 gives channel 0, 2 gives channels 0 and 1, and 0 leaves the
    // set empty.
    static juce::BigInteger channels(int count)
    {
        juce::BigInteger bits;
        bits.setRange(0, count, true);
        return bits;
    }

    int numInputs;
};

/** A mono-in, stereo-out amp prepared as the standalone's player prepares it. */
std::unique_ptr<CleanAmpProcessor> preparedAmp(const std::function<void(CleanAmpProcessor&)>& set = {})
{
    auto amp = std::make_unique<CleanAmpProcessor>();
    // The settings go in before the layout and prepareToPlay(), so the amp is prepared with them
    // rather than changed afterwards.
    if (set)
        set(*amp);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    amp->setBusesLayout(layout);
    amp->setRateAndBufferSizeDetails(kRate, kBlock);
    amp->prepareToPlay(kRate, kBlock);
    // Impulse responses load in the background; waiting here keeps the renders from depending on
    // when the loading finishes.
    EXPECT_TRUE(amp->getIRLoader().waitUntilIdle(10000));
    return amp;
}

/** The standalone around the recorder: the device, the holder's mute, its player. */
class Rig
{
public:
    // The recorder gets the lock, the mute flag and a function that looks up the current
    // processor, not the processor itself, so a test can swap `playing` while a take runs.
    explicit Rig(amp_ui::TakeRecorder::Options options = {}, int deviceInputs = 1,
                 const std::function<void(CleanAmpProcessor&)>& set = {})
        : amp(preparedAmp(set)),
          playing(amp.get()),
          recorder(
              lock, [this] { return playing; }, &muted, std::move(options)),
          device(deviceInputs)
    {
        // Stands in for the device manager's announcement that a device opened; a rig therefore
        // starts with a device unless the test stops it.
        recorder.audioDeviceAboutToStart(&device);
    }

    /** One device cycle: the player runs the amp on the input (silence while muted), then
        the recorder sees the device's input; both under the callback lock, as JUCE does. */
    void cycle(const float* input, int numSamples, int numInputs = 1, bool playerRuns = true)
    {
        const juce::ScopedLock scoped(lock);
        juce::AudioBuffer<float> buffer(2, numSamples);
        buffer.clear();
        // Muting only leaves the amp's buffer silent. The recorder below still gets the raw input,
        // which is why a muted take has a DI file with signal in it.
        if (!muted.load())
            buffer.copyFrom(0, 0, input, numSamples);
        // Skipping the player while the recorder still gets its callback imitates an amp that
        // stopped playing on a device that keeps running.
        if (playerRuns)
            EXPECT_REALTIME_SAFE(playing->processBlock(buffer, midi));

        // Both channels point at the same samples; numInputs tells the recorder how many of them
        // the device has.
        const float* inputs[2] = { input, input };
        juce::AudioBuffer<float> own(2, numSamples);
        // Filled with 0.5 so that an output the recorder left untouched would fail the silence
        // check below.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(own.getWritePointer(c), 0.5f, numSamples);
        EXPECT_REALTIME_SAFE(recorder.audioDeviceIOCallbackWithContext(
            inputs, numInputs, own.getArrayOfWritePointers(), 2, numSamples, {}));
        EXPECT_EQ(own.getMagnitude(0, numSamples), 0.0f) << "the recorder adds silence to the output";
    }

    void play(const std::vector<float>& signal)
    {
        // The last cycle takes what is left: 600 samples play as 256, 256 and 88.
        for (size_t start = 0; start < signal.size(); start += kBlock)
            cycle(signal.data() + start, static_cast<int>(std::min<size_t>(kBlock, signal.size() - start)));
    }

    DeviceTakeRecorder::Status status() const { return recorder.getStatus(); }

    std::unique_ptr<CleanAmpProcessor> amp;
    // Not owning: it starts at the rig's own amp, and a test may point it at another one, which
    // must then outlive the rig.
    amp_ui::AmpPluginProcessorBase* playing;
    juce::CriticalSection lock;
    std::atomic<bool> muted { false };
    // Declared after the amp, the lock and the mute flag that it refers to, so it is built after
    // them and destroyed before them.
    DeviceTakeRecorder recorder;
    FakeDevice device;
    juce::MidiBuffer midi;
};

/** What vandrel-render does with a take: the DI file through a fresh amp set from the
    state file, block by block, with the amp's latency taken off the front. */
juce::AudioBuffer<float> reamp(const juce::File& stateFile, const vandrel::test::WavContents& di)
{
    juce::MemoryBlock state;
    EXPECT_TRUE(stateFile.loadFileAsData(state));
    // A fresh amp carries no tails or filter states from earlier playing, so the state file alone
    // must account for the sound.
    auto amp
        = preparedAmp([&](CleanAmpProcessor& p)
                      { EXPECT_TRUE(p.restoreState(state.getData(), static_cast<int>(state.getSize()))); });
    const int latency = amp->getLatencySamples();
    // The input is padded with silence as long as the latency so that the end of the DI file comes
    // out too. With 1000 frames and a latency of 100, 1100 samples are processed and samples 100
    // to 1099 are kept.
    const int length = di.numFrames() + latency;

    juce::AudioBuffer<float> buffer(2, length);
    buffer.clear();
    buffer.copyFrom(0, 0, di.audio, 0, 0, di.numFrames());
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += kBlock)
    {
        // A view into the long buffer, so the amp works in place and no block has to be copied
        // back; the last one may be shorter than kBlock.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, start,
                                      std::min(kBlock, length - start));
        amp->processBlock(view, midi);
    }

    juce::AudioBuffer<float> result(2, di.numFrames());
    for (int c = 0; c < 2; ++c)
        result.copyFrom(c, 0, buffer, c, latency, di.numFrames());
    return result;
}

/** The difference's energy against the signal's, in dB, over the shorter length. */
double residualDb(const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other)
{
    double difference = 0.0, signal = 0.0;
    const int length = std::min(reference.getNumSamples(), other.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            // The arithmetic is in double, so that the sums over a long take do not hide a very
            // small difference.
            const double r = reference.getSample(c, i);
            difference += (r - other.getSample(c, i)) * (r - other.getSample(c, i));
            signal += r * r;
        }
    // The tiny offset keeps the logarithm finite when both buffers are equal, which then reads
    // -3000 dB. An error of a thousandth of the signal's amplitude reads -60 dB. The reference
    // must not be silent, as its energy is the divisor.
    return 10.0 * std::log10(difference / signal + 1e-300);
}

// Gives each test its own folder and deletes it with its contents afterwards. takeStem() works
// only while the folder holds exactly one take, so tests that record several must empty it in
// between.
class DeviceTakeRecorderThreads : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** The only take in the folder. */
    juce::String takeStem() const
    {
        // The stem is the DI file's name without its last 7 characters, " DI.wav". With no take or
        // more than one the result is empty, which makes the file checks built on it fail.
        const auto files = folder.findChildFiles(juce::File::findFiles, false, "* DI.wav");
        return files.size() == 1 ? files[0].getFileName().dropLastCharacters(7) : juce::String();
    }

    // createTempFile() only picks an unused name; SetUp() makes the directory.
    juce::File folder { juce::File::createTempFile("vandrel-device-takes") };
};

TEST_F(DeviceTakeRecorderThreads, TheAmpFileIsTheDiFileReampedFromTheStateFile)
{
    // A sound far from the defaults, with the long linear-phase latency, tremolo and reverb,
    // played for a while before the take so that the amp is full of it.
    Rig rig({}, 1,
            [](CleanAmpProcessor& p)
            {
                setParameter(p.apvts, ids::cleanVolume, 7.0f);
                setParameter(p.apvts, ids::cleanReverb, 6.0f);
                setParameter(p.apvts, ids::cleanTremIntensity, 5.0f);
                setParameter(p.apvts, ids::osFactor, 2.0f); // 8x
                setParameter(p.apvts, ids::osMode, 1.0f); // linear phase
            });
    // Without a real latency the alignment checks below would pass even if the recorder ignored
    // it.
    ASSERT_GT(rig.amp->getLatencySamples(), 30);
    rig.play(vandrel::test::guitarDi(1.0, -12.0));

    rig.recorder.start(folder);
    ASSERT_EQ(rig.status().state, DeviceTakeRecorder::State::recording) << rig.status().message;
    const auto played = vandrel::test::guitarDi(3.0, -18.0);
    rig.play(played);
    rig.recorder.stop();

    const auto stem = takeStem();
    ASSERT_TRUE(stem.isNotEmpty());
    EXPECT_EQ(rig.status().state, DeviceTakeRecorder::State::idle);
    EXPECT_EQ(rig.status().message, "Saved take " + stem + " (0:03).");

    const auto di = readWav(amp_ui::TakeFolder::diFile(folder, stem));
    const auto amp = readWav(amp_ui::TakeFolder::ampFile(folder, stem));
    ASSERT_TRUE(di.has_value() && amp.has_value());
    ASSERT_EQ(di->numFrames(), static_cast<int>(played.size()));
    ASSERT_EQ(di->numChannels, 1);
    int different = 0;
    // Compared for exact equality, not within a tolerance: the samples must pass through the file
    // unchanged.
    for (int i = 0; i < di->numFrames(); ++i)
        different += di->audio.getSample(0, i) != played[static_cast<size_t>(i)];
    EXPECT_EQ(different, 0) << "the DI file is the device's input";
    // The amp's output lags its input by the latency, so the output for the last samples played
    // has not come out when the take stops, and the amp file ends that much earlier.
    EXPECT_EQ(amp->numFrames(), di->numFrames() - rig.amp->getLatencySamples());

    const auto stateFile = amp_ui::TakeFolder::stateFile(folder, stem);
    ASSERT_TRUE(stateFile.existsAsFile()) << "no controls moved, so no note in its name";
    // The re-amp is as long as the DI file, and residualDb() stops at the shorter amp file, so the
    // missing end does not count as a difference.
    const auto residual = residualDb(amp->audio, reamp(stateFile, *di));
    std::cout << "amp file against its re-amp: " << residual << " dB\n";
    // -120 dB in energy is an error of about a millionth of the signal's amplitude, which leaves
    // room for rounding but not for a misaligned sample or a different setting.
    EXPECT_LT(residual, -120.0);
}

TEST_F(DeviceTakeRecorderThreads, TheStateFilesNameSaysWhatKeepsTheAmpFileFromTheReamp)
{
    // duringTake runs halfway through a take, and suffix is what the state file's name must then
    // carry between the stem and the extension.
    struct Case
    {
        const char* what;
        std::function<void(Rig&)> duringTake;
        juce::String suffix;
    };
    const Case cases[] = {
        { "nothing", [](Rig&) {}, "" },
        { "a control moved", [](Rig& rig) { setParameter(rig.amp->apvts, ids::cleanTreble, 8.0f); },
          " (controls moved)" },
        { "the input muted", [](Rig& rig) { rig.muted = true; }, " (input muted)" },
        { "both",
          [](Rig& rig)
          {
              rig.muted = true;
              setParameter(rig.amp->apvts, ids::outputLevel, -6.0f);
          },
          " (controls moved, input muted)" },
    };

    const auto signal = vandrel::test::guitarDi(0.2, -18.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.recorder.start(folder);
        // The same signal plays before and after the event, so the second half of the DI file can
        // be checked against the same samples.
        rig.play(signal);
        c.duringTake(rig);
        rig.play(signal);
        rig.recorder.stop();

        const auto stem = takeStem();
        const auto stateFile = folder.getChildFile(stem + c.suffix + ".vcpreset");
        EXPECT_TRUE(stateFile.existsAsFile()) << stateFile.getFileName();

        // It holds the sound as the take started, whatever moved later.
        juce::MemoryBlock state;
        stateFile.loadFileAsData(state);
        CleanAmpProcessor restored;
        ASSERT_TRUE(restored.restoreState(state.getData(), static_cast<int>(state.getSize())));
        // The last case moves this control to -6 during its take, so a state captured at the end
        // of that take would fail here.
        EXPECT_FLOAT_EQ(restored.apvts.getRawParameterValue(ids::outputLevel)->load(), 0.0f);

        // The DI file is the device's input, muted or not.
        const auto di = readWav(amp_ui::TakeFolder::diFile(folder, stem));
        ASSERT_TRUE(di.has_value());
        // This sample lies 1000 samples into the second pass, after the mute in the cases that
        // have one, so it shows that the recorder takes the input ahead of the mute.
        EXPECT_EQ(di->audio.getSample(0, static_cast<int>(signal.size()) + 1000), signal[1000]);

        // takeStem() needs a single take in the folder, so each case starts with an empty one.
        folder.deleteRecursively();
        folder.createDirectory();
    }
}

TEST_F(DeviceTakeRecorderThreads, EndsTheTakeWithAMessageAndKeepsWhatItRecorded)
{
    const auto failingDisk = []
    {
        amp_ui::TakeRecorder::Options options;
        options.calls = amp_ui::TakeWavFile::Calls::system();
        auto system = options.calls.write;
        // Shared, because copies of the std::function must go on counting together; the count
        // covers both files of the take.
        auto headers = std::make_shared<int>(0);
        options.calls.write = [system, headers](int fd, const void* data, size_t bytes) -> ssize_t
        {
            // The first two writes pass through and the third and later ones fail, so both files
            // exist with a header but no audio.
            if (++*headers <= 2) // the two headers at the start
                return system(fd, data, bytes);
            // Fails as the system's write() does, with the cause in errno and -1 returned; the
            // expected message depends on this cause.
            errno = ENOSPC;
            return -1;
        };
        return options;
    };
    // Created outside the loop so that it outlives every rig, which the tap check after the loop
    // depends on.
    auto otherAmp = preparedAmp();

    // `happen` brings about the end of the take, and `reason` is the wording expected in the
    // status message.
    struct Case
    {
        const char* what;
        amp_ui::TakeRecorder::Options options;
        std::function<void(Rig&, const std::vector<float>&)> happen;
        juce::String reason;
    };
    std::vector<Case> cases;
    cases.push_back({ "the device stops",
                      {},
                      [](Rig& rig, const auto&) { rig.recorder.audioDeviceStopped(); },
                      "the audio device stopped" });
    cases.push_back({ "the player stops",
                      {},
                      [](Rig& rig, const auto& signal) { rig.cycle(signal.data(), kBlock, 1, false); },
                      "the amp stopped playing" });
    // Only the pointer changes here; it is the cycles played afterwards that let the recorder
    // notice the other amp.
    cases.push_back({ "the amp is replaced",
                      {},
                      [&otherAmp](Rig& rig, const auto&) { rig.playing = otherAmp.get(); },
                      "the amp was reset" });
    cases.push_back({ "the device's inputs change",
                      {},
                      [](Rig& rig, const auto& signal) { rig.cycle(signal.data(), kBlock, 2); },
                      "the audio device's inputs changed" });
    cases.push_back({ "the disk is full", failingDisk(),
                      [](Rig& rig, const auto&)
                      {
                          waitUntil(
                              [&]
                              {
                                  // The wait calls update() itself, since nothing else in the test
                                  // does so while it waits. The result of the wait is not checked
                                  // here; the idle state is asserted after the case has run.
                                  rig.recorder.update();
                                  return rig.status().state == DeviceTakeRecorder::State::idle;
                              },
                              10000);
                      },
                      "the disk is full" });

    const auto signal = vandrel::test::guitarDi(0.5, -18.0);
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The options are moved out of the case, so each case can be run only once.
        Rig rig(std::move(c.options));
        rig.recorder.start(folder);
        ASSERT_EQ(rig.status().state, DeviceTakeRecorder::State::recording);
        rig.play(signal);
        c.happen(rig, signal);
        rig.play(signal); // the take is over: nothing more reaches it
        // One more update() after the cycles, so that an end noticed during them is finished
        // before the status is read.
        rig.recorder.update();

        const auto status = rig.status();
        EXPECT_EQ(status.state, DeviceTakeRecorder::State::idle);
        const auto stem = takeStem();
        EXPECT_EQ(status.message, "Recording stopped: " + c.reason + ". Take " + stem + " (0:00) is kept.");
        EXPECT_TRUE(status.messageIsProblem);

        const auto di = readWav(amp_ui::TakeFolder::diFile(folder, stem));
        ASSERT_TRUE(di.has_value());
        // On the full disk only the headers were written, so the file is readable but has 0
        // frames. In the other cases all of the first pass is kept and nothing of the second.
        const int expectedFrames = c.reason == "the disk is full" ? 0 : static_cast<int>(signal.size());
        EXPECT_EQ(di->numFrames(), expectedFrames);
        EXPECT_TRUE(readWav(amp_ui::TakeFolder::ampFile(folder, stem)).has_value());
        // True only in the case that swapped the amp.
        if (rig.playing == otherAmp.get())
        {
            EXPECT_NE(otherAmp->getOutputTap(), nullptr) << "the recorder follows the amp that plays now";
        }

        folder.deleteRecursively();
        folder.createDirectory();
    }
    // The last rig is gone by now, so a tap still set would point into a destroyed recorder.
    EXPECT_EQ(otherAmp->getOutputTap(), nullptr) << "and lets go of it when it goes";
}

TEST_F(DeviceTakeRecorderThreads, RefusesWithoutAnInputAndWaitsForADeviceWhenAsked)
{
    {
        // The device is open but has no active inputs, which must give a different message from
        // having no device at all.
        Rig rig({}, 0);
        rig.recorder.start(folder);
        EXPECT_EQ(rig.status().state, DeviceTakeRecorder::State::idle);
        EXPECT_EQ(rig.status().message,
                  "Cannot record: no audio input is open (Options, Audio/MIDI Settings...).");
    }
    {
        Rig rig;
        // Undoes the announcement made in the rig's constructor, so the recorder has no device.
        rig.recorder.audioDeviceStopped();
        rig.recorder.start(folder);
        EXPECT_EQ(rig.status().message, "Cannot record: no audio device is open.");

        // As from the command line: the device opens a moment later.
        rig.recorder.start(folder, 10000);
        EXPECT_EQ(rig.status().state, DeviceTakeRecorder::State::waiting);
        // An update without a device must neither start the take nor give up, as the 10 seconds
        // allowed have not passed.
        rig.recorder.update();
        EXPECT_EQ(rig.status().state, DeviceTakeRecorder::State::waiting);
        // The device's arrival alone is not expected to start the take; the state is checked after
        // the update() that follows.
        rig.recorder.audioDeviceAboutToStart(&rig.device);
        rig.recorder.update();
        EXPECT_EQ(rig.status().state, DeviceTakeRecorder::State::recording);
        rig.play(vandrel::test::guitarDi(0.1, -18.0));
        // While recording, toggle() ends the take and saves it, as stop() does in the tests above.
        rig.recorder.toggle(folder);
        EXPECT_EQ(rig.status().state, DeviceTakeRecorder::State::idle);
        EXPECT_TRUE(rig.status().message.startsWith("Saved take ")) << rig.status().message;
    }
}
} // namespace
