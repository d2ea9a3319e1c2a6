// A bare X server (Xvfb, without a window manager) lacks the atoms that a window manager
// brings. JUCE outside a standalone application installs no X error handler and looks these
// atoms up without creating them, so the first window it makes draws a fatal BadAtom. On a
// desktop they always exist; here a test binary that shows windows creates them before
// anything else runs, and keeps its connection so that the server does not reset and forget
// them.

#include <X11/Xlib.h>

namespace
{
Display* internWindowManagerAtoms()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;

    const char* names[] = {
        "WM_PROTOCOLS",  "WM_TAKE_FOCUS",        "WM_DELETE_WINDOW",           "WM_CHANGE_STATE",
        "WM_STATE",      "_NET_WM_PING",         "_NET_WM_WINDOW_TYPE",        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_FRAME_EXTENTS",
        "_NET_WORKAREA", "_MOTIF_WM_HINTS",
    };
    for (const auto* name : names)
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}

[[maybe_unused]] Display* const keptOpen = internWindowManagerAtoms();
} // namespace
