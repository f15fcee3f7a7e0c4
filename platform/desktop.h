// The desktop of the Linux build: whether a display server can be reached,
// and message boxes shown as the desktop's own modal dialogs. The dialogs
// live in libtallyleaf-desktop.so (platform/desktop/), which links GTK and
// is loaded only when a box is shown with a display at hand, so a program
// that shows none, or shows them without a display, loads none of GTK.
#pragma once

#include <string>

namespace tallyleaf::platform {

// Whether a Wayland compositor (WAYLAND_DISPLAY) or an X server (DISPLAY)
// accepts connections at the address the process environment names. Cheap:
// one socket connection, no toolkit loaded. A server that accepts the
// connection may still refuse the client later (X authorisation); callers
// that open a window handle that failure too.
bool DesktopDisplayReachable();

// "WAYLAND_DISPLAY=..., DISPLAY=..." as the process environment has them, for
// messages that say which display could not be opened.
std::string DesktopDisplayNames();

// Shows a modal dialog with an OK button, the title and the text, over the
// application's active window, and returns once it is dismissed. Answers
// false, having shown nothing, when there is no display to show it on, the
// desktop library cannot be loaded, or the desktop belongs to another thread.
bool ShowDesktopMessageBox(const std::string& title, const std::string& text);

// The file name of the desktop library, loaded from the shipped folder
// (platform/shipped_folder.h), and the entry it exports: int (const char* title, const char*
// text), 1 when the box was shown.
inline constexpr const char* kDesktopLibrary = "libtallyleaf-desktop.so";
inline constexpr const char* kDesktopMessageBoxEntry = "tallyleaf_desktop_message_box";

}  // namespace tallyleaf::platform
