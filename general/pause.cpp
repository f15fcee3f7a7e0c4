// Pause on the monotonic clock, so a wait across midnight or a clock change
// still ends.
#include "general/pause.h"

#include "platform/clock.h"

namespace tallyleaf::general {

void Pause(double seconds) {
    const double start = platform::MonotonicSeconds();
    // A short sleep between message runs keeps the wait from spinning a core
    // while still answering key presses at once.
    constexpr double kMessagePollSeconds = 0.02;
    while (platform::MonotonicSeconds() - start <= seconds) {
        platform::RunPendingMessages();
        platform::WaitForMessages(kMessagePollSeconds);
    }
}

}  // namespace tallyleaf::general
