#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace amp_ui
{
/** Undo and redo of what the user does in the editor: one step per gesture on a control
    (a knob drag, a typed value, a list choice, a button press), plus the steps the preset
    bar records (a preset loaded, an A/B switch or copy). Gestures on one control that
    follow each other within kRunMs (the notches of a mouse wheel, presses of an arrow key)
    are one step, as a drag is. Only gestures become steps: the editor's controls make them,
    host automation and host program changes do not, so the host cannot fill the history.

    A restored state starts the history afresh (clear): the steps before it belong to a
    sound that is gone, and taking one back would mix the two. Message thread only, but
    for clear, which any thread may call. */
class EditHistory : private juce::AudioProcessorParameter::Listener
{
public:
    /** Steps kept, at least. */
    static constexpr int kSteps = 100;

    /** Longest pause within one run of gestures on a control. */
    static constexpr juce::uint32 kRunMs = 500;

    explicit EditHistory(juce::AudioProcessor& processor);
    ~EditHistory() override;

    bool canUndo() const { return !clearPending.load() && undoManager.canUndo(); }
    bool canRedo() const { return !clearPending.load() && undoManager.canRedo(); }
    bool undo();
    bool redo();

    /** Performs a step and keeps it as one undoable step of its own. */
    void perform(std::unique_ptr<juce::UndoableAction> step);

    /** Forgets every step. From another thread than the message thread it takes effect
        at the history's next use there; until then nothing can be undone or redone. */
    void clear();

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

    /** The clock that runs are timed by, in milliseconds (juce::Time's counter by default). */
    void setClockForTests(std::function<juce::uint32()> clock);

private:
    struct Gesture
    {
        float startValue = 0.0f;
        juce::uint32 startedAtMs = 0;
    };

    /** The last step recorded, while a gesture on the same control may still join it. */
    struct Run
    {
        int parameterIndex = -1;
        juce::uint32 endedAtMs = 0;
    };

    void parameterValueChanged(int, float) override { }
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
    void applyPendingClear();
    void clearNow();

    juce::AudioProcessor& processor;
    juce::UndoManager undoManager;
    std::map<int, Gesture> gesturesInProgress;
    Run lastRun;
    std::function<juce::uint32()> now;
    std::atomic<int> quietDepth { 0 }; // a host may load a program from another thread
    std::atomic<bool> clearPending { false };

    JUCE_DECLARE_NON_COPYABLE(EditHistory)
};
} // namespace amp_ui
