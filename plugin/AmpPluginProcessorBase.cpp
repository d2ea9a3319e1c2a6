#include "plugin/AmpPluginProcessorBase.h"

#include "dsp/cabinet/StockCabinetNames.h"
#include "dsp/core/StageRate.h"
#include "plugin/midi/MidiMapState.h"
#include "plugin/parameters/CommonParameters.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/parameters/ParameterReads.h"
#include "plugin/state/SavedState.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

/** Without a lock, so that the audio thread may ask: JUCE's own isThisTheMessageThread()
    takes a mutex, which the message thread holds too. The message thread is set once, at
    start-up, and JUCE itself reads it unlocked the same way. */
bool isThisTheMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr
        && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

constexpr int kMinimumBlockSize = 64;

// Parameters that need an action beyond polling: a stock cabinet is loaded by the loader's
// worker. (An oversampling change needs none: the latency follower reports it once the
// audio thread has switched.)
const std::array<const char*, 2> kListenedParameters {
    ParameterIDs::irAStock,
    ParameterIDs::irBStock,
};

/** The largest finite sample magnitude of the first numChannels channels. */
float finitePeak(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = buffer.getReadPointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            const float magnitude = std::abs(samples[i]);
            if (magnitude > peak && std::isfinite(magnitude))
                peak = magnitude;
        }
    }
    return peak;
}

/** Raises a held peak; only the audio thread raises it, and readers only take it. */
void raisePeak(std::atomic<float>& held, float peak) noexcept
{
    if (peak > held.load(std::memory_order_relaxed))
        held.store(peak, std::memory_order_relaxed);
}
} // namespace

//==============================================================================
/** Polls, on the message thread, for an oversampler switch made by the audio thread, and
    then reports the new latency. The audio thread itself may not call into the host, and a
    report made when the parameter changes would come before the switch and name the old
    figure. */
class AmpPluginProcessorBase::LatencyFollower final : public juce::Timer
{
public:
    explicit LatencyFollower(AmpPluginProcessorBase& processorToFollow) : owner(processorToFollow)
    {
        startTimer(kIntervalMs);
    }

    ~LatencyFollower() override { stopTimer(); }

    void timerCallback() override
    {
        if (owner.chain.takeLatencyChange())
            owner.updateReportedLatency();
    }

private:
    static constexpr int kIntervalMs = 20;
    AmpPluginProcessorBase& owner;
};

//==============================================================================
AmpPluginProcessorBase::AmpPluginProcessorBase(const juce::String& name, ParameterLayout layout,
                                               std::unique_ptr<amp_dsp::AmpEngine> engine,
                                               std::vector<FactoryPreset> factory)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, SavedState::kStateType, std::move(layout)),
      chain(std::move(engine)),
      processorName(name),
      latencyFollower(std::make_unique<LatencyFollower>(*this)),
      commonParameters(apvts),
      factoryPresets(std::move(factory))
{
    for (const auto* id : kListenedParameters)
        apvts.addParameterListener(id, this);

    presets = std::make_unique<PresetManager>(*this, factoryPresets);
    restoreAnnouncer = std::make_unique<RestoreAnnouncer>();
    midiControl = std::make_unique<MidiControl>(*this, apvts, *this,
                                                [this](int program) { presets->selectEntry(program); });
    midiControl->addSwitch(MidiControl::kTunerSwitch, "Tuner", [this](bool on) { tuner.setOn(on); });
}

AmpPluginProcessorBase::~AmpPluginProcessorBase()
{
    midiControl.reset();
    restoreAnnouncer.reset();
    presets.reset();
    latencyFollower.reset();

    for (const auto* id : kListenedParameters)
        apvts.removeParameterListener(id, this);
}

void AmpPluginProcessorBase::addCommonParameters(ParameterLayout& layout)
{
    for (const auto* spec : CommonParameters::kAll)
        layout.add(makeParameter(*spec));
}

//==============================================================================
const juce::String AmpPluginProcessorBase::getName() const
{
    return processorName;
}

double AmpPluginProcessorBase::getTailLengthSeconds() const
{
    return 2.5;
}
bool AmpPluginProcessorBase::acceptsMidi() const
{
    return true;
}
bool AmpPluginProcessorBase::producesMidi() const
{
    return false;
}
bool AmpPluginProcessorBase::isMidiEffect() const
{
    return false;
}
bool AmpPluginProcessorBase::hasEditor() const
{
    return true;
}

// The host's programs are the factory presets; their names are fixed.
int AmpPluginProcessorBase::getNumPrograms()
{
    return std::max(1, presets->getNumFactoryPresets());
}
int AmpPluginProcessorBase::getCurrentProgram()
{
    return presets->getCurrentProgram();
}
void AmpPluginProcessorBase::setCurrentProgram(int index)
{
    presets->selectProgram(index);
}
const juce::String AmpPluginProcessorBase::getProgramName(int index)
{
    if (presets->getNumFactoryPresets() == 0)
        return index == 0 ? "Default" : "";
    return presets->getFactoryPresetName(index);
}
void AmpPluginProcessorBase::changeProgramName(int, const juce::String&) { }

bool AmpPluginProcessorBase::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto monoOrStereo = [](const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return monoOrStereo(layouts.getMainOutputChannelSet()) && monoOrStereo(layouts.getMainInputChannelSet());
}

//==============================================================================
void AmpPluginProcessorBase::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::dsp::ProcessSpec spec {
        amp_dsp::stageSampleRate(sampleRate),
        static_cast<juce::uint32>(std::max(kMinimumBlockSize, maximumExpectedSamplesPerBlock)),
        static_cast<juce::uint32>(std::clamp(getTotalNumOutputChannels(), 1, 2)),
    };

    commonParameters.applyTo(chain, soundChange);
    pushAmpParameters();
    chain.prepare(spec);
    bypassDelay.prepare(static_cast<int>(spec.numChannels), chain.getMaximumOversamplingLatency());
    tuner.prepare(spec.sampleRate);

    setLatencySamples(chain.getOversamplingLatency());
}

void AmpPluginProcessorBase::releaseResources()
{
    clearSignalState();
}

void AmpPluginProcessorBase::clearSignalState()
{
    chain.release();
    bypassDelay.reset();
}

int AmpPluginProcessorBase::routeInputChannels(juce::AudioBuffer<float>& buffer) const noexcept
{
    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    if (numInputs == 1 && numOutputs == 2)
    {
        if (numSamples > 0 && !buffer.hasBeenCleared())
            buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
    }
    else
    {
        for (int channel = numInputs; channel < numOutputs; ++channel)
            buffer.clear(channel, 0, numSamples);
    }

    return std::min(numOutputs, 2);
}

void AmpPluginProcessorBase::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Before the parameters are read, so that a pedal's move counts in this block. The amp
    // makes no MIDI: nothing is handed on (an LV2 host would get the input back otherwise).
    midiControl->process(midi);
    midi.clear();

    const int numChannels = routeInputChannels(buffer);
    const int numSamples = buffer.getNumSamples();
    bypassDelay.push(buffer, numChannels);

    // The block where a change of sound lets its held parameters go hands them to the
    // engine as a new sound's.
    if (soundChange.advance(numSamples, chain.getSpec().sampleRate))
        if (auto* engine = chain.getEngine())
            engine->takeNextValuesAsNewSound();
    commonParameters.applyTo(chain, soundChange);
    pushAmpParameters();

    if (numChannels > 0 && numSamples > 0)
    {
        // The input meter shows what the amp receives, so that the input gain is set by it.
        const float inputGain = juce::Decibels::decibelsToGain(chain.getInputStage().getInputLevelDb());
        raisePeak(inputPeak, finitePeak(buffer, numChannels, numSamples) * inputGain);
        tuner.push(buffer, numChannels, inputGain); // the tuner too reads what the amp receives

        juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), static_cast<size_t>(numChannels),
                                           static_cast<size_t>(numSamples));
        chain.process(block);
        tuner.applyMute(buffer, numChannels);

        raisePeak(outputPeak, finitePeak(buffer, numChannels, numSamples));
    }

    const auto* engine = chain.getEngine();
    sagMeterDb.store(engine != nullptr ? engine->getSagDb() : 0.0f, std::memory_order_relaxed);

    if (auto* tap = outputTap.load(std::memory_order_acquire))
        tap->blockProcessed(buffer, std::min(getTotalNumOutputChannels(), buffer.getNumChannels()),
                            numSamples);
}

void AmpPluginProcessorBase::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Pedals keep working while the host bypasses the amp: the sound is ready when it is back.
    midiControl->process(midi);
    midi.clear();

    // The host keeps compensating the latency while the plug-in is bypassed, so the dry
    // signal must be as late as the processed one would be.
    const int numChannels = routeInputChannels(buffer);
    tuner.push(buffer, numChannels, juce::Decibels::decibelsToGain(chain.getInputStage().getInputLevelDb()));
    bypassDelay.process(buffer, numChannels, chain.getOversamplingLatency());
    tuner.applyMute(buffer, numChannels);
}

//==============================================================================
void AmpPluginProcessorBase::getStateInformation(juce::MemoryBlock& destData)
{
    auto parameters = apvts.copyState();
    midiControl->writeLiveValues(parameters);
    auto paths = cabinetPaths();
    const auto extras = presets->prepareSave(parameters, paths);
    SavedState::writeTunerSettings(parameters, { tuner.getReferenceHz(), tuner.getMuteWhileTuning() });
    MidiMapState::write(parameters, midiControl->getMap()); // the rig: after side B took its copy
    SavedState::write(parameters, paths, *this, extras, destData);
}

void AmpPluginProcessorBase::writeSoundState(juce::MemoryBlock& destData)
{
    auto parameters = apvts.copyState();
    midiControl->writeLiveValues(parameters);
    SavedState::write(parameters, cabinetPaths(), *this, destData);
}

SavedState::CabinetPaths AmpPluginProcessorBase::cabinetPaths() const
{
    const auto& loader = getIRLoader();
    SavedState::CabinetPaths paths { loader.getIRPath(Slot::A), loader.getIRPath(Slot::B) };
    paths.matchLevelA = paths.slotA.isEmpty() || loader.getLevelMatch(Slot::A);
    paths.matchLevelB = paths.slotB.isEmpty() || loader.getLevelMatch(Slot::B);
    return paths;
}

Sound AmpPluginProcessorBase::captureSound() const
{
    Sound sound;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (const auto& id = ranged->getParameterID(); !isInstanceParameter(id))
                sound.values[id] = apvts.getRawParameterValue(id)->load();

    sound.paths = cabinetPaths();
    return sound;
}

void AmpPluginProcessorBase::applySound(const Sound& sound)
{
    // What turns the level up waits until what turns it down has landed.
    std::vector<const std::atomic<float>*> raising;
    for (const auto& [id, value] : sound.values)
        if (const auto* raw = apvts.getRawParameterValue(id); raw != nullptr && !isInstanceParameter(id))
            if ((value - raw->load()) * static_cast<float>(levelDirection(id)) > 0.0f)
                raising.push_back(raw);
    soundChange.begin(raising);

    // A host records a change made on its message thread only inside a gesture.
    const bool asGestures = isThisTheMessageThread();
    for (const auto& [id, value] : sound.values)
    {
        auto* parameter = apvts.getParameter(id);
        if (parameter == nullptr || isInstanceParameter(id)
            || apvts.getRawParameterValue(id)->load() == heldValue(*parameter, value))
            continue;

        if (asGestures)
            parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        if (asGestures)
            parameter->endChangeGesture();
    }

    applyCabinetSlot(Slot::A, sound.paths.slotA, sound.paths.matchLevelA,
                     commonParameters.rawValue(CommonParameters::irAStock));
    applyCabinetSlot(Slot::B, sound.paths.slotB, sound.paths.matchLevelB,
                     commonParameters.rawValue(CommonParameters::irBStock));
}

int AmpPluginProcessorBase::levelDirection(const juce::String& parameterID) const
{
    if (parameterID == ParameterIDs::inputGain || parameterID == ParameterIDs::outputLevel
        || parameterID == ParameterIDs::postLpf)
        return 1;
    if (parameterID == ParameterIDs::postHpf)
        return -1;
    return 0;
}

void AmpPluginProcessorBase::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

std::optional<SavedState::CabinetPaths> AmpPluginProcessorBase::restoreState(const void* data,
                                                                             int sizeInBytes)
{
    auto restored = SavedState::read(data, sizeInBytes, *this);
    if (!restored)
        return std::nullopt;

    // The map is the rig's, not a parameter's: out of the tree before it becomes the live one.
    const auto midiMap = MidiMapState::take(restored->parameters);

    std::vector<float> before;
    for (const auto* parameter : getParameters())
        before.push_back(parameter->getValue());

    presets->prepareRestore(*restored);
    tuner.setReferenceHz(restored->tuner.referenceHz);
    tuner.setMuteWhileTuning(restored->tuner.muteWhileTuning);
    apvts.replaceState(restored->parameters);
    restoreCabinetSlot(Slot::A, restored->paths.slotA, restored->paths.matchLevelA,
                       commonParameters.rawValue(CommonParameters::irAStock));
    restoreCabinetSlot(Slot::B, restored->paths.slotB, restored->paths.matchLevelB,
                       commonParameters.rawValue(CommonParameters::irBStock));
    presets->finishRestore();
    midiControl->setMap(midiMap); // a state without a map has none

    // The steps taken before belong to another sound: undoing one now would mix the two.
    presets->getHistory().clear();

    if (wrapperType == wrapperType_VST3)
    {
        std::vector<RestoreAnnouncer::Change> changes;
        const auto& parameters = getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (const float after = parameters[i]->getValue(); after != before[static_cast<size_t>(i)])
                changes.push_back({ parameters[i], before[static_cast<size_t>(i)], after });
        if (!changes.empty())
            restoreAnnouncer->announce(std::move(changes));
    }
    return restored->paths;
}

void AmpPluginProcessorBase::applyCabinetSlot(Slot slot, const juce::String& path, bool matchLevel,
                                              const std::atomic<float>* stockParam)
{
    auto& loader = getIRLoader();
    if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
    {
        if (loader.getIRPath(slot) != path)
            loader.loadFile(slot, juce::File(path), matchLevel);
        else if (loader.getLevelMatch(slot) != matchLevel)
            loader.setLevelMatch(slot, matchLevel);
        return;
    }

    // A changed stock parameter has already asked for its cabinet; the slot still needs
    // one when it plays a file.
    if (loader.getIRPath(slot).isNotEmpty())
        restoreCabinetSlot(slot, {}, matchLevel, stockParam);
}

void AmpPluginProcessorBase::restoreCabinetSlot(Slot slot, const juce::String& path, bool matchLevel,
                                                const std::atomic<float>* stockParam)
{
    // A saved file plays again only where it still is; a path that is not absolute means
    // nothing on this machine. Otherwise the slot gets the stock cabinet saved for it.
    if (juce::File::isAbsolutePath(path))
    {
        const juce::File file(path);
        if (file.existsAsFile())
        {
            getIRLoader().loadFile(slot, file, matchLevel);
            return;
        }
    }

    if (const auto index = params::readChoice(stockParam, amp_dsp::kNumStockCabinets))
    {
        lastStockIndex[static_cast<size_t>(slot)].store(*index);
        getIRLoader().selectStock(slot, *index);
    }
}

void AmpPluginProcessorBase::parameterChanged(const juce::String& parameterID, float newValue)
{
    if (parameterID != ParameterIDs::irAStock && parameterID != ParameterIDs::irBStock)
        return;

    const auto slot = parameterID == ParameterIDs::irAStock ? Slot::A : Slot::B;
    if (!std::isfinite(newValue))
        return;

    const int index = static_cast<int>(
        std::clamp(std::trunc(newValue), 0.0f, static_cast<float>(amp_dsp::kNumStockCabinets - 1)));

    // JUCE notifies the first set of a parameter even when the value is unchanged; the
    // stock cabinet the slot already holds must not replace a file loaded into it.
    auto& last = lastStockIndex[static_cast<size_t>(slot)];
    if (last.exchange(index) == index)
        return;

    // Host automation can arrive on the audio thread, which must neither lock nor
    // allocate: there the loader only stores the index for its worker.
    if (isThisTheMessageThread())
        getIRLoader().selectStock(slot, index);
    else
        getIRLoader().requestStockFromAnyThread(slot, index);
}

void AmpPluginProcessorBase::updateReportedLatency()
{
    const int latency = chain.getOversamplingLatency();
    if (latency != getLatencySamples())
        setLatencySamples(latency);
}
} // namespace amp_ui
