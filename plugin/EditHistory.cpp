/*
 * Turns parameter gestures into undo steps. The start of a gesture stores the parameter's value
 * under its index; the end takes that value out again and, if the parameter has moved, hands a
 * ParameterStep to the undo manager. Undo and redo send values back through setQuietly, whose own
 * gesture reaches the same listener and is kept out of the history by quietDepth.
 */
#include "plugin/EditHistory.h"

#include <utility>

namespace amp_ui
{
namespace
{
// The undo manager drops the oldest steps beyond this many units, keeping kSteps at least;
// every step counts the same.
constexpr int kUnitsPerStep = 10;

// Answers false when no message manager exists, and does not create one by asking.
bool onMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

/** One gesture on one parameter: its value before and after, normalised. It is recorded
    once the gesture has ended, so the first perform has nothing left to do. */
class ParameterStep final : public juce::UndoableAction
{
public:
    ParameterStep(EditHistory& owner, juce::AudioProcessorParameter& changed, float from, float to)
        : history(owner), parameter(changed), before(from), after(to)
    {
    }

    bool perform() override
    {
        if (std::exchange(firstPerform, false))
            return true;
        history.setQuietly(parameter, after);
        return true;
    }

    bool undo() override
    {
        history.setQuietly(parameter, before);
        return true;
    }

    int getSizeInUnits() override { return kUnitsPerStep; }

private:
    EditHistory& history;
    juce::AudioProcessorParameter& parameter;
    float before, after;
    bool firstPerform = true;
};
} // namespace

EditHistory::EditHistory(juce::AudioProcessor& owner)
    : processor(owner), undoManager(kSteps * kUnitsPerStep, kSteps)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

EditHistory::~EditHistory()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
}

bool EditHistory::undo()
{
    return undoManager.undo();
}

bool EditHistory::redo()
{
    return undoManager.redo();
}

void EditHistory::perform(std::unique_ptr<juce::UndoableAction> step)
{
    // The manager takes ownership of the released step. The transaction opened after it keeps a
    // later action from joining this step and being undone with it.
    undoManager.beginNewTransaction();
    undoManager.perform(step.release());
    undoManager.beginNewTransaction();
}

void EditHistory::setQuietly(juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    // Must outlive both gesture calls, since the end of the gesture is what would record a step.
    // The depth is a count, so a caller may already hold a Quiet of its own.
    const Quiet quiet(*this);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalisedValue);
    parameter.endChangeGesture();
}

void EditHistory::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    if (quietDepth > 0 || !onMessageThread())
        return;

    auto* parameter = processor.getParameters()[parameterIndex];
    if (parameter == nullptr)
        return;

    if (gestureIsStarting)
    {
        valueAtGestureStart[parameterIndex] = parameter->getValue();
        return;
    }

    // An end whose start was not stored, for instance because a Quiet existed then, has no value
    // to go back to and is dropped.
    const auto start = valueAtGestureStart.find(parameterIndex);
    if (start == valueAtGestureStart.end())
        return;

    const float before = start->second;
    valueAtGestureStart.erase(start);
    const float after = parameter->getValue();
    // A knob dragged from 0.3 to 0.7 gives a step; one brought back to exactly 0.3 gives none.
    if (after != before)
        perform(std::make_unique<ParameterStep>(*this, *parameter, before, after));
}
} // namespace amp_ui
