/*
 * Records the device's inputs and the amp's output together as takes. In each device cycle
 * blockProcessed() stages what the processor played, and the device callback then pushes it with
 * the inputs to the recorder; start(), stop() and a regular update() open, watch and close the
 * take from outside the audio callback. The atomic pushing is the gate between the two sides:
 * tryStart() opens it once the take's data is ready, and finish() or the audio side closes it. The
 * audio side does not close the take itself but leaves a reason in audioEnd for update().
 */
#include "app/DeviceTakeRecorder.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
constexpr int kMinStagingFrames = 8192; // a device cycle of the amp's output, with room to spare
constexpr juce::uint32 kSilentDeviceMs = 2000; // no callback for that long: the device has stopped
constexpr juce::uint32 kFreeSpaceCheckMs = 1000;

juce::String plural(juce::uint64 count, const char* one, const char* many)
{
    return juce::String(static_cast<juce::int64>(count)) + " " + (count == 1 ? one : many);
}
} // namespace

DeviceTakeRecorder::DeviceTakeRecorder(const juce::CriticalSection& audioCallbackLock, ProcessorSource source,
                                       const std::atomic<bool>* muted, TakeRecorder::Options options)
    : audioLock(audioCallbackLock),
      processorSource(std::move(source)),
      inputMuted(muted),
      recorder(std::move(options))
{
    followProcessor();
}

DeviceTakeRecorder::~DeviceTakeRecorder()
{
    // The take is closed while the processor is still attached, because finish() reads its sound.
    stop();
    detach();
}

juce::String DeviceTakeRecorder::formatDuration(double seconds)
{
    // Part seconds are dropped and negatives become 0: 3725.9 gives 3725, so 1 h, 62 % 60 = 2 min
    // and 5 s, shown as 1:02:05; 65 gives 1:05.
    const auto total = static_cast<juce::int64>(std::floor(std::max(0.0, seconds)));
    const auto hours = total / 3600;
    const auto minutes = (total / 60) % 60;
    const auto secs = total % 60;
    const auto twoDigits = [](juce::int64 value) { return juce::String(value).paddedLeft('0', 2); };
    return hours > 0 ? juce::String(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs)
                     : juce::String(minutes) + ":" + twoDigits(secs);
}

//==============================================================================
bool DeviceTakeRecorder::followProcessor()
{
    auto* current = processorSource ? processorSource() : nullptr;
    // The tap check catches a new processor at the old address, which has not been given this tap
    // yet.
    if (current != nullptr && current == attached && current->getOutputTap() == this)
        return false;

    // The processor attached before, if any, has been deleted (JUCE's holder replaces it to
    // reset to the default state); a new one may even have its address. It is not touched.
    const bool changed = attached != nullptr;
    attached = current;
    if (attached != nullptr)
    {
        {
            const juce::ScopedLock lock(audioLock);
            attached->setOutputTap(this);
        }
        attached->addListener(this);
    }
    // True only when a processor had been attached before; the first attachment is no reset.
    return changed;
}

void DeviceTakeRecorder::detach()
{
    auto* current = processorSource ? processorSource() : nullptr;
    // attached is compared but not used until the source confirms it, since it may point to a
    // deleted processor.
    if (attached == nullptr || current != attached || current->getOutputTap() != this)
        return;

    {
        const juce::ScopedLock lock(audioLock);
        attached->setOutputTap(nullptr);
    }
    attached->removeListener(this);
    attached = nullptr;
}

//==============================================================================
void DeviceTakeRecorder::start(const juce::File& folder, int waitMs)
{
    if (takeOpen || waitingUntilMs != 0)
        return;

    bool notReady = false;
    const auto problem = tryStart(folder, notReady);
    if (problem.isEmpty())
        return;

    // notReady marks obstacles that may pass by themselves; only these are worth a wait, during
    // which update() retries.
    if (notReady && waitMs > 0)
    {
        waitingFolder = folder;
        // 0 stands for not waiting, so a deadline that wraps to exactly 0 is moved to 1.
        waitingUntilMs = std::max<juce::uint32>(
            1, juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(waitMs));
        setMessage("Waiting for the audio device and the amp to record...", false);
        return;
    }
    setMessage(problem, true);
}

void DeviceTakeRecorder::stop()
{
    waitingUntilMs = 0;
    if (takeOpen)
        finish({}, followProcessor());
}

void DeviceTakeRecorder::toggle(const juce::File& folder)
{
    if (takeOpen || waitingUntilMs != 0)
    {
        if (!takeOpen)
            setMessage({}, false);
        stop();
    }
    else
    {
        start(folder);
    }
}

juce::String DeviceTakeRecorder::tryStart(const juce::File& folder, bool& notReady)
{
    followProcessor();
    // Stays true through the three checks below, whose causes can pass; from the input check on, a
    // failure ends the wait at once.
    notReady = true;

    if (!deviceRunning.load(std::memory_order_acquire))
        return "Cannot record: no audio device is open.";
    if (attached == nullptr)
        return "Cannot record: the amp is not playing.";
    // The cabinets the settings name must be playing, as they are when a render starts.
    if (!attached->getIRLoader().waitUntilIdle(0))
        return "Cannot record: the cabinets are still loading.";

    notReady = false;
    const int inputs = deviceInputs.load(std::memory_order_acquire);
    if (inputs <= 0)
        return "Cannot record: no audio input is open (Options, Audio/MIDI Settings...).";

    TakeRecorder::Format format;
    format.sampleRate = deviceRate.load(std::memory_order_acquire);
    format.inputChannels = inputs;
    format.outputChannels = std::max(1, attached->getTotalNumOutputChannels());
    format.outputLatency = attached->getLatencySamples();

    juce::MemoryBlock state;
    attached->writeSoundState(state);
    if (const auto problem = recorder.start(folder, juce::Time::getCurrentTime(), format, state);
        problem.isNotEmpty())
        return problem;

    soundAtStart = attached->captureSound();
    // Allocated while pushing is false, when the audio side leaves these buffers alone. Each
    // channel has its own run of stagingFrames: for 2 outputs and 512-sample blocks, max(8192,
    // 512) gives 8192 frames, 16384 floats in all, and channel 1 starts at 8192.
    stagingFrames = std::max(kMinStagingFrames, deviceBlockSize.load(std::memory_order_acquire));
    ampStaging.assign(static_cast<size_t>(stagingFrames * format.outputChannels), 0.0f);
    // Inputs come first, then outputs. The output slots are fixed here; the input slots are filled
    // in each device callback.
    channelPointers.assign(static_cast<size_t>(inputs + format.outputChannels), nullptr);
    for (int c = 0; c < format.outputChannels; ++c)
        channelPointers[static_cast<size_t>(inputs + c)] = ampStaging.data() + c * stagingFrames;

    controlsMoved.store(false);
    mutedDuringTake.store(false);
    audioEnd.store(AudioEnd::none);
    {
        // Between two device cycles: the next one is the take's first, from a cleared amp.
        const juce::ScopedLock lock(audioLock);
        attached->clearSignalState();
        takeInputs = inputs;
        takeOutputs = format.outputChannels;
        stagedFrames = 0;
        stagingBroken = false;
        // Set last: the release store makes the buffers and counts above visible to the audio
        // thread that reads true.
        pushing.store(true, std::memory_order_release);
    }

    takeOpen = true;
    watchedCallbackCount = callbackCount.load(std::memory_order_relaxed);
    // The silence clock starts now, so the device has the full 2000 ms for its first callback.
    callbacksLastSeenMs = juce::Time::getMillisecondCounter();
    freeBytesCheckedMs = 0;
    freeBytes.reset();
    setMessage({}, false);
    return {};
}

void DeviceTakeRecorder::finish(const juce::String& reason, bool processorGone)
{
    {
        // Waits out a cycle in progress, so that no push() is running when recorder.stop() is
        // called.
        const juce::ScopedLock lock(audioLock);
        pushing.store(false, std::memory_order_release);
    }
    takeOpen = false;

    // The state file is named for what keeps the amp file from being the DI file re-amped.
    juce::StringArray notes;
    // The flag catches a control moved and put back; comparing the sounds catches a change that
    // sent no parameter callback.
    if (controlsMoved.load() || processorGone
        || (attached != nullptr && attached->captureSound() != soundAtStart))
        notes.add("controls moved");
    if (mutedDuringTake.load())
        notes.add("input muted");

    // The take's own rate, as the device may have reopened at another one. 24000 dropped frames at
    // 48000 Hz read as 0.5 s.
    const auto rate = recorder.getFormat().sampleRate;
    const auto summary = recorder.stop(notes);
    const auto length = formatDuration(static_cast<double>(summary.frames) / rate);

    juce::String text;
    if (reason.isNotEmpty())
        text = "Recording stopped: " + reason + ". Take " + summary.stem + " (" + length + ") is kept.";
    else
        text = "Saved take " + summary.stem + " (" + length + ").";
    if (summary.gaps > 0)
        text << " " << plural(summary.gaps, "gap", "gaps") << " ("
             << juce::String(static_cast<double>(summary.droppedFrames) / rate, 1)
             << " s) where the disk was too slow.";
    setMessage(text, reason.isNotEmpty() || summary.gaps > 0);
    freeBytes.reset();
}

void DeviceTakeRecorder::update()
{
    const bool processorGone = followProcessor();

    if (takeOpen)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto count = callbackCount.load(std::memory_order_relaxed);
        if (count != watchedCallbackCount)
        {
            watchedCallbackCount = count;
            callbacksLastSeenMs = now;
        }

        if (processorGone)
            finish("the amp was reset", true);
        else if (!pushing.load(std::memory_order_acquire))
        {
            // A closed gate with the take still open means the audio side ended it. endFromAudio()
            // stored the reason first, so it can be read now.
            switch (audioEnd.load())
            {
            case AudioEnd::deviceStopped:
                finish("the audio device stopped", false);
                break;
            case AudioEnd::deviceError:
                finish("the audio device reported an error", false);
                break;
            case AudioEnd::channelsChanged:
                finish("the audio device's inputs changed", false);
                break;
            case AudioEnd::ampMissing:
            case AudioEnd::none:
                finish("the amp stopped playing", false);
                break;
            }
        }
        else if (const auto failure = recorder.getFailure(); failure.isNotEmpty())
            finish(failure, false);
        else if (now - callbacksLastSeenMs > kSilentDeviceMs)
            finish("the audio device stopped", false);
        else if (freeBytesCheckedMs == 0 || now - freeBytesCheckedMs >= kFreeSpaceCheckMs)
        {
            // Asked about once a second, not on each update; 0 in freeBytesCheckedMs means not
            // asked yet, so the first look is not delayed.
            freeBytes = recorder.getFolder().getBytesFreeOnVolume();
            freeBytesCheckedMs = std::max<juce::uint32>(1, now);
        }
        return;
    }

    if (waitingUntilMs == 0)
        return;

    bool notReady = false;
    // The signed difference below holds across the counter's wrap: with a deadline of 100 and a
    // time of 4294967290 it is -106, still waiting; at 150 it is 50, and the last problem is
    // shown.
    const auto problem = tryStart(waitingFolder, notReady);
    if (problem.isEmpty())
        waitingUntilMs = 0;
    else if (!notReady || static_cast<juce::int32>(juce::Time::getMillisecondCounter() - waitingUntilMs) >= 0)
    {
        waitingUntilMs = 0;
        setMessage(problem, true);
    }
}

DeviceTakeRecorder::Status DeviceTakeRecorder::getStatus() const
{
    Status status;
    status.state = takeOpen ? State::recording : waitingUntilMs != 0 ? State::waiting : State::idle;
    if (takeOpen)
    {
        const auto rate = recorder.getFormat().sampleRate;
        status.seconds = static_cast<double>(recorder.getFramesRecorded()) / rate;
        status.freeBytes = freeBytes;
        status.gaps = recorder.getGapCount();
        status.secondsLost = static_cast<double>(recorder.getDroppedFrames()) / rate;
    }
    status.message = message;
    status.messageIsProblem = messageIsProblem;
    return status;
}

void DeviceTakeRecorder::setMessage(const juce::String& text, bool problem)
{
    message = text;
    messageIsProblem = problem;
}

//==============================================================================
void DeviceTakeRecorder::endFromAudio(AudioEnd reason) noexcept
{
    // The reason goes in before the gate closes, since update() reads it as soon as it sees
    // pushing false.
    audioEnd.store(reason);
    pushing.store(false, std::memory_order_release);
}

void DeviceTakeRecorder::blockProcessed(const juce::AudioBuffer<float>& buffer, int numChannels,
                                        int numSamples) noexcept
{
    if (!pushing.load(std::memory_order_acquire))
        return;

    // A cycle may arrive in several blocks, appended in turn: two of 256 land at frames 0 and 256.
    // A block that doesn't fit is not copied but marks the staging broken, and the device callback
    // then ends the take.
    if (numChannels != takeOutputs || numSamples < 0 || stagedFrames + numSamples > stagingFrames)
    {
        stagingBroken = true;
        return;
    }

    for (int c = 0; c < numChannels; ++c)
        std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + numSamples,
                  ampStaging.data() + c * stagingFrames + stagedFrames);
    stagedFrames += numSamples;
}

void DeviceTakeRecorder::audioDeviceIOCallbackWithContext(const float* const* inputChannelData,
                                                          int numInputChannels,
                                                          float* const* outputChannelData,
                                                          int numOutputChannels, int numSamples,
                                                          const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds this callback's output to the player's: it adds silence.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear(outputChannelData[c], numSamples);

    // Counted without a take too; update() takes a count that stands still for a stopped device.
    callbackCount.fetch_add(1, std::memory_order_relaxed);
    if (!pushing.load(std::memory_order_acquire))
        return;

    if (inputMuted != nullptr && inputMuted->load(std::memory_order_relaxed))
        mutedDuringTake.store(true, std::memory_order_relaxed);

    // The take's channel count is fixed at its start, and extra inputs would overwrite the output
    // slots in channelPointers.
    if (numInputChannels != takeInputs)
    {
        endFromAudio(AudioEnd::channelsChanged);
        return;
    }
    // The player ran first in this cycle: its output is staged, or the amp did not play.
    if (stagingBroken || stagedFrames != numSamples)
    {
        // A 512-sample cycle needs exactly 512 staged frames; 0 means the amp was not run, and any
        // other count would put the output out of step with the input.
        endFromAudio(AudioEnd::ampMissing);
        return;
    }

    for (int c = 0; c < numInputChannels; ++c)
        channelPointers[static_cast<size_t>(c)] = inputChannelData[c];
    recorder.push(channelPointers.data(), numSamples);
    stagedFrames = 0;
}

void DeviceTakeRecorder::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    // deviceRunning is set last, so that tryStart(), which reads it first, sees the figures that
    // belong to it.
    deviceRate.store(device->getCurrentSampleRate(), std::memory_order_release);
    deviceInputs.store(device->getActiveInputChannels().countNumberOfSetBits(), std::memory_order_release);
    deviceBlockSize.store(device->getCurrentBufferSizeSamples(), std::memory_order_release);
    deviceRunning.store(true, std::memory_order_release);
}

void DeviceTakeRecorder::audioDeviceStopped()
{
    deviceRunning.store(false, std::memory_order_release);
    // Only an open gate is closed, so a reason already stored is not replaced.
    if (pushing.load(std::memory_order_acquire))
        endFromAudio(AudioEnd::deviceStopped);
}

void DeviceTakeRecorder::audioDeviceError(const juce::String&)
{
    if (pushing.load(std::memory_order_acquire))
        endFromAudio(AudioEnd::deviceError);
}

void DeviceTakeRecorder::audioProcessorParameterChanged(juce::AudioProcessor*, int, float)
{
    if (pushing.load(std::memory_order_relaxed))
        controlsMoved.store(true, std::memory_order_relaxed);
}
} // namespace amp_ui
