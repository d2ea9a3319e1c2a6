#pragma once

#include "dsp/cabinet/ConvolutionSlot.h"
#include "dsp/cabinet/IRSource.h"
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "dsp/cabinet/ReconfigurationGate.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace amp_dsp
{
/** The cabinet stage: two impulse-response slots (A and B), each a stock cabinet or a WAV
    file, convolved with the amp's output and blended, with B's polarity switchable and the
    whole stage bypassable.

    Requests (selectStock, loadFile) only record what is wanted; a worker thread reads,
    resamples and installs each IR into the slot's idle engine and hands it to the audio
    thread without a lock (ConvolutionSlot). One request per slot is pending at a time; a
    newer one replaces it. The first IR of a slot, and the first after a change of sample
    rate, are taken at once; later ones cross-fade over 20 ms. Before the first prepare
    (no audio device yet, a host that has not started) the worker reads each request at
    once, so that a bad file is refused then; a good one waits for the rate, and plays from
    the prepare.

    The names and paths the getters report stay true: a request shows its source at once,
    and a request that fails to load gives way to the source that is actually playing. A
    result is published only if no newer request for the slot has come in.

    Threads: requests, prepare, reset and the getters from the message thread (requests from
    any thread); process and the setters from the audio thread, which never waits and never
    allocates. prepare and reset exclude the worker's installation, and keep the audio
    thread out of the stage while they rebuild it. */
class DualIRLoader : public juce::Thread
{
public:
    enum class Slot
    {
        A = 0,
        B = 1,
    };

    /** What a slot plays, for a display: the name, the rate and the level always belong to
        the same IR. Before the first prepare, a source read and found good shows as it will
        play. */
    struct SlotStatus
    {
        juce::String name; // of the source playing, or of the one being loaded
        int sampleRate = 0; // of that source's file, rounded; 0 while it loads or when nothing plays
        bool loading = false; // a newer source than the one playing is being read
        bool levelMatched = false; // a file plays with its level matched to the stock cabinets'
        float levelDb = 0.0f; // the gain that match applies, when it does
    };

    /** The last file the worker refused for a slot, and why. */
    struct Refusal
    {
        int count = 0; // refusals so far: a display shows a refusal once, when this grows
        juce::String fileName; // with its extension
        juce::String reason; // plain words, "not a WAV file"
    };

    /** Starts the worker; both slots play their input dry until an IR arrives. */
    DualIRLoader();

    /** Stops the worker, which answers within milliseconds even while it reads or resamples:
        a file is read on a thread of its own, which the worker leaves behind if the read
        hangs (a network mount that stopped answering), so that closing never waits on a
        file and the worker is never stopped by force (which ends the whole process). */
    ~DualIRLoader() override;

    /** Takes the running rate (1000 Hz or less means 48000), block (at least 64) and channels
        (1 or 2). After a change of rate both slots reload their source for the new rate and
        take it without cross-fade. */
    void prepare(const juce::dsp::ProcessSpec& spec);

    /** Convolves and blends the block in place. Audio thread; lock- and allocation-free. */
    void process(const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Clears all signal state; nothing is freed. */
    void reset();

    /** Requests stock cabinet index for the slot (an unknown index means entry 0). */
    void selectStock(Slot slot, int index);

    /** Requests a WAV file for the slot; a path that is not an existing file is ignored.
        With matchLevel the file plays at the stock cabinets' loudness on a guitar (a gain
        worked out from the response when it is read), else at the level it was recorded. */
    void loadFile(Slot slot, const juce::File& file, bool matchLevel = true);

    /** Turns the slot's level match on or off; a file playing glides to its new level over
        20 ms. Stock cabinets always play as they are. Message thread. */
    void setLevelMatch(Slot slot, bool matchLevel);

    /** Whether the slot matches the level of the file it plays or loads. */
    bool getLevelMatch(Slot slot) const;

    /** Requests a stock cabinet from any thread, the audio thread included: it only stores
        the index, without lock or allocation, and the worker makes it a request on its next
        pass (within 50 ms). A later selectStock or loadFile for the slot supersedes it. */
    void requestStockFromAnyThread(Slot slot, int index) noexcept;

    /** The slot's file path for the saved state, or an empty string for a stock cabinet. */
    juce::String getIRPath(Slot slot) const;

    /** The slot's display name. */
    juce::String getIRName(Slot slot) const;

    /** The rate of the file the slot's IR came from, rounded (48000 at start). */
    int getIRSampleRate(Slot slot) const noexcept;

    /** The slot's name and rate as one consistent pair (message thread; takes the lock). */
    SlotStatus getSlotStatus(Slot slot) const;

    /** The slot's last refused file (message thread; takes the lock). */
    Refusal getLastRefusal(Slot slot) const;

    /** Audio thread (any thread is safe): targets of the 20 ms blend and bypass ramps and of
        the 15 ms ramp of B's polarity. A blend that is not a number is ignored. */
    void setBlend(float value) noexcept;
    void setBypass(bool shouldBypass) noexcept;
    void setPhaseInvert(bool shouldInvert) noexcept;

    /** Silence into slots whose convolutions hold only zeros is neither convolved nor mixed:
        it gives silence, to the bit what working it out gives. On by default; off only to
        compare. Before prepare. */
    void setSkipsSilence(bool shouldSkip) noexcept;

    /** Waits until the worker has installed (or refused) every pending request, for at most
        timeoutMs; true if it has. The audio thread then takes each new IR at its next block.
        For the loader's owner (an offline renderer, tests); never from the audio thread. */
    bool waitUntilIdle(int timeoutMs);

    /** For tests: called on the worker each time it has built an IR and before it installs
        it, so that a test can hold the worker there and act in between. Set it before the
        first prepare (the worker builds nothing before); empty by default. */
    void setBuiltHookForTests(std::function<void()> hook) { builtHook = std::move(hook); }

    /** For tests: called on the thread that reads a file, before it reads, so that a test
        can make a read hang. Set it before the first prepare; empty by default. */
    void setFileReadHookForTests(std::function<void()> hook) { fileReadHook = std::move(hook); }

    void run() override;

private:
    struct EngineContent
    {
        bool valid = false;
        IRSource source;
        juce::String name;
        int sampleRate = 48000;
        float levelMatchDb = 0.0f; // 0 for a stock cabinet
        bool levelMatched = false; // whether that gain is applied
    };

    struct SlotState
    {
        ConvolutionSlot convolution;
        std::atomic<int> irSampleRate { 48000 };
        std::atomic<int> deferredStock { kNoDeferredStock }; // from requestStockFromAnyThread

        // Under the mutex.
        bool requestPending = false;
        IRSource request;
        std::uint64_t requestSerial = 0; // of the newest request
        bool requestInFlight = false; // the worker is reading or installing one
        bool hasSource = false;
        IRSource source;
        juce::String displayName { "Loading..." };
        float displayLevelDb = 0.0f; // the level match of the IR displayName names
        bool levelMatch = true; // for the file playing or loading
        std::array<EngineContent, 2> engineContents;
        Refusal lastRefusal;
        // Before the first prepare: the newest request read and found good, and its serial.
        EngineContent checked;
        std::uint64_t checkedSerial = 0;
    };

    enum class Outcome
    {
        installed,
        failed,
        superseded, // built for a rate that has changed since
        abandoned, // the thread is stopping
    };

    SlotState& slotState(Slot slot) noexcept { return *slots[static_cast<size_t>(slot)]; }
    const SlotState& slotState(Slot slot) const noexcept { return *slots[static_cast<size_t>(slot)]; }

    static constexpr int kNoDeferredStock = -1;

    void request(SlotState& slot, const IRSource& source, const juce::String& name,
                 bool supersedeDeferredStock = true, std::optional<bool> levelMatch = std::nullopt);
    void takeDeferredStockRequests();
    bool serviceRequest(SlotState& slot);
    bool checkRequest(SlotState& slot);
    bool read(const IRSource& source, juce::AudioBuffer<float>& ir, double& fileRate, juce::String& name,
              IRReadError& error);
    Outcome install(SlotState& slot, juce::AudioBuffer<float>& ir, double builtForRate, EngineContent content,
                    int& engine);
    static float gainOf(const EngineContent& content) noexcept;
    bool isIdleLocked() const noexcept;

    std::array<std::unique_ptr<SlotState>, 2> slots;

    mutable std::mutex mutex; // requests, sources, names, the processing spec
    std::condition_variable idleChanged; // with mutex: a request was finished
    std::mutex engineMutex; // installation against prepare and reset
    ReconfigurationGate audioGate;

    // Set before the first prepare, then only read by the worker.
    std::function<void()> builtHook;
    std::function<void()> fileReadHook;

    // Written under both mutexes; read under either.
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    int numChannels = 2;
    std::atomic<bool> prepared { false };

    // Audio thread only (and prepare, with the audio thread kept out).
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> blend { 0.0f }, phaseB { 1.0f },
        wetMix { 1.0f };

    std::atomic<float> blendTarget { 0.0f };
    std::atomic<bool> bypassTarget { false };
    std::atomic<bool> invertTarget { false };
    bool skipsSilence = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DualIRLoader)
};
} // namespace amp_dsp
