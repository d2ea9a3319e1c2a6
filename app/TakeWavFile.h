#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include <sys/types.h>

namespace amp_ui
{
/** One WAV file of a take, 32-bit float, written as it is recorded.

    The header is written first with no data, and brought up to date by refreshHeader
    (after the data has reached the disk), so that a file cut off at any moment — a crash,
    a power cut — reads as the take up to its last refresh. A write that fails (a full
    disk) ends the file where its last whole frame was written; the file stays valid.
    For the take writer's thread only. */
class TakeWavFile
{
public:
    /** The system calls a file makes once it is open, so that tests can stand in a full
        or a slow disk. */
    struct Calls
    {
        std::function<ssize_t(int fd, const void* data, size_t bytes)> write;
        std::function<ssize_t(int fd, const void* data, size_t bytes, off_t offset)> pwrite;
        std::function<int(int fd)> sync; // data to the disk
        std::function<int(int fd, off_t length)> truncate;

        /** The real ones. */
        static Calls system();
    };

    /** Largest data chunk a WAV file can describe; the file refuses frames beyond it. */
    static constexpr juce::uint64 kMaxDataBytes = 0xFFFFFF00ull;

    /** Creates the file, which must not exist yet, and writes its header. Nothing, with
        why, when it cannot. */
    static std::unique_ptr<TakeWavFile> create(const juce::File& file, int numChannels, double sampleRate,
                                               Calls calls, juce::String& error);

    ~TakeWavFile(); // closes, as close() does

    TakeWavFile(const TakeWavFile&) = delete;
    TakeWavFile& operator=(const TakeWavFile&) = delete;

    /** Appends interleaved frames; false once anything failed (see getError). */
    bool append(const float* interleaved, juce::int64 numFrames);

    /** Appends frames of silence. */
    bool appendSilence(juce::int64 numFrames);

    /** Syncs the data, then writes the header for it and syncs that. */
    bool refreshHeader();

    /** Final header, sync, close; the file is complete after it. */
    bool close();

    juce::int64 getFramesWritten() const noexcept { return static_cast<juce::int64>(dataBytes / frameBytes); }
    int getNumChannels() const noexcept { return numChannels; }
    bool hasFailed() const noexcept { return error.isNotEmpty(); }
    const juce::String& getError() const noexcept { return error; }
    const juce::File& getFile() const noexcept { return file; }

    /** Plain words for a failed call's errno ("the disk is full"). */
    static juce::String describeError(int errorNumber);

private:
    TakeWavFile(const juce::File& file, int fd, int numChannels, double sampleRate, Calls calls);

    juce::MemoryBlock makeHeader() const;
    bool writeAll(const void* data, size_t bytes);
    int syncAndWriteHeader(); // 0, or the errno of the call that failed
    bool fail(const juce::String& what, int errorNumber);

    juce::File file;
    int fd = -1;
    int numChannels = 1;
    double sampleRate = 48000.0;
    juce::uint64 frameBytes = 4;
    juce::uint64 dataBytes = 0; // whole frames written after the header
    bool endsInPartOfAFrame = false; // a write failed in the middle of a frame
    size_t headerBytes = 0;
    Calls calls;
    juce::String error;
};
} // namespace amp_ui
