// The take recorder's queue and writer: what reaches the files, in what order and with what
// timing, when the disk keeps up, stalls, fills up or cannot be written at all.

#include "app/TakeFolder.h"
#include "app/TakeRecorder.h"
#include "tests/support/RealtimeChecks.h"
#include "tests/support/WavFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
using amp_ui::TakeRecorder;
using vandrel::test::readWav;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// juce::Time counts months from 0, so the 0 is January.
const juce::Time kStart(2027, 0, 3, 14, 5, 9); // 2027-01-03 14:05:09
const juce::String kStem = "2027-01-03 14-05-09";

/** A sample no two frames or channels share, and never zero, so that a frame out of place
    or one turned to silence shows. */
float sampleAt(int channel, juce::int64 frame)
{
    // Channel 0 runs from 1 + 1/65536 up to 2, channel 1 from 2 + 1/65536 up to 3, and so on, so
    // channels never overlap. These values are exact in a float, which lets the tests compare with
    // ==. The pattern repeats after 65536 frames, more than the longest take pushed here.
    return static_cast<float>(channel + 1) + static_cast<float>(frame % 65536 + 1) / 65536.0f;
}

juce::MemoryBlock someState()
{
    // sizeof counts the closing zero too; the tests only need the same bytes back from the state
    // file.
    const char text[] = "a saved state, as the processor writes it";
    return { text, sizeof(text) };
}

/** Plays the audio thread: pushes frames in blocks, each under the real-time guard. */
class AudioSide
{
public:
    // The channels are the inputs followed by the outputs, in one list, as push hands them to the
    // recorder. pointers refers into block, so block must keep its size, and a copy of an
    // AudioSide would still point at the first one's samples.
    explicit AudioSide(const TakeRecorder::Format& format)
        : width(format.inputChannels + format.outputChannels),
          block(static_cast<size_t>(width), std::vector<float>(kBlock)),
          pointers(static_cast<size_t>(width))
    {
        for (int c = 0; c < width; ++c)
            pointers[static_cast<size_t>(c)] = block[static_cast<size_t>(c)].data();
    }

    /** Pushes the next frames from a thread of their own, as an audio callback would. */
    void push(TakeRecorder& recorder, juce::int64 frames)
    {
        // The thread is joined before push returns, so next and block need no lock, and every
        // frame has been offered to the recorder by then. Nothing paces the blocks: they come as
        // fast as the loop runs, not at the sample rate.
        std::thread audio(
            [&]
            {
                for (juce::int64 done = 0; done < frames;)
                {
                    // The last block takes what is left: 12100 frames make 47 blocks of 256 and
                    // one of 68.
                    const int n = static_cast<int>(std::min<juce::int64>(kBlock, frames - done));
                    for (int c = 0; c < width; ++c)
                        for (int i = 0; i < n; ++i)
                            block[static_cast<size_t>(c)][static_cast<size_t>(i)] = sampleAt(c, next + i);
                    EXPECT_REALTIME_SAFE(recorder.push(pointers.data(), n));
                    // next moves on whether or not the recorder took the block. A dropped frame
                    // therefore still uses up its number, and the frames after it keep the values
                    // that belong to their place in the take.
                    next += n;
                    done += n;
                }
            });
        audio.join();
    }

    // Counts the frames offered, including those the recorder dropped.
    juce::int64 pushed() const { return next; }

private:
    // Must stay declared before block and pointers, whose sizes are computed from it during
    // construction.
    int width;
    std::vector<std::vector<float>> block;
    std::vector<const float*> pointers;
    juce::int64 next = 0;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        // One last look after the deadline, so that a condition that came true during the final
        // sleep still counts.
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class TakeRecorderThreads : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File di() const { return amp_ui::TakeFolder::diFile(folder, kStem); }
    juce::File amp() const { return amp_ui::TakeFolder::ampFile(folder, kStem); }

    // createTempFile only picks an unused name; SetUp makes the directory. Each test gets a new
    // fixture, and so a folder of its own.
    juce::File folder { juce::File::createTempFile("vandrel-takes") };
};

TEST_F(TakeRecorderThreads, BothFilesHoldTheTakeAndLineUpAfterTheLatency)
{
    struct Case
    {
        int inputs, outputs, latency;
    };
    // Four inputs take the extensible WAV format.
    for (const auto c : { Case { 1, 2, 0 }, Case { 1, 2, 6 }, Case { 2, 2, 64 }, Case { 4, 1, 3 } })
    {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out, latency " << c.latency);
        // The latency is in frames, and c.outputs counts the channels of the amp file.
        const TakeRecorder::Format format { kRate, c.inputs, c.outputs, c.latency };
        TakeRecorder recorder;
        ASSERT_EQ(recorder.start(folder, kStart, format, someState()), "");

        AudioSide audio(format);
        audio.push(recorder, 12000 + 100); // ends in a short block
        const auto summary = recorder.stop();
        EXPECT_EQ(summary.failure, "");
        // The summary counts every frame pushed; the amp file, which is shorter by the latency,
        // does not lower it.
        EXPECT_EQ(summary.frames, audio.pushed());
        EXPECT_EQ(summary.stem, kStem);

        const auto diFile = readWav(di());
        const auto ampFile = readWav(amp());
        ASSERT_TRUE(diFile.has_value() && ampFile.has_value());
        EXPECT_EQ(diFile->numChannels, c.inputs);
        EXPECT_EQ(ampFile->numChannels, c.outputs);
        for (const auto* file : { &*diFile, &*ampFile })
        {
            EXPECT_EQ(file->sampleRate, kRate);
            EXPECT_TRUE(file->isFloat);
            EXPECT_EQ(file->bitsPerSample, 32u);
        }

        ASSERT_EQ(diFile->numFrames(), audio.pushed());
        // The amp file leaves out its first latency frames, so that equal positions in both files
        // belong together. With a latency of 64 it holds 12036 of the 12100 frames, and its frame
        // 0 is pushed frame 64.
        ASSERT_EQ(ampFile->numFrames(), audio.pushed() - c.latency);
        int wrong = 0;
        for (int ch = 0; ch < c.inputs; ++ch)
            for (int i = 0; i < diFile->numFrames(); ++i)
                wrong += diFile->audio.getSample(ch, i) != sampleAt(ch, i);
        // The outputs follow the inputs in the pushed channels: with four inputs, the amp file's
        // channel 0 is pushed channel 4.
        for (int ch = 0; ch < c.outputs; ++ch)
            for (int i = 0; i < ampFile->numFrames(); ++i)
                wrong += ampFile->audio.getSample(ch, i) != sampleAt(c.inputs + ch, i + c.latency);
        EXPECT_EQ(wrong, 0);

        juce::MemoryBlock state;
        ASSERT_TRUE(summary.stateFile.loadFileAsData(state));
        EXPECT_EQ(state, someState());
        EXPECT_EQ(summary.stateFile.getFileName(), kStem + ".vcpreset");

        // The DI file, the amp file and the state, with no temporary file left behind.
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);
        // Each case starts at the same kStart. With the old files still there, the next take would
        // get a stem ending in 2, and di() and amp() would read the earlier case's files.
        folder.deleteRecursively();
        folder.createDirectory();
    }
}

TEST_F(TakeRecorderThreads, ASecondTakeInTheSameSecondGetsItsOwnFilesAndNotesNameTheState)
{
    const TakeRecorder::Format format;
    TakeRecorder recorder;
    ASSERT_EQ(recorder.start(folder, kStart, format, someState()), "");
    recorder.stop();

    // The same recorder can start again after stop. The time is the same too, so the first take's
    // files force the number into the new stem.
    ASSERT_EQ(recorder.start(folder, kStart, format, someState()), "");
    EXPECT_EQ(recorder.getStem(), kStem + " 2");
    // The notes go into the state file's name in brackets, joined by commas; the stem itself stays
    // as it was.
    const auto summary = recorder.stop({ "controls moved", "input muted" });
    EXPECT_EQ(summary.stateFile.getFileName(), kStem + " 2 (controls moved, input muted).vcpreset");
    EXPECT_TRUE(summary.stateFile.existsAsFile());
    EXPECT_TRUE(amp_ui::TakeFolder::stateFile(folder, kStem).existsAsFile())
        << "the first take keeps its own";
}

/** Disk calls that hang while stalled, as a disk that has stopped answering does. */
struct StallingDisk
{
    // Guards stalled and stalledCalls. Both the hanging writes and the waiting test sleep on
    // changed, so each change has to wake all of them.
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    int stalledCalls = 0;

    TakeRecorder::Options options()
    {
        TakeRecorder::Options result;
        result.queueSeconds = 0.05; // 2400 frames
        auto system = amp_ui::TakeWavFile::Calls::system();
        result.calls = system;
        // The function keeps a pointer to this object, which must therefore stay in place and
        // outlive the recorder that uses it.
        result.calls.write = [this, system](int fd, const void* data, size_t bytes)
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stalled)
                ++stalledCalls;
            changed.notify_all();
            // The wait gives up the mutex while the write hangs, so set and waitUntilHanging can
            // still take it. A write that arrives when nothing is stalled passes straight through
            // to the system call.
            changed.wait(lock, [this] { return !stalled; });
            return system.write(fd, data, bytes);
        };
        return result;
    }

    void set(bool on)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stalled = on;
        changed.notify_all();
    }

    bool waitUntilHanging()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return stalledCalls > 0; });
    }
};

TEST_F(TakeRecorderThreads, AStalledDiskNeverHoldsUpTheAudioThreadAndTheLostAudioIsACountedSilentGap)
{
    // Declared before the recorder, so that it is destroyed after it.
    StallingDisk disk;
    TakeRecorder recorder(disk.options());
    const TakeRecorder::Format format { kRate, 1, 2, 0 };
    ASSERT_EQ(recorder.start(folder, kStart, format, someState()), "");
    AudioSide audio(format);

    // Stalled only once start has returned, so that writes made during start go through.
    disk.set(true);
    audio.push(recorder, 1024); // reaches the writer, which hangs in its first write
    // Without this wait the writer might still be emptying the queue during the next push, and the
    // number of dropped frames would depend on its speed.
    ASSERT_TRUE(disk.waitUntilHanging());

    // A second of audio while the disk hangs: the queue takes what it can, the rest is dropped.
    audio.push(recorder, 48128);
    const auto dropped = recorder.getDroppedFrames();
    // A queue of about 2400 frames should lose some 45700 of the 48128. The lower bound leaves
    // room for a queue somewhat larger than asked for; the upper one says that part of the push
    // was still accepted.
    EXPECT_GT(dropped, 40000u);
    EXPECT_LT(dropped, 48128u);
    // Nothing empties the queue during the push, so the lost blocks follow one another and make a
    // single gap.
    EXPECT_EQ(recorder.getGapCount(), 1u);

    // Once the writer has caught up, the queue takes blocks again.
    disk.set(false);
    const auto queued = audio.pushed() - static_cast<juce::int64>(dropped);
    // The 58 bytes are the header, followed by 4 bytes for each mono float frame. Once the file is
    // this long, the queue has room again for the last 1024 frames, which must not add a second
    // gap.
    ASSERT_TRUE(waitFor([&] { return di().getSize() >= 58 + queued * 4; }));
    audio.push(recorder, 1024);
    const auto summary = recorder.stop();
    EXPECT_EQ(summary.gaps, 1u);
    EXPECT_EQ(summary.droppedFrames, dropped);
    EXPECT_EQ(summary.stateFile.getFileName(), kStem + " (gaps).vcpreset");

    // The files keep the take's timing: every frame in its place, the dropped ones silent.
    const auto diFile = readWav(di());
    const auto ampFile = readWav(amp());
    ASSERT_TRUE(diFile.has_value() && ampFile.has_value());
    ASSERT_EQ(diFile->numFrames(), audio.pushed());
    ASSERT_EQ(ampFile->numFrames(), audio.pushed());
    juce::int64 silent = 0;
    int runs = 0, misplaced = 0;
    bool inGap = false;
    for (int i = 0; i < diFile->numFrames(); ++i)
    {
        // sampleAt never returns zero, so a zero in the DI file can only stand for a dropped
        // frame.
        const bool isSilent = diFile->audio.getSample(0, i) == 0.0f;
        silent += isSilent;
        // Counts the steps from sound into silence, so silence in two separate places would give
        // 2.
        runs += isSilent && !inGap;
        inGap = isSilent;
        if (isSilent)
            misplaced += ampFile->audio.getSample(0, i) != 0.0f || ampFile->audio.getSample(1, i) != 0.0f;
        else
            misplaced += diFile->audio.getSample(0, i) != sampleAt(0, i)
                || ampFile->audio.getSample(1, i) != sampleAt(2, i);
    }
    EXPECT_EQ(static_cast<std::uint64_t>(silent), dropped);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(misplaced, 0);
}

TEST_F(TakeRecorderThreads, TheFilesReadAsTheTakeSoFarWhileItRecords)
{
    TakeRecorder::Options options;
    // The headers are brought up to date every 50 ms, so a reader sees the new length soon after
    // the audio is written, without a stop.
    options.headerRefreshSeconds = 0.05;
    TakeRecorder recorder(options);
    const TakeRecorder::Format format { kRate, 1, 2, 4 };
    ASSERT_EQ(recorder.start(folder, kStart, format, someState()), "");

    AudioSide audio(format);
    audio.push(recorder, 24000);

    // No stop: what a crash or a power cut would leave, once the headers have caught up.
    ASSERT_TRUE(
        waitFor([&] { return readWav(di()).value_or(vandrel::test::WavContents {}).numFrames() == 24000; }))
        << readWav(di()).value_or(vandrel::test::WavContents {}).numFrames();
    const auto diFile = readWav(di());
    int wrong = 0;
    for (int i = 0; i < diFile->numFrames(); ++i)
        wrong += diFile->audio.getSample(0, i) != sampleAt(0, i);
    EXPECT_EQ(wrong, 0);
    // The DI file having its length says nothing about the amp file, so that one is waited for as
    // well. The latency makes it 4 frames shorter, 23996.
    ASSERT_TRUE(waitFor(
        [&] { return readWav(amp()).value_or(vandrel::test::WavContents {}).numFrames() == 24000 - 4; }));

    recorder.stop();
}

TEST_F(TakeRecorderThreads, AFullDiskEndsTheTakesFilesValidAtTheirLastWholeFrame)
{
    // Each file takes this many bytes, the last write only in part, then the disk is full.
    constexpr juce::int64 kBytesPerFile = 20003;
    std::mutex mutex;
    // Bytes accepted so far, by file descriptor, so that each file has its own limit. A descriptor
    // seen for the first time starts at 0.
    std::map<int, juce::int64> written;

    TakeRecorder::Options options;
    auto system = amp_ui::TakeWavFile::Calls::system();
    options.calls = system;
    options.calls.write = [&, system](int fd, const void* data, size_t bytes) -> ssize_t
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto room = kBytesPerFile - written[fd];
        // Behaves as a filling disk does: the write that no longer fits returns a short count, and
        // only the next one fails with ENOSPC.
        if (room <= 0)
        {
            errno = ENOSPC;
            return -1;
        }
        const auto result = system.write(fd, data, std::min<size_t>(bytes, static_cast<size_t>(room)));
        if (result > 0)
            written[fd] += result;
        return result;
    };

    // 0.1 s is 4800 frames, enough for the 4096 pushed next. Those need 32768 bytes in the amp
    // file but only 16384 in the DI file, so the amp file alone can reach the limit.
    options.queueSeconds = 0.1;
    TakeRecorder recorder(options);
    const TakeRecorder::Format format { kRate, 1, 2, 3 };
    ASSERT_EQ(recorder.start(folder, kStart, format, someState()), "");
    AudioSide audio(format);
    audio.push(recorder, 4096); // the queue holds it all

    ASSERT_TRUE(waitFor([&] { return recorder.getFailure().isNotEmpty(); }));
    EXPECT_EQ(recorder.getFailure(), "the disk is full");
    // Ten times what the queue holds, so with the writer stopped some of it must be dropped.
    audio.push(recorder, 48000); // until the take is stopped, into a queue nobody empties
    const auto droppedInQueue = recorder.getDroppedFrames();
    const auto summary = recorder.stop();
    EXPECT_EQ(summary.failure, "the disk is full");
    // What the queue dropped once the writer had stopped is not in the files: no gap there.
    EXPECT_GT(droppedInQueue, 0u);
    // The gap count and the file name describe the files, so drops that came after their end
    // appear in neither.
    EXPECT_EQ(summary.gaps, 0u);
    EXPECT_EQ(summary.stateFile.getFileName(), kStem + ".vcpreset");

    // The amp file, twice as wide, filled up first; the DI file ended with it.
    for (const auto& [file, frameBytes, skipped, expectedFrames] :
         { std::tuple { amp(), 8, 3, (kBytesPerFile - 58) / 8 },
           std::tuple { di(), 4, 0, juce::int64 { -1 } } })
    {
        SCOPED_TRACE(file.getFileName());
        const auto contents = readWav(file);
        ASSERT_TRUE(contents.has_value());
        // A negative count means that the length is not fixed: the DI file ends wherever the
        // writer had got to when the amp file failed.
        if (expectedFrames >= 0)
        {
            EXPECT_EQ(contents->numFrames(), expectedFrames);
        }
        EXPECT_GT(contents->numFrames(), 0);
        // The amp file ends at 58 + 2493 * 8 = 20002 bytes, so the odd byte that the disk still
        // took has to be cut off again.
        EXPECT_EQ(file.getSize(), 58 + contents->numFrames() * frameBytes)
            << "no part of a frame after the last";
        // Only the amp file skips frames here, so skipped also tells the two apart: its channels
        // start at pushed channel 1, after the single input.
        int wrong = 0;
        for (int c = 0; c < contents->numChannels; ++c)
            for (int i = 0; i < contents->numFrames(); ++i)
                wrong += contents->audio.getSample(c, i) != sampleAt(c + (skipped > 0 ? 1 : 0), i + skipped);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TakeRecorderThreads, RefusesToStartWhereItCannotRecordAMinute)
{
    const auto aFile = folder.getChildFile("a file");
    ASSERT_TRUE(aFile.replaceWithText("not a folder"));
    const auto locked = folder.getChildFile("locked");
    ASSERT_TRUE(locked.createDirectory());
    ASSERT_TRUE(locked.setReadOnly(true));

    struct Case
    {
        const char* what;
        juce::File takes;
        juce::int64 freeBytes; // as the disk reports it
        juce::String expected;
    };
    const TakeRecorder::Format format { kRate, 1, 2, 0 };
    const auto minute = TakeRecorder::bytesPerMinute(format);
    // 48000 frames a second for 60 seconds, in 3 channels of 4 bytes: 34560000 bytes.
    EXPECT_EQ(minute, 48000 * 60 * 3 * 4);

    // The other cases report ten minutes of free space, so that only the folder can be the reason
    // to refuse. The space case is one byte short of the minute. Messages are compared by their
    // beginning, because the first one goes on with a reason not fixed here.
    std::vector<Case> cases {
        { "a folder under a file", aFile.getChildFile("takes"), minute * 10,
          "Cannot record into " + aFile.getChildFile("takes").getFullPathName() + ": " },
        { "a file", aFile, minute * 10, "Cannot record into " + aFile.getFullPathName() + ": it is a file" },
        { "less than a minute free", folder.getChildFile("takes"), minute - 1,
          "Cannot record: " + juce::File::descriptionOfSizeInBytes(minute - 1) + " free in "
              + folder.getChildFile("takes").getFullPathName() + ", less than a minute of audio." },
    };
    if (::geteuid() != 0) // permissions bind everyone but root
        cases.push_back({ "a folder without write permission", locked, minute * 10,
                          "Cannot record into " + locked.getFullPathName() + ": permission denied." });

    for (const auto& c : cases)
    {
        TakeRecorder::Options options;
        // Replaces the disk's own answer. It refers to c, which lives as long as the recorder made
        // in the same turn of the loop.
        options.freeBytes = [&c](const juce::File&) { return c.freeBytes; };
        TakeRecorder recorder(options);
        const auto problem = recorder.start(c.takes, kStart, format, someState());
        EXPECT_TRUE(problem.startsWith(c.expected)) << c.what << ": " << problem;
        EXPECT_FALSE(recorder.isOpen()) << c.what;
        // A refused start must not leave an empty take behind.
        EXPECT_FALSE(amp_ui::TakeFolder::diFile(c.takes, kStem).exists()) << c.what;
    }
    // Deleting anything inside the folder needs the write permission back.
    locked.setReadOnly(false);
}
} // namespace

namespace
{
TEST(TakeWavFile, RefusesFramesBeyondWhatAWavHeaderCanDescribe)
{
    // A disk that takes every write at once without keeping it: 4 GB of take in moments.
    auto calls = amp_ui::TakeWavFile::Calls::system();
    // A copy taken before calls.write is replaced. The new function forwards to it, and would call
    // itself without end if it used calls.write instead.
    auto system = calls.write;
    bool pretend = false;
    calls.write = [&](int fd, const void* data, size_t bytes) -> ssize_t
    { return pretend ? static_cast<ssize_t>(bytes) : system(fd, data, bytes); };

    const auto file = juce::File::createTempFile(".wav");
    juce::String problem;
    auto wav = amp_ui::TakeWavFile::create(file, 2, kRate, calls, problem);
    ASSERT_NE(wav, nullptr) << problem;
    // Only now, so that whatever create writes really reaches the file.
    pretend = true;

    constexpr juce::int64 kChunkFrames = 1 << 20;
    // Two channels of 4 bytes make 8 bytes a frame, so a chunk is 8 MiB. 512 chunks would be 2^32
    // bytes, more than a 32-bit size can express, so at most 511 can be accepted.
    const std::vector<float> chunk(static_cast<size_t>(kChunkFrames * 2), 0.5f);
    juce::int64 chunks = 0;
    while (wav->append(chunk.data(), kChunkFrames))
        ++chunks;

    EXPECT_EQ(wav->getError(), "the take reached the largest size a WAV file can hold (4 GB)");
    // The refused chunk must not count, not even in part.
    EXPECT_EQ(wav->getFramesWritten(), chunks * kChunkFrames);
    // Together these two bracket the limit: what was written fits, and one more chunk would not
    // have. The second one catches a writer that gives up too early.
    EXPECT_LE(static_cast<juce::uint64>(wav->getFramesWritten()) * 8, amp_ui::TakeWavFile::kMaxDataBytes);
    EXPECT_GT(static_cast<juce::uint64>(wav->getFramesWritten() + kChunkFrames) * 8,
              amp_ui::TakeWavFile::kMaxDataBytes);
    wav = nullptr;
    file.deleteFile();
}
} // namespace

namespace
{
TEST(TakeFolder, ComesFromTheSettingsElseXdgMusicDirElseTheMusicFolder)
{
    namespace folder = amp_ui::TakeFolder;
    const auto music
        = juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile("Vandrel Clean");
    struct Case
    {
        const char* setting;
        const char* xdgMusicDir;
        juce::File expected;
    };
    // An absolute setting wins and is used as it stands, while the XDG directory gets the
    // program's subfolder added. An empty or unusable value counts as absent, and a leading ~
    // stands for the home directory.
    const Case cases[] = {
        { "/data/takes", "/srv/music", juce::File("/data/takes") },
        { "", "/srv/music", juce::File("/srv/music/Vandrel Clean") },
        { "", nullptr, music },
        { "", "", music },
        { "", "$HOME/Music", music }, // not a path
        { "takes", nullptr, music }, // a relative setting is no folder of ours
        { "~/takes", nullptr,
          juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("takes") },
    };
    // nullptr means that the variable is not set; the message replaces it with a word, since a
    // null pointer must not be streamed as text.
    for (const auto& c : cases)
        EXPECT_EQ(folder::fromSetting(c.setting, c.xdgMusicDir), c.expected)
            << "setting '" << c.setting << "', XDG_MUSIC_DIR " << (c.xdgMusicDir ? c.xdgMusicDir : "unset");

    EXPECT_EQ(folder::stemFor(kStart), kStem);
}
} // namespace
