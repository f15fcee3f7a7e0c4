// The monotonic clock and the message pump on Windows: RunPendingMessages
// dispatches the window messages waiting for this thread (PeekMessage,
// TranslateMessage, DispatchMessage), which is how an engine's preview and
// its print button get their turn while a run waits; message sources
// registered on the thread run after them.
#include "platform/clock.h"

#include <chrono>
#include <exception>
#include <map>
#include <vector>

#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

thread_local std::map<unsigned long, std::function<void()>> sources;
thread_local unsigned long nextId = 1;

}  // namespace

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RunPendingMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Leave the quit request for the host's own message loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    std::vector<std::function<void()>> pending;
    for (auto& [id, run] : sources) pending.push_back(run);
    std::exception_ptr first;
    for (auto& run : pending) {
        try {
            run();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

void WaitForMessages(double maxSeconds) {
    if (maxSeconds <= 0) return;
    // Wakes early when a message arrives, so input is answered at once.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(maxSeconds * 1000), QS_ALLINPUT);
}

MessageSource::MessageSource(std::function<void()> runPending) : id_(nextId++) {
    sources.emplace(id_, std::move(runPending));
}

MessageSource::~MessageSource() { sources.erase(id_); }

}  // namespace tallyleaf::platform
