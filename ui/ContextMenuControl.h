#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace amp_ui
{
/** What a control with a right-click menu offers to those who add to the menu: its own
    items, and the hook that takes the click. */
class ContextMenuHost
{
public:
    virtual ~ContextMenuHost() = default;

    /** The control's own items (a cabinet slot's), first in its menu. */
    std::function<juce::PopupMenu()> ownItems;

    /** Takes the right-click, when set (the MIDI learn menu, which shows the own items with
        its own); otherwise the own items are shown beside the control. */
    std::function<void()> onMenu;

protected:
    bool hasMenu() const { return onMenu != nullptr || ownItems != nullptr; }

    void menuClicked(juce::Component& control)
    {
        if (onMenu)
        {
            onMenu();
            return;
        }
        auto menu = ownItems();
        if (menu.getNumItems() > 0)
            menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&control));
    }
};

/** A control (a knob, a button, a list) that opens its menu on a right-click (or the
    platform's menu click) instead of acting on it: a knob is not dragged, a button not
    toggled, a list not opened. */
template <typename Control> class ContextMenuControl : public Control, public ContextMenuHost
{
public:
    using Control::Control;

    void mouseDown(const juce::MouseEvent& e) override
    {
        menuPress = e.mods.isPopupMenu() && hasMenu();
        // Not passed on: the control does not take a press it never saw as a click.
        if (menuPress)
        {
            menuClicked(*this);
            return;
        }
        Control::mouseDown(e);
    }

    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (!menuPress)
            Control::mouseDrag(e);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (std::exchange(menuPress, false))
            return;
        Control::mouseUp(e);
    }

private:
    bool menuPress = false;
};
} // namespace amp_ui
