// The process's GTK session. GTK serves one thread: the first thread that
// shows something on the desktop opens the display and owns it from then
// on; a caller on another thread is told the desktop is not available to it,
// and falls back to what it does without a display. GTK is opened without
// touching the process's locale (the host chose it). While a window is open,
// an EventPump lets the owning thread's message loop (platform/clock.h, the
// loop the component's Pause runs) dispatch GLib's main context, so the
// window takes its input during the component's wait.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace tallyleaf::platform::desktop {

// Opens GTK on the calling thread the first time; answers the same on every
// later call from that thread. False, with the reason in `why` (a sentence
// without its full stop), when no display can be opened, or when the
// desktop belongs to another thread.
bool OpenSession(std::string& why);

// The application window a dialog should be modal over: the active one, or
// else the last one shown; null when none is open.
GtkWindow* ActiveWindow();

// Dispatches GLib's main context from the thread's message pump while it
// lives: RunPendingMessages handles what is pending without blocking, and
// WaitForMessages sleeps in GLib's own poll, so input ends the sleep at once.
class EventPump {
public:
    EventPump();
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

private:
    std::unique_ptr<MessageSource> source_;
};

// Runs the main context until `done` answers true: the loop of a modal
// dialog, which keeps every other window drawn while it waits.
void RunUntil(const std::function<bool()>& done);

}  // namespace tallyleaf::platform::desktop
