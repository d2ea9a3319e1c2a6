#include "plugin/state/EditHistory.h"

#include "plugin/parameters/ParameterIDs.h"

#include <utility>

namespace amp_ui
{
namespace
{
// The undo manager drops the oldest steps beyond this many units, keeping kSteps at least;
// every step counts the same.
constexpr int kUnitsPerStep = 10;

bool onMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

/** One gesture on one parameter, or a run of them: its value before and after, normalised.
    It is recorded once the gesture has ended, so the first perform has nothing left to do. */
class ParameterStep final : public juce::UndoableAction
{
public:
    ParameterStep(EditHistory& owner, juce::AudioProcessorParameter& changed, float from, float to,
                  bool alreadyDone)
        : history(owner), parameter(changed), before(from), after(to), firstPerform(alreadyDone)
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

    /** The next gesture of a run on the same parameter joins this step. */
    juce::UndoableAction* createCoalescedAction(juce::UndoableAction* next) override
    {
        auto* following = dynamic_cast<ParameterStep*>(next);
        if (following == nullptr || &following->parameter != &parameter)
            return nullptr;
        return new ParameterStep(history, parameter, before, following->after, false);
    }

private:
    EditHistory& history;
    juce::AudioProcessorParameter& parameter;
    float before, after;
    bool firstPerform;
};
/** The bypass is played, not edited: stepping on it is no step to undo. */
bool isFootswitch(const juce::AudioProcessorParameter& parameter)
{
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(&parameter);
    return ranged != nullptr && ranged->getParameterID() == ParameterIDs::bypass;
}
} // namespace

EditHistory::EditHistory(juce::AudioProcessor& owner)
    : processor(owner),
      undoManager(kSteps * kUnitsPerStep, kSteps),
      now([] { return juce::Time::getMillisecondCounter(); })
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
    applyPendingClear();
    lastRun = {};
    return undoManager.undo();
}

bool EditHistory::redo()
{
    applyPendingClear();
    lastRun = {};
    return undoManager.redo();
}

void EditHistory::perform(std::unique_ptr<juce::UndoableAction> step)
{
    applyPendingClear();
    lastRun = {};
    undoManager.beginNewTransaction();
    undoManager.perform(step.release());
}

void EditHistory::clear()
{
    if (onMessageThread())
        clearNow();
    else
        clearPending = true;
}

void EditHistory::applyPendingClear()
{
    if (clearPending.exchange(false))
        clearNow();
}

void EditHistory::clearNow()
{
    clearPending = false;
    gesturesInProgress.clear();
    lastRun = {};
    undoManager.clearUndoHistory();
}

void EditHistory::setQuietly(juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    const Quiet quiet(*this);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalisedValue);
    parameter.endChangeGesture();
}

void EditHistory::setClockForTests(std::function<juce::uint32()> clock)
{
    now = std::move(clock);
}

void EditHistory::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    if (quietDepth > 0 || !onMessageThread())
        return;

    applyPendingClear();
    auto* parameter = processor.getParameters()[parameterIndex];
    if (parameter == nullptr || isFootswitch(*parameter))
        return;

    if (gestureIsStarting)
    {
        gesturesInProgress[parameterIndex] = { parameter->getValue(), now() };
        return;
    }

    const auto gesture = gesturesInProgress.find(parameterIndex);
    if (gesture == gesturesInProgress.end())
        return;

    const auto [before, startedAtMs] = gesture->second;
    gesturesInProgress.erase(gesture);

    // A switch toggled twice is two steps; a knob or a list moved notch by notch is one.
    const bool continuesRun = lastRun.parameterIndex == parameterIndex && !parameter->isBoolean()
        && startedAtMs - lastRun.endedAtMs <= kRunMs;
    const float after = parameter->getValue();
    if (continuesRun)
    {
        // Performed into the newest step, which the undo manager then coalesces with it.
        undoManager.perform(new ParameterStep(*this, *parameter, before, after, true));
    }
    else if (after != before)
    {
        perform(std::make_unique<ParameterStep>(*this, *parameter, before, after, true));
    }
    else
    {
        return;
    }
    lastRun = { parameterIndex, now() };
}
} // namespace amp_ui
