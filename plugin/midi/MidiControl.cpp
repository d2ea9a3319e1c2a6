/*
 * Turns incoming MIDI into parameter and switch changes on the audio thread, and finishes the rest
 * of the work on a timer tick. The two sides meet only in atomics: process leaves a program
 * number, a captured controller and a bit mask of changed slots, and dispatchPending takes each
 * with an exchange, so nothing is handled twice. A target's index in targets is also its slot
 * index, its bit in the masks and the low part of its learn token, so targets are only ever
 * appended. Slots become visible to the audio thread through numSlots, stored after they are
 * filled.
 */
#include "plugin/midi/MidiControl.h"

#include <cmath>
#include <utility>

namespace amp_ui
{
namespace
{
// Serves both as the divisor that splits controller travel among a choice's items and as the base
// that packs a learn token and a controller number into one integer.
constexpr std::int64_t kControllerValues = 128;

// numItems stays 0 for anything but a choice.
MidiControl::Response responseOf(const juce::RangedAudioParameter& parameter, int& numItems)
{
    numItems = 0;
    if (parameter.isBoolean())
        return MidiControl::Response::toggle;
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        numItems = choice->choices.size();
        return MidiControl::Response::choice;
    }
    return MidiControl::Response::continuous;
}

bool isMidiChannel(int channel) noexcept
{
    return channel >= 1 && channel <= midi::kNumChannels;
}
} // namespace

MidiControl::MidiControl(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                         juce::AudioProcessorValueTreeState::Listener& parameterActions,
                         ProgramHandler programs)
    : actions(parameterActions), programHandler(std::move(programs))
{
    // Parameters that are not ranged are skipped, so a slot index can differ from the parameter's
    // index in the processor.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        Target target { ranged->getParameterID(), ranged->getName(64) };
        target.response = responseOf(*ranged, target.numItems);
        if (auto* slot = addTarget(std::move(target)))
        {
            slot->parameter = ranged;
            slot->raw = parameters.getRawParameterValue(ranged->getParameterID());
            slot->lastValue.store(ranged->getValue());
        }
    }
    // One release store after the loop publishes all parameter slots together; the timer starts
    // only then, so no tick meets a half-built list.
    numSlots.store(static_cast<int>(targets.size()), std::memory_order_release);
    startTimer(kTickMs);
}

MidiControl::~MidiControl()
{
    // Stopped here, while the members that the tick uses still exist.
    stopTimer();
}

// Fills only the fields common to parameters and switches. The caller sets the rest and then
// stores numSlots; until that store the audio thread does not look at the slot. The limit of
// kMaxTargets also keeps every index within the 32 bits of the masks.
MidiControl::Slot* MidiControl::addTarget(Target target)
{
    const auto index = static_cast<int>(targets.size());
    if (index >= kMaxTargets)
    {
        jassertfalse;
        return nullptr;
    }
    auto& slot = slots[static_cast<size_t>(index)];
    slot.response = target.response;
    slot.numItems = target.numItems;
    targets.push_back(std::move(target));
    return &slot;
}

void MidiControl::addSwitch(const juce::String& id, const juce::String& name, std::function<void(bool)> set)
{
    // A second switch with a known id is ignored, since indexOf would only ever find the first.
    if (isTarget(id))
        return;
    if (auto* slot = addTarget({ id, name, Response::toggle, 0 }))
    {
        slot->setSwitch = std::move(set);
        numSlots.store(static_cast<int>(targets.size()), std::memory_order_release);
    }
}

//==============================================================================
void MidiControl::process(const juce::MidiBuffer& midi) noexcept
{
    const int channel = listenChannel.load(std::memory_order_relaxed);
    // Stays -1 unless a program change arrives, so a block without one leaves an earlier, untaken
    // request in place.
    int program = -1;

    for (const auto event : midi)
    {
        if (event.numBytes < 2)
            continue;
        const auto status = event.data[0];
        if (status < 0x80 || status >= 0xf0)
            continue; // not a channel message
        // The low four bits hold the channel counted from 0, so status 0xb2 is a controller on
        // channel 3.
        if (channel != midi::kAnyChannel && (status & 0x0f) + 1 != channel)
            continue;

        switch (status & 0xf0)
        {
        case 0xc0:
            program = event.data[1] & 0x7f;
            break;
        case 0xb0:
            if (event.numBytes >= 3)
                controllerMoved(event.data[1] & 0x7f, event.data[2] & 0x7f);
            break;
        default:
            break;
        }
    }

    if (program >= 0)
        pendingProgram.store(program, std::memory_order_release);
}

void MidiControl::controllerMoved(int controller, int value) noexcept
{
    // The exchange succeeds only while captured is empty, so the first controller to move wins
    // until the next tick. Generation 2 and slot 5 give token 2 * 32 + 5 = 69; controller 11 is
    // then left as 69 * 128 + 11 = 8843. The same move still drives controls already bound to it.
    if (const auto token = armedToken.load(std::memory_order_acquire);
        token != kNothing && midi::isLearnableController(controller))
    {
        auto expected = kNothing;
        captured.compare_exchange_strong(expected, token * kControllerValues + controller,
                                         std::memory_order_acq_rel);
    }

    const auto count = static_cast<size_t>(numSlots.load(std::memory_order_acquire));
    for (size_t i = 0; i < count; ++i)
        if (slots[i].controller.load(std::memory_order_relaxed) == controller)
            apply(i, value);
}

void MidiControl::apply(size_t index, int value) noexcept
{
    auto& slot = slots[index];
    if (slot.parameter == nullptr)
    {
        if (slot.setSwitch)
            slot.setSwitch(value >= 64);
        return;
    }

    // For three items, value 85 gives 255 / 128 = 1 in whole numbers, hence 0.5, and 86 gives 258
    // / 128 = 2, hence 1. A choice with fewer than two items keeps the continuous value, which
    // avoids dividing by zero.
    float normalised = static_cast<float>(value) / 127.0f;
    if (slot.response == Response::toggle)
        normalised = value >= 64 ? 1.0f : 0.0f;
    else if (slot.response == Response::choice && slot.numItems > 1)
        normalised = static_cast<float>(value * slot.numItems / static_cast<int>(kControllerValues))
            / static_cast<float>(slot.numItems - 1);

    auto& parameter = *slot.parameter;
    const float before = parameter.getValue();
    parameter.setValue(normalised); // an atomic store: no listener is called
    // Read back because the parameter may hold something other than what was passed in; a move
    // that changes nothing then ends here without telling anyone.
    const float after = parameter.getValue();
    slot.lastValue.store(after, std::memory_order_relaxed);
    if (after == before)
        return;

    // What the parameter tree's own listener would store, and tell its listeners.
    const float plain = parameter.convertFrom0to1(after);
    if (slot.raw != nullptr)
        slot.raw->store(plain, std::memory_order_relaxed);
    actions.parameterChanged(parameter.paramID, plain);

    // Set after lastValue, with release order, so that the tick which sees the bit also sees that
    // value or a newer one.
    const auto bit = std::uint32_t { 1 } << index;
    pendingValues.fetch_or(bit, std::memory_order_release);
    setByController.fetch_or(bit, std::memory_order_relaxed);
}

//==============================================================================
int MidiControl::indexOf(const juce::String& targetId) const
{
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i].id == targetId)
            return static_cast<int>(i);
    return -1;
}

void MidiControl::armLearn(const juce::String& targetId)
{
    const int index = indexOf(targetId);
    if (index < 0)
        return;
    // The raised generation makes a new token even when the same control is armed again. It is
    // stored before captured is emptied, so a leftover capture cannot hold the place; one that
    // still slips in carries the old token and is refused by completeLearn.
    armedToken.store(++learnGeneration * kMaxTargets + index, std::memory_order_release);
    captured.store(kNothing, std::memory_order_release);
    broadcaster.sendChangeMessage();
}

void MidiControl::cancelLearn()
{
    // A capture already made may stay behind; with nothing armed, completeLearn throws it away.
    if (armedToken.exchange(kNothing, std::memory_order_acq_rel) != kNothing)
        broadcaster.sendChangeMessage();
}

std::optional<juce::String> MidiControl::getArmedTarget() const
{
    const auto token = armedToken.load(std::memory_order_acquire);
    if (token == kNothing)
        return std::nullopt;
    return targets[static_cast<size_t>(token % kMaxTargets)].id;
}

bool MidiControl::bind(const juce::String& targetId, int controller)
{
    const int index = indexOf(targetId);
    if (index < 0 || !midi::isLearnableController(controller))
        return false;
    slots[static_cast<size_t>(index)].controller.store(controller, std::memory_order_relaxed);
    broadcaster.sendChangeMessage();
    return true;
}

void MidiControl::forget(const juce::String& targetId)
{
    const int index = indexOf(targetId);
    if (index < 0)
        return;
    // Listeners hear of it only if a controller was bound; a learn armed for this control goes on.
    if (slots[static_cast<size_t>(index)].controller.exchange(-1, std::memory_order_relaxed) >= 0)
        broadcaster.sendChangeMessage();
}

std::optional<int> MidiControl::getController(const juce::String& targetId) const
{
    const int index = indexOf(targetId);
    if (index < 0)
        return std::nullopt;
    const int controller = slots[static_cast<size_t>(index)].controller.load(std::memory_order_relaxed);
    if (controller < 0)
        return std::nullopt;
    return controller;
}

void MidiControl::setChannel(int channel)
{
    const int kept = isMidiChannel(channel) ? channel : midi::kAnyChannel;
    if (listenChannel.exchange(kept, std::memory_order_relaxed) != kept)
        broadcaster.sendChangeMessage();
}

midi::MidiMap MidiControl::getMap() const
{
    midi::MidiMap map;
    map.channel = getChannel();
    for (size_t i = 0; i < targets.size(); ++i)
        if (const int controller = slots[i].controller.load(std::memory_order_relaxed); controller >= 0)
            map.bindings.push_back({ controller, targets[i].id });
    return map;
}

void MidiControl::setMap(const midi::MidiMap& map)
{
    // Disarmed first, so that a capture waiting for the next tick cannot bind into the new map.
    armedToken.store(kNothing, std::memory_order_release);
    listenChannel.store(isMidiChannel(map.channel) ? map.channel : midi::kAnyChannel,
                        std::memory_order_relaxed);

    // Worked out in full before any slot is touched, so a binding present in both maps is never
    // briefly missing to the audio thread. When two bindings name one target, the later one stays.
    std::array<int, kMaxTargets> controllers;
    controllers.fill(-1);
    for (const auto& binding : map.bindings)
        if (const int index = indexOf(binding.target);
            index >= 0 && midi::isLearnableController(binding.controller))
            controllers[static_cast<size_t>(index)] = binding.controller;

    for (size_t i = 0; i < targets.size(); ++i)
        slots[i].controller.store(controllers[i], std::memory_order_relaxed);
    broadcaster.sendChangeMessage();
}

//==============================================================================
void MidiControl::dispatchPending()
{
    // The program goes first, so if its handler changes a parameter with a controller value still
    // pending, notifyValues afterwards sets the controller's value again.
    if (const int program = pendingProgram.exchange(-1, std::memory_order_acq_rel);
        program >= 0 && programHandler)
        programHandler(program);

    if (completeLearn())
        broadcaster.sendChangeMessage();

    notifyValues();
}

bool MidiControl::completeLearn()
{
    // Emptied whether or not the capture is accepted, which lets the next move be captured.
    const auto taken = captured.exchange(kNothing, std::memory_order_acq_rel);
    if (taken == kNothing)
        return false;

    // Undoes the packing: 8843 / 128 = 69 and the remainder is controller 11; 69 % 32 is slot 5.
    // The exchange disarms only if token 69 is still the armed one.
    auto token = taken / kControllerValues;
    if (!armedToken.compare_exchange_strong(token, kNothing, std::memory_order_acq_rel))
        return false; // cancelled, or armed for another control since

    slots[static_cast<size_t>(token % kMaxTargets)].controller.store(
        static_cast<int>(taken % kControllerValues), std::memory_order_relaxed);
    return true;
}

void MidiControl::notifyValues()
{
    // Several moves of one control between ticks end in a single notification with the latest
    // value; a bit set after this exchange waits for the next tick.
    const auto changed = pendingValues.exchange(0, std::memory_order_acq_rel);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        auto& slot = slots[i];
        if ((changed & (std::uint32_t { 1 } << i)) == 0 || slot.parameter == nullptr)
            continue;

        // Where the parameter still holds the pedal's value only the listeners need telling;
        // where it does not (a VST3 host sending back a value it was told before), the
        // pedal's value is set again, through the usual path, so that it is what stays.
        const float value = slot.lastValue.load(std::memory_order_relaxed);
        if (slot.parameter->getValue() == value)
            slot.parameter->sendValueChangedMessageToListeners(value);
        else
            slot.parameter->setValueNotifyingHost(value);
    }
}

void MidiControl::writeLiveValues(juce::ValueTree& parameterTree) const
{
    static const juce::Identifier idProperty { "id" };
    static const juce::Identifier valueProperty { "value" };

    // Uses the mask that is never cleared, because a tick empties pendingValues while the tree may
    // still lag behind.
    const auto touched = setByController.load(std::memory_order_relaxed);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto& slot = slots[i];
        if ((touched & (std::uint32_t { 1 } << i)) == 0 || slot.raw == nullptr)
            continue;

        // This is the plain value, not the normalised one. A value that is not finite or a
        // parameter without a child leaves the tree as it was.
        const float live = slot.raw->load(std::memory_order_relaxed);
        auto child = parameterTree.getChildWithProperty(idProperty, targets[i].id);
        if (!std::isfinite(live) || !child.isValid())
            continue;
        if (static_cast<float>(child.getProperty(valueProperty)) != live)
            child.setProperty(valueProperty, live, nullptr);
    }
}
} // namespace amp_ui
