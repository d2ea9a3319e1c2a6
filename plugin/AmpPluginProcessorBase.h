#pragma once

#include "dsp/chain/AmpChain.h"
#include "dsp/chain/BypassDelay.h"
#include "plugin/midi/MidiControl.h"
#include "plugin/parameters/CommonParameterReader.h"
#include "plugin/parameters/HostBypassSwitch.h"
#include "plugin/parameters/SoundChangeOrder.h"
#include "plugin/state/FactoryPresets.h"
#include "plugin/state/LiveSound.h"
#include "plugin/state/PresetManager.h"
#include "plugin/state/RestoreAnnouncer.h"
#include "plugin/state/SavedState.h"
#include "plugin/state/Sound.h"
#include "plugin/tuner/TunerFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

namespace amp_ui
{
/** The plug-in processor that hosts one amplifier: its parameters, the signal chain
    around the engine and the saved state. An amplifier derives from it, adds its own
    parameters, engine and editor, and sends its parameters to the engine. */
class AmpPluginProcessorBase : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

    /** The factory presets become the host's programs, in order; without any, the host sees
        one program, "Default". */
    AmpPluginProcessorBase(const juce::String& name, ParameterLayout layout,
                           std::unique_ptr<amp_dsp::AmpEngine> engine,
                           std::vector<FactoryPreset> factoryPresets = {});
    ~AmpPluginProcessorBase() override;

    /** Appends the twelve parameters every amplifier shares, after the amp's own, and the
        bypass after them, last of all. */
    static void addCommonParameters(ParameterLayout& layout);

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the signal state of every stage and keeps the settings, so that the next block
        sounds exactly as the first one after prepareToPlay would. Not for the audio thread:
        the caller keeps the audio callback out meanwhile (the standalone application holds
        the device's callback lock for the few microseconds it takes). */
    void clearSignalState();

    /** Sees every processed block as it leaves processBlock: the standalone application
        records the amp's output through it. Called on the audio thread; it must neither
        allocate nor wait. */
    class OutputTap
    {
    public:
        virtual ~OutputTap() = default;

        /** The block's output channels (numChannels of them, numSamples long). */
        virtual void blockProcessed(const juce::AudioBuffer<float>& buffer, int numChannels,
                                    int numSamples) noexcept = 0;
    };

    /** Sets the tap (nullptr for none). The caller keeps the audio callback out while it
        changes it, so that no block is still in the old tap once this returns. */
    void setOutputTap(OutputTap* tap) noexcept { outputTap.store(tap, std::memory_order_release); }
    OutputTap* getOutputTap() const noexcept { return outputTap.load(std::memory_order_acquire); }

    /** A host that bypasses without the bypass parameter: the dry input, delayed by the
        reported latency, from this block on. */
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The amp's own bypass parameter (ID "bypass"), which hosts' bypass switches move and
        the editor's footswitch shows. Bypassed, processBlock's output is the input delayed by
        the reported latency (bit for bit once the glide is over); either way the switch glides
        over kBypassGlideSeconds. The amp keeps running meanwhile, so that coming back is as
        smooth as going, and the tuner keeps reading the input.
        In the LV2 build it returns a HostBypassSwitch in front of that parameter instead,
        since JUCE's LV2 wrapper writes the host's enabled port into it at every block: the
        host's switch moves the bypass when it changes, and the footswitch, a patch:Set, a
        restored state or a pedal holds while it stays. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    static constexpr double kBypassGlideSeconds = 0.010;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** setStateInformation with an answer: the cabinet paths the state names when it was
        accepted and applied, nothing when it was refused and nothing changed. */
    std::optional<SavedState::CabinetPaths> restoreState(const void* data, int sizeInBytes);

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Sends the amplifier's own parameters to the engine; called after the common ones.
        Each is read through playing(), so that a change of sound lands in order. */
    virtual void pushAmpParameters() = 0;

    /** Which way a parameter's level goes as its value rises: +1 louder, -1 quieter, 0 for
        neither or either (a choice, a blend). A change of sound glides the ones that turn the
        level down first. The base knows the common parameters; an amplifier adds its own. */
    virtual int levelDirection(const juce::String& parameterID) const;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** Supply sag of the last block in dB, for the editor's meter. */
    float getSagMeterDb() const noexcept { return sagMeterDb.load(std::memory_order_relaxed); }

    /** The highest input (after the input gain) and output sample magnitudes, linear, of
        the blocks processed since the last call; each call starts a new span. For the
        editor's meters; any thread. */
    float takeInputPeak() noexcept { return inputPeak.exchange(0.0f, std::memory_order_relaxed); }
    float takeOutputPeak() noexcept { return outputPeak.exchange(0.0f, std::memory_order_relaxed); }

    /** The tuner: on or off, the reference pitch and "Mute while tuning" (both saved with
        the state), and the input it reads, for a TunerAnalysisThread. */
    TunerFeed& getTuner() noexcept { return tuner; }
    const TunerFeed& getTuner() const noexcept { return tuner; }

    /** The editor's scale, 1 for its designed size, within EditorScale's limits: saved with
        the state (not a parameter, so hosts neither see nor automate it); the editor
        follows it and sets it. Any thread. */
    float getEditorScale() const noexcept { return editorScale.load(std::memory_order_relaxed); }
    void setEditorScale(float scale) noexcept;

    /** The signal chain, for read-only inspection (editor, tests). */
    const amp_dsp::AmpChain& getChain() const noexcept { return chain; }

    /** Presets, the A/B pair and the editor's undo history. */
    PresetManager& getPresets() noexcept { return *presets; }
    const PresetManager& getPresets() const noexcept { return *presets; }

    /** The sound playing now, made the playing one, written as a user preset file holds
        it: LiveSound's capture, apply and writeState. */
    Sound captureSound() const;
    void applySound(const Sound& sound);
    void writeSoundState(juce::MemoryBlock& destData);

    /** The MIDI input: program changes, learned controllers, the channel listened on. */
    MidiControl& getMidi() noexcept { return *midiControl; }
    const MidiControl& getMidi() const noexcept { return *midiControl; }

    /** The cabinet stage: the editor loads files into it and shows its names. */
    amp_dsp::DualIRLoader& getIRLoader() noexcept { return chain.getIRLoader(); }
    const amp_dsp::DualIRLoader& getIRLoader() const noexcept { return chain.getIRLoader(); }

    juce::AudioProcessorValueTreeState apvts;

protected:
    amp_dsp::AmpEngine* getEngine() const noexcept { return chain.getEngine(); }

    /** Where the audio thread reads a parameter this block: held at its old value while a
        change of sound waits for it, else the parameter itself. Audio thread. */
    const std::atomic<float>* playing(const std::atomic<float>* raw) const noexcept
    {
        return soundChange.source(raw);
    }

private:
    class LatencyFollower;

    /** Feeds a mono input to both outputs and clears outputs without an input; returns the
        number of channels the chain processes. */
    int routeInputChannels(juce::AudioBuffer<float>& buffer) const noexcept;

    /** The chain, then the bypass's glide to and from the delayed dry input, over a piece of
        the block no longer than the chain's block size. Audio thread. */
    void processPiece(juce::AudioBuffer<float>& piece, int numChannels) noexcept;

    /** Reports the latency of the oversampler in use to the host when it differs from the
        last report. Message thread. */
    void updateReportedLatency();

    amp_dsp::AmpChain chain;
    SoundChangeOrder soundChange;
    amp_dsp::BypassDelay bypassDelay;
    juce::AudioBuffer<float> dryPiece; // the bypass's delayed input; sized by prepareToPlay
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassMix; // 1: dry only
    const std::atomic<float>* bypassValue = nullptr;
    std::unique_ptr<HostBypassSwitch> hostBypassSwitch; // the LV2 build's only
    TunerFeed tuner;
    juce::String processorName;
    std::atomic<float> sagMeterDb { 0.0f };
    std::atomic<float> editorScale { 1.0f };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f }; // raised by the audio thread only
    std::atomic<OutputTap*> outputTap { nullptr };
    std::unique_ptr<LatencyFollower> latencyFollower;
    const CommonParameterReader commonParameters;
    LiveSound liveSound;

    const std::vector<FactoryPreset> factoryPresets;
    std::unique_ptr<PresetManager> presets; // it listens to the parameters
    std::unique_ptr<RestoreAnnouncer> restoreAnnouncer; // it sets the parameters
    std::unique_ptr<MidiControl> midiControl; // it sets the parameters and loads presets

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpPluginProcessorBase)
};
} // namespace amp_ui
