/*
 * Records a take as two WAV files and a saved processor state. start makes the files and the
 * writer thread; push, on the audio thread, only queues blocks; the writer takes them out, splits
 * their channels and appends them to the files. stop sets a flag, joins the writer and then reads
 * its results. push must fall between start and stop, because it uses the queue without a null
 * check.
 */
#include "app/TakeRecorder.h"

#include "app/TakeFolder.h"
#include "plugin/state/UserPresetFolder.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace amp_ui
{
namespace
{
constexpr double kSecondsPerMinute = 60.0;

juce::String describeBytes(juce::int64 bytes)
{
    return juce::File::descriptionOfSizeInBytes(std::max<juce::int64>(0, bytes));
}
} // namespace

TakeRecorder::TakeRecorder() : TakeRecorder(Options {}) { }

TakeRecorder::TakeRecorder(Options recorderOptions) : options(std::move(recorderOptions))
{
    if (!options.freeBytes)
        options.freeBytes = [](const juce::File& f) { return f.getBytesFreeOnVolume(); };
}

TakeRecorder::~TakeRecorder()
{
    // Destroying a std::thread that is still running ends the program; stop joins it first.
    if (isOpen())
        stop();
}

// At 48000 Hz with 1 input and 2 outputs this is 48000 × 60 × 3 × 4 = 34560000 bytes. The product
// is formed in double, as it could overflow an int.
juce::int64 TakeRecorder::bytesPerMinute(const Format& format) noexcept
{
    const auto channels
        = static_cast<double>(std::max(0, format.inputChannels) + std::max(0, format.outputChannels));
    return static_cast<juce::int64>(format.sampleRate * kSecondsPerMinute * channels * sizeof(float));
}

// Returns an empty string on success, else the message for the user. Each step that fails removes
// the WAV files made before it, so that no part of a take is left behind.
juce::String TakeRecorder::start(const juce::File& takeFolder, const juce::Time& startTime,
                                 const Format& takeFormat, const juce::MemoryBlock& state)
{
    if (isOpen())
        return "A take is being recorded already.";

    const auto cannot = [&takeFolder](const juce::String& why)
    { return "Cannot record into " + takeFolder.getFullPathName() + ": " + why + "."; };

    if (takeFolder.existsAsFile())
        return cannot("it is a file, not a folder");
    if (const auto created = takeFolder.createDirectory(); created.failed())
        return cannot(created.getErrorMessage().trimCharactersAtEnd("."));

    // Asked after the folder has been created, so that there is a real path to measure.
    const auto freeBytes = options.freeBytes(takeFolder);
    if (freeBytes < bytesPerMinute(takeFormat))
        return "Cannot record: " + describeBytes(freeBytes) + " free in " + takeFolder.getFullPathName()
            + ", less than a minute of audio.";

    const auto takeStem = TakeFolder::freeStem(takeFolder, startTime);
    juce::String problem;
    auto di = TakeWavFile::create(TakeFolder::diFile(takeFolder, takeStem), takeFormat.inputChannels,
                                  takeFormat.sampleRate, options.calls, problem);
    if (di == nullptr)
        return cannot(problem);

    auto amp = TakeWavFile::create(TakeFolder::ampFile(takeFolder, takeStem), takeFormat.outputChannels,
                                   takeFormat.sampleRate, options.calls, problem);
    if (amp == nullptr)
    {
        // Released before the delete, because Windows does not delete a file that is open.
        di = nullptr;
        TakeFolder::diFile(takeFolder, takeStem).deleteFile();
        return cannot(problem);
    }

    if (const auto saved = UserPresetFolder(takeFolder).save(takeStem, state, false); !saved.ok())
    {
        di = nullptr;
        amp = nullptr;
        TakeFolder::diFile(takeFolder, takeStem).deleteFile();
        TakeFolder::ampFile(takeFolder, takeStem).deleteFile();
        return saved.message + ".";
    }

    // The members change only now that all three files exist, so the refusals above leave the
    // recorder as it was. No lock is needed: the writer does not run yet, and starting its thread
    // makes these values visible to it.
    folder = takeFolder;
    stem = takeStem;
    format = takeFormat;
    diFile = std::move(di);
    ampFile = std::move(amp);
    // This many frames are left out at the start of the amp file, so that it lines up with the DI
    // file when the output lags by that much.
    ampFramesToSkip = std::max(0, format.outputLatency);
    silencedGaps = 0;
    silencedFrames = 0;
    framesPushed.store(0, std::memory_order_relaxed);
    failed.store(false);
    failureText.clear();
    stopRequested = false;

    // At least 1024 frames, even for a very short queue time: 0.01 s at 44100 Hz would give only
    // 441. The upper limit keeps the value within an int.
    const auto capacity
        = static_cast<int>(std::clamp(format.sampleRate * options.queueSeconds, 1024.0, 1.0e8));
    fifo = std::make_unique<TakeFifo>(format.inputChannels + format.outputChannels, capacity);
    writer = std::thread([this] { writerLoop(); });
    return {};
}

void TakeRecorder::push(const float* const* channels, int numFrames) noexcept
{
    fifo->push(channels, numFrames);
    // Counts dropped frames as well, since push's result is not looked at: this is the time
    // offered, not the time queued.
    framesPushed.fetch_add(numFrames, std::memory_order_relaxed);
}

std::uint64_t TakeRecorder::getDroppedFrames() const noexcept
{
    return fifo != nullptr ? fifo->getDroppedFrames() : 0;
}

std::uint32_t TakeRecorder::getGapCount() const noexcept
{
    return fifo != nullptr ? fifo->getGapCount() : 0;
}

juce::String TakeRecorder::getFailure() const
{
    // The flag is tested first, so a take without a failure costs no lock.
    if (!failed.load(std::memory_order_acquire))
        return {};
    const std::lock_guard<std::mutex> lock(writerMutex);
    return failureText;
}

void TakeRecorder::setFailure(const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> lock(writerMutex);
        // The first failure is kept, as later ones tend to follow from it. The text is stored
        // before the flag is raised, so whoever sees the flag finds the text.
        if (failureText.isEmpty())
            failureText = text;
    }
    failed.store(true, std::memory_order_release);
}

TakeRecorder::Summary TakeRecorder::stop(const juce::StringArray& notes)
{
    Summary summary;
    if (!isOpen())
        return summary;

    {
        const std::lock_guard<std::mutex> lock(writerMutex);
        // Set under the mutex: otherwise the writer could test the flag, miss the wake-up and
        // sleep for a whole poll interval.
        stopRequested = true;
    }
    wakeWriter.notify_all();
    // After the join the writer's plain members can be read here without a lock.
    writer.join();

    summary.stem = stem;
    summary.folder = folder;
    summary.stateFile = TakeFolder::stateFile(folder, stem);
    summary.frames = diFile->getFramesWritten();
    summary.droppedFrames = silencedFrames;
    summary.gaps = silencedGaps;
    summary.failure = getFailure();

    auto allNotes = notes;
    if (summary.gaps > 0)
        allNotes.add("gaps");
    if (!allNotes.isEmpty())
    {
        // Only the state file's name carries the notes; the WAV files keep theirs. A stem with
        // gaps becomes "2027-01-03 14-05-09 (gaps)". If the rename fails, the summary keeps the
        // old path.
        const auto marked = stem + " (" + allNotes.joinIntoString(", ") + ")";
        if (UserPresetFolder(folder).rename(stem, marked, false).ok())
            summary.stateFile = TakeFolder::stateFile(folder, marked);
    }

    diFile = nullptr;
    ampFile = nullptr;
    fifo = nullptr;
    return summary;
}

void TakeRecorder::writerLoop()
{
    using Clock = std::chrono::steady_clock;
    const auto refreshInterval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.headerRefreshSeconds));
    auto lastRefresh = Clock::now();
    TakeFifo::Block block;
    bool ok = true;

    for (;;)
    {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(writerMutex);
            // push wakes nobody, which keeps the audio thread clear of the mutex, so the writer
            // polls. It sleeps for the poll time or until a stop is requested.
            wakeWriter.wait_for(lock, std::chrono::milliseconds(options.writerPollMs),
                                [this] { return stopRequested; });
            // Read before the queue is emptied: the round that sees the stop still takes out
            // everything queued up to then, and the loop ends after it.
            stopping = stopRequested;
        }

        // Once the writer has failed it takes nothing more: the take is over, the queue
        // fills and the audio thread drops what it pushes until the take is stopped.
        while (ok && fifo->pop(block))
            ok = writeBlock(block);

        if (ok && Clock::now() - lastRefresh >= refreshInterval)
        {
            // A WAV header holds the length of its data, so a refresh now and then keeps it near
            // what has been written, should the program end without a stop.
            ok = diFile->refreshHeader() && ampFile->refreshHeader();
            lastRefresh = Clock::now();
        }

        if (!ok || stopping)
            break;
    }

    // What was dropped at the very end still counts as time of the take.
    if (ok)
        ok = writeSilence(fifo->getTrailingDroppedFrames());

    // Both results are taken before they are tested, so a failed close of the first file does not
    // skip the second.
    const bool diClosed = diFile->close();
    const bool ampClosed = ampFile->close();
    if (!ok || !diClosed || !ampClosed)
        setFailure(diFile->hasFailed() ? diFile->getError() : ampFile->getError());
}

bool TakeRecorder::writeSilence(juce::int64 frames)
{
    if (frames <= 0)
        return true;
    if (!diFile->appendSilence(frames))
        return false;
    ++silencedGaps;
    silencedFrames += static_cast<std::uint64_t>(frames);

    // The amp file's starting frames may fall into a gap, so silence uses up the skip too. With
    // 100 to skip and a gap of 64, the DI file gets 64 frames and the amp file none; 36 are left,
    // and a following block of 512 gives the amp file 476.
    const auto skipped = std::min(frames, ampFramesToSkip);
    ampFramesToSkip -= skipped;
    return ampFile->appendSilence(frames - skipped);
}

bool TakeRecorder::writeBlock(const TakeFifo::Block& block)
{
    // The gap came before this block, so its silence must be written first to keep the take's
    // timing.
    if (!writeSilence(block.framesDroppedBefore))
        return false;

    const auto frames = static_cast<juce::int64>(block.numFrames);
    const int inputs = format.inputChannels;
    const int outputs = format.outputChannels;
    const int width = inputs + outputs;

    // The queue holds whole frames of both files; each file takes its own channels.
    auto& di = diScratch;
    auto& amp = ampScratch;
    // The scratch vectors are members, so their memory is used again from block to block.
    di.resize(static_cast<size_t>(frames * inputs));
    amp.resize(static_cast<size_t>(frames * outputs));
    for (juce::int64 i = 0; i < frames; ++i)
    {
        // With 1 input and 2 outputs, frame 5 starts at sample 15: that one goes to di[5], and
        // samples 16 and 17 go to amp[10] and amp[11].
        const float* frame = block.samples.data() + i * width;
        std::copy(frame, frame + inputs, di.data() + i * inputs);
        std::copy(frame + inputs, frame + width, amp.data() + i * outputs);
    }

    if (!diFile->append(di.data(), frames))
        return false;

    const auto skipped = std::min(frames, ampFramesToSkip);
    ampFramesToSkip -= skipped;
    return ampFile->append(amp.data() + skipped * outputs, frames - skipped);
}
} // namespace amp_ui
