// The clock and the message pump. Pause (module General) waits on the
// monotonic clock and lets pending "window messages" run in between: on
// Linux those are the pending UI events of whatever registered a message
// source on this thread (the report engine's preview, for instance).
#pragma once

#include <functional>

namespace tallyleaf::platform {

// Seconds on a monotonic clock (never jumps, not tied to midnight).
double MonotonicSeconds();

// Runs every message source registered on this thread once. A source that
// throws does not stop the others; the first error is rethrown at the end.
void RunPendingMessages();

// Sleeps briefly so a polling loop does not spin a core (the wait a message
// loop does when no message is pending). When a source of this thread can
// wait for its own input (a window's event loop), the first such source
// waits instead, so input that arrives ends the wait at once.
void WaitForMessages(double maxSeconds);

// Keeps a message source registered on the current thread while it lives.
// `runPending` handles what has arrived and returns at once; `wait`, when
// given, sleeps up to its argument in seconds and returns early when input
// for the source arrives (it may handle that input itself).
class MessageSource {
public:
    explicit MessageSource(std::function<void()> runPending, std::function<void(double)> wait = {});
    ~MessageSource();
    MessageSource(const MessageSource&) = delete;
    MessageSource& operator=(const MessageSource&) = delete;

private:
    unsigned long id_;
};

}  // namespace tallyleaf::platform
