#pragma once

#include "app/TakeFifo.h"
#include "app/TakeWavFile.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace amp_ui
{
/** Records one take at a time into three files side by side: the dry input ("<stem>
    DI.wav"), the amp's output ("<stem> amp.wav"), both 32-bit float at the device's rate,
    and the amp's state at the start ("<stem>.vcpreset", a user preset file).

    The audio thread hands each block to push(), which only copies it into a lock-free
    queue; a writer thread of the take's own writes the files and brings their headers up to
    date every few seconds. A writer that falls behind never holds up the audio thread: a
    block that finds the queue full is dropped, counted, and written as silence of the same
    length, so that the files keep their timing. A write that fails (a full disk) ends the
    take's files where they were, valid, and is reported by getFailure().

    The amp file starts the amp's latency later than the DI file, so that the two line up
    sample for sample as a re-amp of the DI file does.

    start, stop and the getters on the message thread; push on the audio thread, only
    between start and stop. */
class TakeRecorder
{
public:
    struct Options
    {
        TakeWavFile::Calls calls = TakeWavFile::Calls::system();
        /** Free bytes on the folder's disk; the disk's own figure when empty. */
        std::function<juce::int64(const juce::File& folder)> freeBytes;
        double queueSeconds = 10.0; // of audio the queue holds while the disk is slow
        double headerRefreshSeconds = 2.0;
        int writerPollMs = 10;
    };

    /** What a take holds. */
    struct Format
    {
        double sampleRate = 48000.0;
        int inputChannels = 1; // of the DI file: the device's inputs as opened
        int outputChannels = 2; // of the amp file
        int outputLatency = 0; // samples the amp's output lags its input
    };

    /** How a take ended. */
    struct Summary
    {
        juce::String stem;
        juce::File folder;
        juce::File stateFile; // as finally named
        juce::int64 frames = 0; // the DI file's length, gaps included
        std::uint64_t droppedFrames = 0; // written as silence
        std::uint32_t gaps = 0; // runs of them
        juce::String failure; // why the files ended early; empty when they did not
    };

    TakeRecorder();
    explicit TakeRecorder(Options options);
    ~TakeRecorder(); // stops a take that is still open

    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;

    /** Bytes a minute of the take takes on the disk. */
    static juce::int64 bytesPerMinute(const Format& format) noexcept;

    /** Opens a take named after the start time in the folder (created if needed) and
        writes the state file. An empty string, or why not, in a sentence for the window:
        the folder cannot be written, or holds less than a minute of audio. */
    juce::String start(const juce::File& folder, const juce::Time& startTime, const Format& format,
                       const juce::MemoryBlock& state);

    /** Audio thread: a block of the take, the input channels first, then the output ones
        (inputChannels + outputChannels pointers, numFrames each). Copies, nothing else. */
    void push(const float* const* channels, int numFrames) noexcept;

    /** Closes the take once the audio thread has stopped pushing: writes what is queued,
        completes the files and, when there are notes, names the state file
        "<stem> (notes).vcpreset"; gaps in the files add the note "gaps". */
    Summary stop(const juce::StringArray& notes = {});

    bool isOpen() const noexcept { return fifo != nullptr; }
    const juce::String& getStem() const noexcept { return stem; }
    const juce::File& getFolder() const noexcept { return folder; }
    const Format& getFormat() const noexcept { return format; }

    /** Frames pushed so far, dropped ones included: the take's length. Any thread. */
    juce::int64 getFramesRecorded() const noexcept { return framesPushed.load(std::memory_order_relaxed); }
    std::uint64_t getDroppedFrames() const noexcept;
    std::uint32_t getGapCount() const noexcept;

    /** Why the writer stopped writing, or empty while it writes. */
    juce::String getFailure() const;

private:
    void writerLoop();
    bool writeBlock(const TakeFifo::Block& block);
    bool writeSilence(juce::int64 frames);
    void setFailure(const juce::String& text);

    Options options;
    Format format;
    juce::File folder;
    juce::String stem;

    std::unique_ptr<TakeWavFile> diFile, ampFile;
    std::unique_ptr<TakeFifo> fifo;
    std::atomic<juce::int64> framesPushed { 0 };
    juce::int64 ampFramesToSkip = 0; // writer thread
    std::vector<float> diScratch, ampScratch; // writer thread
    std::uint32_t silencedGaps = 0; // writer thread, then stop
    std::uint64_t silencedFrames = 0;

    std::thread writer;
    mutable std::mutex writerMutex; // the wake-up and the failure text
    std::condition_variable wakeWriter;
    bool stopRequested = false;
    std::atomic<bool> failed { false };
    juce::String failureText;
};
} // namespace amp_ui
