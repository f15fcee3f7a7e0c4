// The system user interface of the Linux build: a box is its text on
// standard error, there are no window messages of the system's own, and a
// wait is a plain sleep.
#include "platform/system_ui.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace tallyleaf::platform {

void ShowSystemMessageBox(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

void DispatchSystemMessages() {}

void WaitForSystemInput(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace tallyleaf::platform
