// The system user interface of the Linux build: a box is the desktop's
// modal dialog when a display is at hand and its text on standard error
// otherwise, there are no window messages of the system's own (a window's
// event loop is a message source of its own), and a wait is a plain sleep.
#include "platform/system_ui.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/desktop.h"

namespace tallyleaf::platform {

void ShowSystemMessageBox(const std::string& title, const std::string& text) {
    if (ShowDesktopMessageBox(title, text)) return;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

void DispatchSystemMessages() {}

void WaitForSystemInput(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace tallyleaf::platform
