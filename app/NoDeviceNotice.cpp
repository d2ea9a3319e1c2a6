/*
 * Replaces the text of a window's notice label while no audio device is open and puts the label's
 * own text back once one is. update() searches the component tree for the label on each call and
 * keeps the original text as a property of the label itself, so it can be called repeatedly with
 * nothing to remember here.
 */
#include "app/NoDeviceNotice.h"

namespace amp_ui::NoDeviceNotice
{
namespace
{
constexpr const char* kNoticeName = "notification";
const juce::Identifier kOwnText { "amp_ui_noticeOwnText" };

// Searches depth first, the component itself before its children, and returns the first match.
juce::Label* findNotice(juce::Component& component)
{
    if (auto* label = dynamic_cast<juce::Label*>(&component);
        label != nullptr && label->getName() == kNoticeName)
        return label;
    for (auto* child : component.getChildren())
        if (auto* label = findNotice(*child))
            return label;
    return nullptr;
}
} // namespace

juce::String advice()
{
    // UTF-8, with an arrow (U+2192) between the menu and its item.
    return juce::String::fromUTF8(
        "No audio device: start JACK or choose a device in Options \xe2\x86\x92 Audio/MIDI Settings");
}

juce::String serverStopped()
{
    return juce::String::fromUTF8("JACK server stopped: playing again once it returns, or choose a device in "
                                  "Options \xe2\x86\x92 Audio/MIDI Settings");
}

bool update(juce::Component& window, bool deviceOpen, const juce::String& text)
{
    auto* notice = findNotice(window);
    if (notice == nullptr)
        return false;

    auto& properties = notice->getProperties();
    if (!deviceOpen)
    {
        // Saved only once per outage: a second call would otherwise store the replacement text as
        // the label's own.
        if (!properties.contains(kOwnText))
            properties.set(kOwnText, notice->getText());
        notice->setText(text, juce::dontSendNotification);
    }
    else if (properties.contains(kOwnText))
    {
        notice->setText(properties[kOwnText].toString(), juce::dontSendNotification);
        // Removing the property marks the text as restored, so the next outage saves whatever the
        // label says then.
        properties.remove(kOwnText);
    }
    return true;
}
} // namespace amp_ui::NoDeviceNotice
