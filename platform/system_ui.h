// The system's own user interface under the portable message-box and
// message-pump layers: what a box looks like when no handler takes it, how
// the thread's pending window messages are dispatched, and how a waiting
// thread sleeps until input may have arrived. Each platform has its own
// system_ui.cpp; everything above it is shared.
#pragma once

#include <string>

namespace tallyleaf::platform {

// Shows a modal box with an OK button only and returns once it is dismissed.
void ShowSystemMessageBox(const std::string& title, const std::string& text);

// Dispatches the window messages waiting for this thread (none on Linux,
// where the engines' own message sources carry their input).
void DispatchSystemMessages();

// Sleeps up to `seconds`, waking early when input arrives where the system
// can tell.
void WaitForSystemInput(double seconds);

}  // namespace tallyleaf::platform
