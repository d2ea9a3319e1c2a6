/*
 * Stores the MIDI map as a child of the state tree and takes it out again on restoring. Reading
 * uses the parsers of the map's text form, but here the first binding of a target wins, where the
 * text form keeps the last. No change goes through an undo manager.
 */
#include "plugin/midi/MidiMapState.h"

#include <algorithm>
#include <utility>

namespace amp_ui::MidiMapState
{
namespace
{
const juce::Identifier kMapType { kElement };
const juce::Identifier kBindingType { "CC" };
const juce::Identifier kChannelProperty { "channel" };
const juce::Identifier kControllerProperty { "controller" };
const juce::Identifier kTargetProperty { "target" };
} // namespace

void write(juce::ValueTree& root, const midi::MidiMap& map)
{
    // A map with a chosen channel but no bindings is not empty and is still written.
    if (map.isEmpty())
        return;

    juce::ValueTree element(kMapType);
    element.setProperty(kChannelProperty, midi::channelToText(map.channel), nullptr);
    for (const auto& binding : map.bindings)
    {
        juce::ValueTree child(kBindingType);
        child.setProperty(kControllerProperty, binding.controller, nullptr);
        child.setProperty(kTargetProperty, binding.target, nullptr);
        element.appendChild(child, nullptr);
    }
    root.appendChild(element, nullptr);
}

midi::MidiMap take(juce::ValueTree& root)
{
    midi::MidiMap map;
    bool found = false;
    for (auto element = root.getChildWithName(kMapType); element.isValid();
         element = root.getChildWithName(kMapType))
    {
        root.removeChild(element, nullptr);
        // Removing the child lets the next search find the following one, which ends the loop.
        // exchange returns false just once, so later elements are removed unread.
        if (std::exchange(found, true))
            continue;

        if (!midi::channelFromText(element.getProperty(kChannelProperty).toString(), map.channel))
            map.channel = midi::kAnyChannel;

        for (const auto& child : element)
        {
            // Counts the bindings kept, so dropped children use up none of the limit.
            if (static_cast<int>(map.bindings.size()) >= kMaxBindings)
                break;
            if (!child.hasType(kBindingType))
                continue;

            int controller = 0;
            const auto target = child.getProperty(kTargetProperty).toString();
            // Going through text accepts the number 7 and the string "7" alike.
            if (!midi::controllerFromText(child.getProperty(kControllerProperty).toString(), controller)
                || !midi::isLearnableController(controller) || target.isEmpty())
                continue;

            // The first binding of a target counts.
            if (std::none_of(map.bindings.begin(), map.bindings.end(),
                             [&](const midi::MidiMap::Binding& b) { return b.target == target; }))
                map.bindings.push_back({ controller, target });
        }
    }
    return map;
}
} // namespace amp_ui::MidiMapState
