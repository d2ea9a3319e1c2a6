#pragma once

#include "plugin/midi/MidiMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace amp_ui
{
/** The amp's MIDI input: program changes load presets, and controllers drive the controls
    they were learned for.

    - A program change N (on the channel listened on) asks the program handler for entry N
      of the preset list. The audio thread only leaves the number in a one-place mailbox
      (the newest number wins: of a burst of program changes only the last one matters);
      the message thread takes it at its next tick, every 10 ms.
    - A controller bound to a parameter sets it on the audio thread itself, in the block
      that brings it, so that the sound follows the pedal at once and an offline render of
      the same MIDI sounds the same. It writes the parameter's value and the value the
      stages read, and tells the processor's own parameter actions (a stock cabinet is
      requested), all without lock or allocation. The message thread then tells everyone
      else as if the control had been turned there, with the value the pedal set last: the
      host, the editor's controls, the parameter tree. So a pedal behaves like automation:
      the host sees the value, and no undo step is made.
    - Responses: a continuous control follows the controller across its whole travel (0 is
      its minimum, 127 its maximum, the parameter's own skew in between) and then glides
      with the parameter's own smoothing; a toggle is on from 64 up and off below; a choice
      of n items splits the controller's 128 values into n equal spans (two items: 0 to 63
      and 64 to 127, like a toggle; three: 0 to 42, 43 to 85, 86 to 127).
    - Learning: arm a control, and the next learnable controller that moves (on the channel
      listened on) drives it. A control has one controller at most; one controller may
      drive several controls.

    Targets are the processor's parameters, in host order, and the switches added with
    addSwitch (the tuner; the amp's own bypass would be another). Everything but process is
    for the message thread, unless it says otherwise. */
class MidiControl : private juce::Timer
{
public:
    enum class Response
    {
        continuous,
        toggle,
        choice,
    };

    struct Target
    {
        juce::String id; // a parameter ID, or the switch's own
        juce::String name; // as shown to the user: "Volume", "Tuner"
        Response response = Response::continuous;
        int numItems = 0; // a choice's
    };

    static constexpr int kMaxTargets = 32;

    /** The tuner's on/off switch, which the processor adds. */
    static constexpr const char* kTunerSwitch = "tuner";

    /** How often the message thread takes what the audio thread left. */
    static constexpr int kTickMs = 10;

    /** Loads program N (0 to 127) as a program change asks; called on the message thread. */
    using ProgramHandler = std::function<void(int program)>;

    /** parameterActions is told of each value a controller sets, on the audio thread, as
        the parameter tree would tell it of host automation there (the processor's own
        listener, which must not lock then). */
    MidiControl(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                juce::AudioProcessorValueTreeState::Listener& parameterActions, ProgramHandler programs);
    ~MidiControl() override;

    /** Adds a control that is not a parameter: an on/off switch, set from the audio thread
        (so set must neither lock nor allocate). Only before the processor plays. */
    void addSwitch(const juce::String& id, const juce::String& name, std::function<void(bool)> set);

    //==============================================================================
    /** Audio thread: reads the block's MIDI. Never locks, allocates or waits. */
    void process(const juce::MidiBuffer& midi) noexcept;

    //==============================================================================
    const std::vector<Target>& getTargets() const noexcept { return targets; }
    bool isTarget(const juce::String& targetId) const { return indexOf(targetId) >= 0; }

    /** The next learnable controller moved drives this control (replacing the one it had). */
    void armLearn(const juce::String& targetId);
    void cancelLearn();
    std::optional<juce::String> getArmedTarget() const;
    bool isArmed(const juce::String& targetId) const { return getArmedTarget() == targetId; }

    /** Binds a controller to a control directly (a map file, the map dialog); false when the
        control is unknown or the controller not learnable. */
    bool bind(const juce::String& targetId, int controller);

    /** The control is no longer driven by any controller ("Forget MIDI"). */
    void forget(const juce::String& targetId);

    std::optional<int> getController(const juce::String& targetId) const;

    /** The channel listened on for program changes and controllers: midi::kAnyChannel or 1
        to 16 (anything else is any). */
    void setChannel(int channel);
    int getChannel() const noexcept { return listenChannel.load(std::memory_order_relaxed); }

    /** The channel and the bindings, in target order. Any thread. */
    midi::MidiMap getMap() const;

    /** Replaces the map (a restored state: any thread but the audio thread). Bindings of
        unknown controls or unlearnable controllers are dropped; a learn in progress ends. */
    void setMap(const midi::MidiMap& map);

    /** Tells listeners, on the message thread, whenever the map or the learning changes. */
    juce::ChangeBroadcaster& getBroadcaster() noexcept { return broadcaster; }

    /** What the message thread's tick does: loads a program asked for, completes a learn and
        tells the host and the editor of the values the controllers set. An offline renderer,
        which runs no message loop, calls it itself between blocks. */
    void dispatchPending();

    /** Puts the values controllers set into a copy of the parameter tree where the tree has
        not caught up with them yet (it does so only when the message thread next sets
        them), so that a state saved at any moment holds what plays. Any thread. */
    void writeLiveValues(juce::ValueTree& parameterTree) const;

private:
    struct Slot
    {
        juce::RangedAudioParameter* parameter = nullptr; // or a switch:
        std::function<void(bool)> setSwitch;
        std::atomic<float>* raw = nullptr; // the value the stages read
        Response response = Response::continuous;
        int numItems = 0;
        std::atomic<int> controller { -1 };
        std::atomic<float> lastValue { 0.0f }; // normalised, as a controller last set it
    };

    void timerCallback() override { dispatchPending(); }

    int indexOf(const juce::String& targetId) const;
    /** Fills the next slot and publishes it; false when all are taken. */
    Slot* addTarget(Target target);
    void controllerMoved(int controller, int value) noexcept;
    void apply(size_t index, int value) noexcept;
    bool completeLearn();
    void notifyValues();

    static constexpr std::int64_t kNothing = -1;

    juce::AudioProcessorValueTreeState::Listener& actions;
    ProgramHandler programHandler;
    std::vector<Target> targets;
    std::array<Slot, kMaxTargets> slots;
    std::atomic<int> numSlots { 0 }; // published after the slot is filled

    std::atomic<int> listenChannel { midi::kAnyChannel };
    std::atomic<int> pendingProgram { -1 };
    std::atomic<std::uint32_t> pendingValues { 0 }; // slots a controller set since the last tick
    std::atomic<std::uint32_t> setByController { 0 }; // slots a controller ever set

    // A learn: the armed token is generation × kMaxTargets + slot; the audio thread leaves
    // token × 128 + controller in captured, which the message thread accepts only while the
    // same token is armed, so that a learn cancelled or re-armed meanwhile binds nothing.
    std::atomic<std::int64_t> armedToken { kNothing };
    std::atomic<std::int64_t> captured { kNothing };
    std::int64_t learnGeneration = 0;

    juce::ChangeBroadcaster broadcaster;

    JUCE_DECLARE_NON_COPYABLE(MidiControl)
};
} // namespace amp_ui
