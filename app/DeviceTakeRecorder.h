#pragma once

#include "app/TakeRecorder.h"
#include "plugin/AmpPluginProcessorBase.h"
#include "plugin/state/Sound.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace amp_ui
{
/** The standalone application's recorder: takes of the dry input as the audio device
    delivers it and of the amp's output as it is heard, through a TakeRecorder.

    It is an audio callback of its own beside the processor's player in the device manager,
    so it sees the device's input before the input gain and whether or not the holder mutes
    the processor's input; and it is the processor's output tap, which sees each block leave
    processBlock. The device manager runs the player first and then this callback, both
    under its callback lock and on one thread, so that each device cycle's input and output
    reach the take together.

    A take starts at a device cycle's edge, with the amp's signal state cleared (so that
    rendering the DI file from the state file with the processor's latency removed gives the
    amp file), and only once the amp plays what it is set to (its cabinet files loaded).
    The take ends, with a message, when the audio device stops, when the processor stops
    playing or is replaced, when the channels change, and when the writer fails.

    Message thread, but for the audio callback and the tap. */
class DeviceTakeRecorder final : public juce::AudioIODeviceCallback,
                                 private AmpPluginProcessorBase::OutputTap,
                                 private juce::AudioProcessorListener
{
public:
    /** The processor playing now, or none. */
    using ProcessorSource = std::function<AmpPluginProcessorBase*()>;

    /** audioCallbackLock: the device manager's; inputMuted: the holder's feedback mute, or
        nullptr. Attaches to the processor at once. */
    DeviceTakeRecorder(const juce::CriticalSection& audioCallbackLock, ProcessorSource processorSource,
                       const std::atomic<bool>* inputMuted, TakeRecorder::Options options = {});

    /** Ends a take that is open and lets go of the processor. Remove it from the device
        manager first. */
    ~DeviceTakeRecorder() override;

    enum class State
    {
        idle,
        waiting, // for the device or the amp, to start as soon as they are ready
        recording,
    };

    struct Status
    {
        State state = State::idle;
        double seconds = 0.0; // of the take
        std::optional<juce::int64> freeBytes; // in the take's folder, while recording
        std::uint32_t gaps = 0; // runs of audio the disk was too slow for
        double secondsLost = 0.0;
        juce::String message; // the last take's outcome, or why none could start
        bool messageIsProblem = false;
    };

    /** Starts a take into the folder. With waitMs, a device or amp that is not ready yet is
        waited for that long (update() starts the take), as when started from the command
        line; else the take starts now or the status says why not. */
    void start(const juce::File& folder, int waitMs = 0);

    /** Ends the take (or the wait) and completes its files. */
    void stop();

    /** stop() while recording or waiting, else start(folder). */
    void toggle(const juce::File& folder);

    /** Call a few times a second: follows the processor, starts a waiting take, ends a take
        whose device, processor or writer has gone, measures the free space. */
    void update();

    Status getStatus() const;

    /** "0:07", "3:12", "1:02:03". */
    static juce::String formatDuration(double seconds);

    //==============================================================================
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels,
                                          int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& errorMessage) override;

private:
    /** Why the audio side ended a take. */
    enum class AudioEnd
    {
        none,
        deviceStopped,
        deviceError,
        ampMissing, // a device cycle without the processor's output (stopped or replaced)
        channelsChanged,
    };

    void blockProcessed(const juce::AudioBuffer<float>& buffer, int numChannels,
                        int numSamples) noexcept override;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { }

    /** Attaches to the processor playing now; true when it is another than before. */
    bool followProcessor();
    void detach();

    /** Starts a take now: empty when it started, else why not; notReady says whether
        waiting may help. */
    juce::String tryStart(const juce::File& folder, bool& notReady);
    void finish(const juce::String& reason, bool processorGone);
    void endFromAudio(AudioEnd reason) noexcept;
    void setMessage(const juce::String& text, bool problem);

    const juce::CriticalSection& audioLock;
    ProcessorSource processorSource;
    const std::atomic<bool>* inputMuted;
    TakeRecorder recorder;

    AmpPluginProcessorBase* attached = nullptr; // never touched once another plays
    Sound soundAtStart;

    // Between the message thread (under the audio lock) and the audio thread.
    std::atomic<bool> pushing { false };
    std::atomic<AudioEnd> audioEnd { AudioEnd::none };
    std::atomic<bool> mutedDuringTake { false };
    std::atomic<bool> controlsMoved { false };
    std::atomic<std::uint64_t> callbackCount { 0 };
    std::atomic<bool> deviceRunning { false };
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<int> deviceInputs { 0 };
    std::atomic<int> deviceBlockSize { 0 };

    // The audio thread's own while a take runs; set under the audio lock before it starts.
    std::vector<float> ampStaging; // takeOutputs channels of stagingFrames
    std::vector<const float*> channelPointers; // the device's inputs, then the staging
    int stagingFrames = 0;
    int stagedFrames = 0;
    bool stagingBroken = false;
    int takeInputs = 0;
    int takeOutputs = 0;

    // Message thread.
    bool takeOpen = false;
    juce::File waitingFolder;
    juce::uint32 waitingUntilMs = 0;
    std::uint64_t watchedCallbackCount = 0;
    juce::uint32 callbacksLastSeenMs = 0;
    juce::uint32 freeBytesCheckedMs = 0;
    std::optional<juce::int64> freeBytes;
    juce::String message;
    bool messageIsProblem = false;
};
} // namespace amp_ui
