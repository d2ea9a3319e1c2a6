#include "plugin/AmpPluginProcessorBase.h"

#include "dsp/core/StageRate.h"
#include "plugin/midi/MidiMapState.h"
#include "plugin/parameters/CommonParameters.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/parameters/ParameterReads.h"
#include "plugin/state/EditorScale.h"
#include "plugin/state/SavedState.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_ui
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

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
      liveSound(
          apvts, chain.getIRLoader(), soundChange,
          [this](const juce::String& id) { return levelDirection(id); },
          [this](juce::ValueTree& tree)
          {
              if (midiControl != nullptr)
                  midiControl->writeLiveValues(tree);
          }),
      factoryPresets(std::move(factory))
{
    bypassValue = apvts.getRawParameterValue(ParameterIDs::bypass);
    if (wrapperType == wrapperType_LV2)
        hostBypassSwitch = std::make_unique<HostBypassSwitch>(*apvts.getParameter(ParameterIDs::bypass));

    for (const auto* id : kListenedParameters)
        apvts.addParameterListener(id, this);

    presets = std::make_unique<PresetManager>(liveSound, factoryPresets);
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
    layout.add(makeParameter(CommonParameters::bypass));
}

juce::AudioProcessorParameter* AmpPluginProcessorBase::getBypassParameter() const
{
    if (hostBypassSwitch != nullptr)
        return hostBypassSwitch.get();
    return apvts.getParameter(ParameterIDs::bypass);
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
    dryPiece.setSize(static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
    bypassMix.reset(spec.sampleRate, kBypassGlideSeconds);
    bypassMix.setCurrentAndTargetValue(params::readToggle(bypassValue).value_or(false) ? 1.0f : 0.0f);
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

    // The blocks where a change of sound starts and where it lets its held parameters go
    // hand their values to the engine as a new sound's.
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
        // The tuner too reads what the amp receives, bypassed or not.
        tuner.push(buffer, numChannels, inputGain);

        if (const auto bypassed = params::readToggle(bypassValue))
            bypassMix.setTargetValue(*bypassed ? 1.0f : 0.0f);
        const int pieceLength = dryPiece.getNumSamples() > 0 ? dryPiece.getNumSamples() : numSamples;
        for (int start = 0; start < numSamples; start += pieceLength)
        {
            juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), numChannels, start,
                                           std::min(pieceLength, numSamples - start));
            processPiece(piece, numChannels);
        }
        tuner.applyMute(buffer, numChannels);

        raisePeak(outputPeak, finitePeak(buffer, numChannels, numSamples));
    }

    const auto* engine = chain.getEngine();
    sagMeterDb.store(engine != nullptr ? engine->getSagDb() : 0.0f, std::memory_order_relaxed);

    if (auto* tap = outputTap.load(std::memory_order_acquire))
        tap->blockProcessed(buffer, std::min(getTotalNumOutputChannels(), buffer.getNumChannels()),
                            numSamples);
}

void AmpPluginProcessorBase::processPiece(juce::AudioBuffer<float>& piece, int numChannels) noexcept
{
    const int numSamples = piece.getNumSamples();
    juce::dsp::AudioBlock<float> block(piece.getArrayOfWritePointers(), static_cast<size_t>(numChannels),
                                       static_cast<size_t>(numSamples));

    // Not bypassed and not gliding: the amp alone; the delay only remembers the input.
    const bool dryHeard = bypassMix.isSmoothing() || bypassMix.getTargetValue() > 0.0f;
    const int dryChannels = std::min(numChannels, dryPiece.getNumChannels());
    if (!dryHeard || dryChannels < numChannels || numSamples > dryPiece.getNumSamples())
    {
        bypassDelay.push(piece, numChannels);
        chain.process(block);
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        dryPiece.copyFrom(channel, 0, piece, channel, 0, numSamples);
    chain.process(block);

    // As late as the amp is now, after a switch of oversampling this piece may have made.
    juce::AudioBuffer<float> dry(dryPiece.getArrayOfWritePointers(), numChannels, numSamples);
    bypassDelay.process(dry, numChannels, chain.getOversamplingLatency());

    if (!bypassMix.isSmoothing())
    {
        for (int channel = 0; channel < numChannels; ++channel)
            piece.copyFrom(channel, 0, dry, channel, 0, numSamples);
        return;
    }

    // The ends of the glide take one side whole, so that neither brings in a stray value.
    for (int i = 0; i < numSamples; ++i)
    {
        const float dryShare = bypassMix.getNextValue();
        if (dryShare <= 0.0f)
            continue;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* out = piece.getWritePointer(channel);
            const float drySample = dry.getSample(channel, i);
            out[i] = dryShare >= 1.0f ? drySample : out[i] * (1.0f - dryShare) + drySample * dryShare;
        }
    }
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

    // The bypass parameter's glide goes on meanwhile, so that the blocks after these find it
    // where the parameter has it by now.
    if (const auto bypassed = params::readToggle(bypassValue))
        bypassMix.setTargetValue(*bypassed ? 1.0f : 0.0f);
    bypassMix.skip(buffer.getNumSamples());
}

//==============================================================================
void AmpPluginProcessorBase::getStateInformation(juce::MemoryBlock& destData)
{
    auto parameters = apvts.copyState();
    midiControl->writeLiveValues(parameters);
    auto paths = liveSound.cabinetPaths();
    const auto extras = presets->prepareSave(parameters, paths);
    SavedState::writeTunerSettings(parameters, { tuner.getReferenceHz(), tuner.getMuteWhileTuning() });
    SavedState::writeEditorScale(parameters, getEditorScale());
    MidiMapState::write(parameters, midiControl->getMap()); // the rig: after side B took its copy
    SavedState::write(parameters, paths, *this, extras, destData);
}

void AmpPluginProcessorBase::setEditorScale(float scale) noexcept
{
    editorScale.store(EditorScale::clamp(scale), std::memory_order_relaxed);
}

void AmpPluginProcessorBase::writeSoundState(juce::MemoryBlock& destData)
{
    liveSound.writeState(destData);
}

Sound AmpPluginProcessorBase::captureSound() const
{
    return liveSound.capture();
}

void AmpPluginProcessorBase::applySound(const Sound& sound)
{
    liveSound.apply(sound);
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
    setEditorScale(restored->editorScale);
    apvts.replaceState(restored->parameters);
    liveSound.restoreCabinetSlot(Slot::A, restored->paths.slotA, restored->paths.matchLevelA);
    liveSound.restoreCabinetSlot(Slot::B, restored->paths.slotB, restored->paths.matchLevelB);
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

void AmpPluginProcessorBase::parameterChanged(const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterIDs::irAStock)
        liveSound.stockParameterChanged(Slot::A, newValue);
    else if (parameterID == ParameterIDs::irBStock)
        liveSound.stockParameterChanged(Slot::B, newValue);
}

void AmpPluginProcessorBase::updateReportedLatency()
{
    const int latency = chain.getOversamplingLatency();
    if (latency != getLatencySamples())
        setLatencySamples(latency);
}
} // namespace amp_ui
