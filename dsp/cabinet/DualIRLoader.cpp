#include "dsp/cabinet/DualIRLoader.h"

#include "dsp/core/FiniteSamples.h"

#include "dsp/cabinet/IRLevelMatch.h"
#include "dsp/cabinet/IRResampling.h"
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "dsp/cabinet/StockCabinet.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include <dlfcn.h>

namespace amp_dsp
{
namespace
{
constexpr const char* kThreadName = "Brindle_IRLoaderWorker";
constexpr const char* kNoIRName = "No IR";
constexpr int kReadPollMs = 25;
constexpr int kUnpreparedPollMs = 25;
constexpr int kIdlePollMs = 50;
constexpr int kFadeRetryMs = 2;
constexpr double kMinimumRate = 1000.0;
constexpr double kFallbackRate = 48000.0;
constexpr int kMinimumBlock = 64;
// A larger maximum block than this (16 M samples, minutes of audio) is no real host's and is
// cut to it, so that the dry buffer and the slots' buffers stay of a size that can be had.
constexpr juce::uint32 kLargestBlock = 1u << 24;
constexpr double kRateTolerance = 0.5;
constexpr double kBlendRampSeconds = 0.02;
constexpr double kPhaseRampSeconds = 0.015;

/** A file the worker could not load, told to the display with its reason. */
void noteRefusal(DualIRLoader::Refusal& refusal, const IRSource& source, IRReadError error)
{
    if (!source.isFile)
        return;

    ++refusal.count;
    refusal.fileName = juce::File(source.path).getFileName();
    refusal.reason = describe(error == IRReadError::none ? IRReadError::damaged : error);
}

/** A file read on a thread of its own. The worker waits for it while it may; when it must
    stop first it leaves the read, which ends by itself and then touches only this. */
struct DetachedRead
{
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::atomic<bool> abandoned { false };

    bool ok = false;
    juce::AudioBuffer<float> ir;
    double fileRate = 0.0;
    juce::String name;
    IRReadError error = IRReadError::none;
};

/** A read left running may return into this code after the plug-in's module was closed:
    the module is then kept loaded for the rest of the process. */
void keepThisCodeLoaded()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&keepThisCodeLoaded), &info) != 0 && info.dli_fname != nullptr)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

template <typename Smoother> void rampAndJump(Smoother& smoother, double rate, double seconds, float target)
{
    smoother.reset(static_cast<int>(std::floor(seconds * rate)));
    smoother.setCurrentAndTargetValue(target);
}
} // namespace

DualIRLoader::DualIRLoader() : juce::Thread(kThreadName)
{
    for (auto& slot : slots)
        slot = std::make_unique<SlotState>();

    startThread(juce::Thread::Priority::background);
}

DualIRLoader::~DualIRLoader()
{
    signalThreadShouldExit();
    notify();
    // Never by force: JUCE's kill ends the whole process. The worker waits on no file.
    waitForThreadToExit(-1);
}

//==============================================================================
void DualIRLoader::prepare(const juce::dsp::ProcessSpec& spec)
{
    const double rate
        = std::isfinite(spec.sampleRate) && spec.sampleRate > kMinimumRate ? spec.sampleRate : kFallbackRate;
    const int block
        = std::max(kMinimumBlock, static_cast<int>(std::min(spec.maximumBlockSize, kLargestBlock)));
    const int channels = spec.numChannels < 2 ? 1 : 2;
    const juce::dsp::ProcessSpec slotSpec { rate, static_cast<juce::uint32>(block),
                                            static_cast<juce::uint32>(channels) };

    // The worker installs nothing while the engines are rebuilt, and the audio thread skips
    // the stage; neither is waited on by the other.
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    audioGate.pause();

    bool rateChanged = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        rateChanged = std::abs(sampleRate - rate) > kRateTolerance || !prepared.load();
        sampleRate = rate;
        maxBlockSize = block;
        numChannels = channels;
    }

    dryBuffer.setSize(channels, block, false, true, true);
    dryBuffer.clear();
    rampAndJump(blend, rate, kBlendRampSeconds, blendTarget.load());
    rampAndJump(wetMix, rate, kBlendRampSeconds, bypassTarget.load() ? 0.0f : 1.0f);
    rampAndJump(phaseB, rate, kPhaseRampSeconds, invertTarget.load() ? -1.0f : 1.0f);

    for (auto& slot : slots)
        slot->convolution.prepare(slotSpec);

    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (rateChanged)
        {
            // Both IRs are rebuilt for the new rate and taken without cross-fade.
            for (auto& slot : slots)
            {
                slot->convolution.restartAtRate();
                if (!slot->requestPending && slot->hasSource)
                {
                    slot->request = slot->source;
                    slot->requestPending = true;
                    ++slot->requestSerial;
                }
            }
        }
        prepared.store(true);
    }

    audioGate.resume();
    notify();
}

void DualIRLoader::reset()
{
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    audioGate.pause();

    for (auto& slot : slots)
        slot->convolution.reset();
    dryBuffer.clear();

    audioGate.resume();
}

void DualIRLoader::process(const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (!audioGate.tryEnter())
        return;

    const size_t n = std::min(static_cast<size_t>(dryBuffer.getNumChannels()), block.getNumChannels());
    const size_t total = block.getNumSamples();
    if (n < 1 || total == 0 || dryBuffer.getNumSamples() == 0)
    {
        audioGate.leave();
        return;
    }

    blend.setTargetValue(blendTarget.load(std::memory_order_relaxed));
    wetMix.setTargetValue(bypassTarget.load(std::memory_order_relaxed) ? 0.0f : 1.0f);
    phaseB.setTargetValue(invertTarget.load(std::memory_order_relaxed) ? -1.0f : 1.0f);

    auto& a = slots[0]->convolution;
    auto& b = slots[1]->convolution;
    const auto chunkSize = static_cast<size_t>(dryBuffer.getNumSamples());

    for (size_t start = 0; start < total; start += chunkSize)
    {
        const size_t m = std::min(chunkSize, total - start);
        const auto chunk = block.getSubsetChannelBlock(0, n).getSubBlock(start, m);
        auto dry = juce::dsp::AudioBlock<float>(dryBuffer).getSubsetChannelBlock(0, n).getSubBlock(0, m);
        dry.copyFrom(chunk);

        // A non-finite sample would stay in the engines' partition history for good and
        // silence the cabinet; it enters, and passes dry, as 0.
        for (size_t channel = 0; channel < n; ++channel)
            zeroNonFinite(dry.getChannelPointer(channel), m);

        // A slot the blend or the bypass silences is only fed, so that it is ready the
        // moment a ramp makes it heard again.
        const bool wetHeard = wetMix.isSmoothing() || wetMix.getCurrentValue() > 0.0f;
        const bool aHeard = wetHeard && (blend.isSmoothing() || blend.getCurrentValue() < 1.0f);
        const bool bHeard = wetHeard && (blend.isSmoothing() || blend.getCurrentValue() > 0.0f);

        const juce::dsp::AudioBlock<const float> dryInput(dry);
        a.process(dryInput, aHeard);
        b.process(dryInput, bHeard);

        std::array<const float*, 2> outA {}, outB {}, dryIn {};
        std::array<float*, 2> destination {};
        for (size_t channel = 0; channel < n; ++channel)
        {
            outA[channel] = a.getOutput(static_cast<int>(channel));
            outB[channel] = b.getOutput(static_cast<int>(channel));
            dryIn[channel] = dry.getChannelPointer(channel);
            destination[channel] = chunk.getChannelPointer(channel);
        }

        const auto mix = [&](size_t i, float e, float g, float l)
        {
            for (size_t channel = 0; channel < n; ++channel)
            {
                const float wet = g * e * outB[channel][i] + (1.0f - e) * outA[channel][i];
                const float out = wet * l + (1.0f - l) * dryIn[channel][i];
                destination[channel][i] = finiteOrZero(out);
            }
        };
        // Silence in (not a non-finite sample taken as 0: that must leave as 0) and from both
        // slots mixes to silence: the chunk is left as it is.
        const bool ramping = blend.isSmoothing() || phaseB.isSmoothing() || wetMix.isSmoothing();
        if (!ramping && skipsSilence)
        {
            bool silent = true;
            for (size_t channel = 0; channel < n && silent; ++channel)
                silent = isSilent(destination[channel], m) && isSilent(outA[channel], m)
                    && isSilent(outB[channel], m);
            if (silent)
                continue;
        }
        if (ramping)
        {
            for (size_t i = 0; i < m; ++i)
            {
                const float e = blend.getNextValue();
                const float g = phaseB.getNextValue();
                mix(i, e, g, wetMix.getNextValue());
            }
        }
        else
        {
            // At rest the three are constants and the loop vectorises.
            const float e = blend.getCurrentValue(), g = phaseB.getCurrentValue(),
                        l = wetMix.getCurrentValue();
            for (size_t i = 0; i < m; ++i)
                mix(i, e, g, l);
        }
    }

    audioGate.leave();
}

//==============================================================================
void DualIRLoader::selectStock(Slot slot, int index)
{
    request(slotState(slot), IRSource { false, index, {} }, getStockCabinet(index).name);
}

void DualIRLoader::loadFile(Slot slot, const juce::File& file, bool matchLevel)
{
    if (!file.existsAsFile())
        return;

    request(slotState(slot), IRSource { true, 0, file.getFullPathName() }, file.getFileNameWithoutExtension(),
            true, matchLevel);
}

void DualIRLoader::setLevelMatch(Slot slot, bool matchLevel)
{
    // The engines' gains are set with installation kept out, so that each gain goes with
    // the IR the engine holds.
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    const std::lock_guard<std::mutex> lock(mutex);
    auto& s = slotState(slot);
    s.levelMatch = matchLevel;
    for (size_t engine = 0; engine < s.engineContents.size(); ++engine)
    {
        auto& content = s.engineContents[engine];
        if (content.valid && content.source.isFile)
        {
            content.levelMatched = matchLevel;
            s.convolution.setGain(static_cast<int>(engine), gainOf(content));
        }
    }
}

bool DualIRLoader::getLevelMatch(Slot slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return slotState(slot).levelMatch;
}

float DualIRLoader::gainOf(const EngineContent& content) noexcept
{
    return content.levelMatched ? juce::Decibels::decibelsToGain(content.levelMatchDb) : 1.0f;
}

void DualIRLoader::requestStockFromAnyThread(Slot slot, int index) noexcept
{
    slotState(slot).deferredStock.store(std::max(0, index), std::memory_order_release);
}

void DualIRLoader::takeDeferredStockRequests()
{
    for (auto& slot : slots)
    {
        const int index = slot->deferredStock.exchange(kNoDeferredStock, std::memory_order_acq_rel);
        if (index != kNoDeferredStock)
            request(*slot, IRSource { false, index, {} }, getStockCabinet(index).name, false);
    }
}

void DualIRLoader::request(SlotState& slot, const IRSource& source, const juce::String& name,
                           bool supersedeDeferredStock, std::optional<bool> levelMatch)
{
    // A request made here is newer than any stock index stored from another thread.
    if (supersedeDeferredStock)
        slot.deferredStock.store(kNoDeferredStock, std::memory_order_release);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        slot.requestPending = true;
        slot.request = source;
        ++slot.requestSerial;

        // Shown at once; a request that fails gives the name back to what plays.
        slot.hasSource = true;
        slot.source = source;
        slot.displayName = name;
        if (levelMatch.has_value())
            slot.levelMatch = *levelMatch;
    }
    notify();
}

juce::String DualIRLoader::getIRPath(Slot slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto& s = slotState(slot);
    return s.hasSource && s.source.isFile ? s.source.path : juce::String();
}

juce::String DualIRLoader::getIRName(Slot slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return slotState(slot).displayName;
}

int DualIRLoader::getIRSampleRate(Slot slot) const noexcept
{
    return slotState(slot).irSampleRate.load(std::memory_order_relaxed);
}

DualIRLoader::SlotStatus DualIRLoader::getSlotStatus(Slot slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto& s = slotState(slot);
    SlotStatus status;
    status.name = s.displayName;
    status.loading = (s.requestPending && s.checkedSerial != s.requestSerial) || s.requestInFlight;
    if (!status.loading && s.hasSource)
    {
        status.sampleRate = s.irSampleRate.load(std::memory_order_relaxed);
        status.levelMatched = s.source.isFile && s.levelMatch;
        status.levelDb = status.levelMatched ? s.displayLevelDb : 0.0f;
    }
    return status;
}

DualIRLoader::Refusal DualIRLoader::getLastRefusal(Slot slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return slotState(slot).lastRefusal;
}

void DualIRLoader::setBlend(float value) noexcept
{
    if (std::isfinite(value))
        blendTarget.store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
}

void DualIRLoader::setBypass(bool shouldBypass) noexcept
{
    bypassTarget.store(shouldBypass, std::memory_order_relaxed);
}

void DualIRLoader::setSkipsSilence(bool shouldSkip) noexcept
{
    skipsSilence = shouldSkip;
    for (auto& slot : slots)
        slot->convolution.setSkipsSilence(shouldSkip);
}

void DualIRLoader::setPhaseInvert(bool shouldInvert) noexcept
{
    invertTarget.store(shouldInvert, std::memory_order_relaxed);
}

bool DualIRLoader::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return idleChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                [this] { return isIdleLocked(); });
}

bool DualIRLoader::isIdleLocked() const noexcept
{
    return std::none_of(slots.begin(), slots.end(),
                        [](const auto& s)
                        {
                            return s->requestPending || s->requestInFlight
                                || s->deferredStock.load(std::memory_order_acquire) != kNoDeferredStock;
                        });
}

//==============================================================================
void DualIRLoader::run()
{
    while (!threadShouldExit())
    {
        takeDeferredStockRequests();

        // Without a rate nothing can be installed, but a request can be read and a bad file
        // refused at once.
        const bool ready = prepared.load(std::memory_order_acquire);
        bool handledAny = false;
        for (auto& slot : slots)
        {
            if (threadShouldExit())
                return;
            handledAny = (ready ? serviceRequest(*slot) : checkRequest(*slot)) || handledAny;
        }

        if (!handledAny)
            wait(ready ? kIdlePollMs : kUnpreparedPollMs);
    }
}

bool DualIRLoader::serviceRequest(SlotState& slot)
{
    IRSource source;
    std::uint64_t serial = 0;
    double rate = 0.0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!slot.requestPending)
            return false;

        source = slot.request;
        serial = slot.requestSerial;
        rate = sampleRate;
        slot.requestPending = false;
        slot.requestInFlight = true;
    }

    const AbortCheck stopping = [this] { return threadShouldExit(); };

    juce::AudioBuffer<float> ir;
    double fileRate = 0.0;
    juce::String name;
    int engine = -1;
    Outcome outcome = Outcome::failed;
    IRReadError error = IRReadError::none;
    float levelMatchDb = 0.0f;
    const auto readAndMatch = [&]
    {
        if (!read(source, ir, fileRate, name, error))
            return false;
        // Taken from the file as it is, before resampling, so that it is the same at any rate.
        levelMatchDb = source.isFile ? levelMatchGainDb(ir, fileRate) : 0.0f;
        return true;
    };
    if (readAndMatch() && resampleToRate(ir, fileRate, rate, stopping))
    {
        if (builtHook)
            builtHook();
        outcome = install(
            slot, ir, rate,
            { true, source, name, static_cast<int>(std::lround(fileRate)), levelMatchDb, false }, engine);
    }
    else if (threadShouldExit())
        outcome = Outcome::abandoned;

    // Free the temporary IR here, on the worker, outside the lock.
    ir = juce::AudioBuffer<float>();

    {
        const std::lock_guard<std::mutex> lock(mutex);
        const int roundedRate = static_cast<int>(std::lround(fileRate));
        const bool newest = serial == slot.requestSerial;
        if (newest && outcome == Outcome::installed)
        {
            slot.displayName = name;
            slot.displayLevelDb = levelMatchDb;
            slot.irSampleRate.store(roundedRate, std::memory_order_relaxed);
        }
        else if (newest && outcome == Outcome::failed)
        {
            // Back to what is actually heard.
            const auto& heard = slot.engineContents[static_cast<size_t>(slot.convolution.audibleEngine())];
            slot.hasSource = heard.valid;
            slot.source = heard.valid ? heard.source : IRSource {};
            slot.displayName = heard.valid ? heard.name : juce::String(kNoIRName);
            slot.displayLevelDb = heard.valid ? heard.levelMatchDb : 0.0f;
            if (heard.valid)
            {
                slot.irSampleRate.store(heard.sampleRate, std::memory_order_relaxed);
                if (heard.source.isFile)
                    slot.levelMatch = heard.levelMatched;
            }
        }

        if (outcome == Outcome::failed)
            noteRefusal(slot.lastRefusal, source, error);

        slot.requestInFlight = false;
    }
    idleChanged.notify_all();
    return true;
}

bool DualIRLoader::checkRequest(SlotState& slot)
{
    IRSource source;
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!slot.requestPending || slot.checkedSerial == slot.requestSerial)
            return false;

        source = slot.request;
        serial = slot.requestSerial;
        slot.requestInFlight = true;
    }

    juce::AudioBuffer<float> ir;
    double fileRate = 0.0;
    juce::String name;
    IRReadError error = IRReadError::none;
    const bool readable = read(source, ir, fileRate, name, error);
    const float levelMatchDb = readable && source.isFile ? levelMatchGainDb(ir, fileRate) : 0.0f;
    ir = juce::AudioBuffer<float>();

    {
        const std::lock_guard<std::mutex> lock(mutex);
        slot.requestInFlight = false;
        if (serial == slot.requestSerial && !threadShouldExit())
        {
            if (readable)
            {
                // It stays pending, to be installed at the rate prepare brings.
                const int roundedRate = static_cast<int>(std::lround(fileRate));
                slot.checked = { true, source, name, roundedRate, levelMatchDb, false };
                slot.checkedSerial = serial;
                slot.displayName = name;
                slot.displayLevelDb = levelMatchDb;
                slot.irSampleRate.store(roundedRate, std::memory_order_relaxed);
            }
            else
            {
                // Back to the last good request, which still waits for the prepare.
                const auto& good = slot.checked;
                slot.requestPending = good.valid;
                slot.request = good.valid ? good.source : IRSource {};
                slot.checkedSerial = slot.requestSerial;
                slot.hasSource = good.valid;
                slot.source = slot.request;
                slot.displayName = good.valid ? good.name : juce::String(kNoIRName);
                slot.displayLevelDb = good.valid ? good.levelMatchDb : 0.0f;
                if (good.valid)
                    slot.irSampleRate.store(good.sampleRate, std::memory_order_relaxed);
                noteRefusal(slot.lastRefusal, source, error);
            }
        }
    }
    idleChanged.notify_all();
    return true;
}

bool DualIRLoader::read(const IRSource& source, juce::AudioBuffer<float>& ir, double& fileRate,
                        juce::String& name, IRReadError& error)
{
    const AbortCheck stopping = [this] { return threadShouldExit(); };
    if (!source.isFile)
        return readImpulseResponse(source, ir, fileRate, name, stopping, &error);

    auto pending = std::make_shared<DetachedRead>();
    try
    {
        std::thread(
            [pending, source, hook = fileReadHook]
            {
                if (hook)
                    hook();
                const AbortCheck left = [pending] { return pending->abandoned.load(); };
                pending->ok = readImpulseResponse(source, pending->ir, pending->fileRate, pending->name, left,
                                                  &pending->error);
                {
                    const std::lock_guard<std::mutex> lock(pending->mutex);
                    pending->finished = true;
                }
                pending->finishedChanged.notify_all();
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: read here, as before.
        return readImpulseResponse(source, ir, fileRate, name, stopping, &error);
    }

    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->finished)
    {
        if (threadShouldExit())
        {
            pending->abandoned.store(true);
            keepThisCodeLoaded();
            error = IRReadError::aborted;
            return false;
        }
        pending->finishedChanged.wait_for(lock, std::chrono::milliseconds(kReadPollMs));
    }

    ir = std::move(pending->ir);
    fileRate = pending->fileRate;
    name = pending->name;
    error = pending->error;
    return pending->ok;
}

DualIRLoader::Outcome DualIRLoader::install(SlotState& slot, juce::AudioBuffer<float>& ir,
                                            double builtForRate, EngineContent content, int& engine)
{
    for (;;)
    {
        if (threadShouldExit())
            return Outcome::abandoned;

        {
            const std::lock_guard<std::mutex> engineLock(engineMutex);

            // prepare() has moved to another rate and asked for this slot again.
            if (std::abs(sampleRate - builtForRate) > kRateTolerance)
                return Outcome::superseded;

            const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32>(maxBlockSize),
                                                static_cast<juce::uint32>(numChannels) };
            // The slot's setting as it is now, so that a change made while the file was read
            // holds; the engine's content is noted before setLevelMatch can look at it.
            {
                const std::lock_guard<std::mutex> lock(mutex);
                content.levelMatched = content.source.isFile && slot.levelMatch;
            }
            engine = slot.convolution.install(ir, spec, gainOf(content));
            if (engine >= 0)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                slot.engineContents[static_cast<size_t>(engine)] = content;
                return Outcome::installed;
            }
        }

        // A cross-fade is running; only the audio thread ends it.
        wait(kFadeRetryMs);
    }
}
} // namespace amp_dsp
