// The platform calls of the saver window on Linux desktops, through the X11 connection that Qt
// holds: the restack of SetWindowPos (on top, shown, neither moved, resized nor activated)
// and the taskbar-less mark. On a display server without X11 (offscreen, Wayland without
// XWayland) the restack fails as a step (StepFailed) and the mark does nothing.
#pragma once

class QWidget;

namespace vigil::saver {

// SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE |
// SWP_SHOWWINDOW): shows the window if hidden, without activating it, and puts it above
// its siblings. Throws StepFailed when there is no X11 window to restack.
void set_window_pos_topmost(QWidget* window);

// Asks the window manager for no taskbar or pager entry (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER). Must run before the window is first shown.
void mark_skip_taskbar(QWidget* window);

}  // namespace vigil::saver
