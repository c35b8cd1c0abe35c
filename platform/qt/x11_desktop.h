// What the X11 desktop needs beyond Qt: the task-bar state and whether a
// window manager runs. Both do nothing, or answer no, off X11.
#pragma once

class QRect;
class QWidget;

namespace lumora::platform::qt {

// Sets _NET_WM_STATE_SKIP_TASKBAR on the top-level window: on its property
// while unmapped, by a request to the window manager once mapped.
void KeepOutOfTaskbar(QWidget& window);

// True when an EWMH window manager runs on the X11 display.
bool X11WindowManagerRuns();

// Asks the X server to put the top-level window at the rectangle (in Qt's pixels), whatever
// Qt believes the window has now.
void X11Place(QWidget& window, const QRect& rect);

}  // namespace lumora::platform::qt
