#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace amp_ui
{
/** A cabinet slot's control (its stock list or its load button) that opens the slot's menu
    on a right-click (or the platform's menu click) instead of acting on it. */
template <typename Control> class SlotMenuControl : public Control
{
public:
    using Control::Control;

    std::function<void()> onMenu;

    void mouseDown(const juce::MouseEvent& e) override
    {
        // Not passed on: the control does not take a press it never saw as a click.
        if (e.mods.isPopupMenu() && onMenu)
        {
            onMenu();
            return;
        }
        Control::mouseDown(e);
    }
};
} // namespace amp_ui
