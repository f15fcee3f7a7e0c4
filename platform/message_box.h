// Modal message boxes. The component shows a box with an OK button only and
// waits until it is dismissed; on Linux "showing" is whatever the host
// installed: the command-line host writes "TITLE: TEXT" to standard error and
// waits for Enter only when standard input is a terminal; a batch run collects
// the boxes of each worker; tests record them.
#pragma once

#include <functional>
#include <string>

namespace tallyleaf::platform {

inline constexpr const char* kDefaultMessageBoxTitle = "Tallyleaf";

using MessageBoxHandler = std::function<void(const std::string& title, const std::string& text)>;

// Shows a box and returns once it has been dismissed. An empty title means
// the default title. Never throws: a failing handler loses the box.
void MessageBox(const std::string& text, const std::string& title = {});

// The process-wide handler (the host's). Without one, the system shows the
// box: MessageBoxA on Windows, "TITLE: TEXT" on standard error on Linux.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Replaces the handler for the current thread while it lives (batch workers,
// tests), then restores the one that was in force.
class ScopedThreadMessageBoxHandler {
public:
    explicit ScopedThreadMessageBoxHandler(MessageBoxHandler handler);
    ~ScopedThreadMessageBoxHandler();
    ScopedThreadMessageBoxHandler(const ScopedThreadMessageBoxHandler&) = delete;
    ScopedThreadMessageBoxHandler& operator=(const ScopedThreadMessageBoxHandler&) = delete;

private:
    MessageBoxHandler previous_;
};

}  // namespace tallyleaf::platform
