/*
 * Searches the component trees under the given windows for a device selector tied to this manager
 * and, when a new one turns up, rescans the types that are not current. The selector last seen is
 * remembered, so repeated polls with the dialog open cost only the search.
 */
#include "app/DeviceRescan.h"

namespace amp_ui
{
DeviceRescan::DeviceRescan(juce::AudioDeviceManager& manager) : deviceManager(manager) { }

juce::AudioDeviceSelectorComponent* DeviceRescan::findSelector(juce::Component& component) const
{
    if (auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*>(&component))
        if (&selector->deviceManager == &deviceManager)
            return selector;

    for (auto* child : component.getChildren())
        if (auto* selector = findSelector(*child))
            return selector;
    return nullptr;
}

bool DeviceRescan::poll(const juce::Array<juce::Component*>& windows)
{
    juce::AudioDeviceSelectorComponent* selector = nullptr;
    for (auto* window : windows)
        if (window != nullptr && (selector = findSelector(*window)) != nullptr)
            break;

    // seen turns null when its selector is deleted, so the next dialog counts as new even at the
    // same address.
    if (selector == nullptr || selector == seen.getComponent())
        return false;

    seen = selector;
    const auto current = deviceManager.getCurrentAudioDeviceType();
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() != current)
            type->scanForDevices();
    return true;
}

juce::Array<juce::Component*> DeviceRescan::desktopWindows()
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.add(desktop.getComponent(i));
    return windows;
}
} // namespace amp_ui
