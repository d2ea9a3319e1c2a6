#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>

namespace amp_ui
{
/** Undo and redo of what the user does in the editor: one step per gesture on a control
    (a knob drag, a typed value, a list choice, a button press), plus the steps the preset
    bar records (a preset loaded, an A/B switch or copy). Only gestures become steps:
    the editor's controls make them, host automation and host program changes do not, so
    the host cannot fill the history. Message thread only. */
class EditHistory : private juce::AudioProcessorParameter::Listener
{
public:
    /** Steps kept, at least. */
    static constexpr int kSteps = 100;

    explicit EditHistory(juce::AudioProcessor& processor);
    ~EditHistory() override;

    bool canUndo() const { return undoManager.canUndo(); }
    bool canRedo() const { return undoManager.canRedo(); }
    bool undo();
    bool redo();

    /** Performs a step and keeps it as one undoable step of its own. */
    void perform(std::unique_ptr<juce::UndoableAction> step);

    /** Tells listeners (the editor's buttons) whenever the history changes. */
    juce::ChangeBroadcaster& getBroadcaster() noexcept { return undoManager; }

    /** While one exists, gestures are not recorded: the history's own steps set parameters
        through gestures too, so that a host records them. */
    class Quiet
    {
    public:
        explicit Quiet(EditHistory& history) : owner(history) { ++owner.quietDepth; }
        ~Quiet() { --owner.quietDepth; }

    private:
        EditHistory& owner;
        JUCE_DECLARE_NON_COPYABLE(Quiet)
    };

    /** Sets a parameter (normalised value) as one gesture that is not recorded. */
    void setQuietly(juce::AudioProcessorParameter& parameter, float normalisedValue);

private:
    void parameterValueChanged(int, float) override { }
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessor& processor;
    juce::UndoManager undoManager;
    std::map<int, float> valueAtGestureStart;
    std::atomic<int> quietDepth { 0 }; // a host may load a program from another thread

    JUCE_DECLARE_NON_COPYABLE(EditHistory)
};
} // namespace amp_ui
