// Message boxes: a process-wide handler with a per-thread override.
#include "platform/message_box.h"

#include <mutex>
#include <utility>

#include "platform/system_ui.h"
#include "platform/thread_state.h"

namespace tallyleaf::platform {
namespace {

std::mutex& processHandlerMutex() {
    static std::mutex m;
    return m;
}
MessageBoxHandler& processHandler() {
    static MessageBoxHandler h;
    return h;
}
// This thread's handler, when one is installed.
MessageBoxHandler& ThreadHandler() {
    static const PerThread<MessageBoxHandler> handler;
    return handler.Get();
}

}  // namespace

void MessageBox(const std::string& text, const std::string& title) {
    const std::string& shownTitle = title.empty() ? std::string(kDefaultMessageBoxTitle) : title;
    MessageBoxHandler handler = ThreadHandler();
    if (!handler) {
        std::lock_guard lock(processHandlerMutex());
        handler = processHandler();
    }
    try {
        if (handler)
            handler(shownTitle, text);
        else
            ShowSystemMessageBox(shownTitle, text);
    } catch (...) {
        // A box that cannot be shown is lost; the caller goes on as after OK.
    }
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(processHandlerMutex());
    processHandler() = std::move(handler);
}

ScopedThreadMessageBoxHandler::ScopedThreadMessageBoxHandler(MessageBoxHandler handler)
    : previous_(std::exchange(ThreadHandler(), std::move(handler))) {}

ScopedThreadMessageBoxHandler::~ScopedThreadMessageBoxHandler() { ThreadHandler() = std::move(previous_); }

}  // namespace tallyleaf::platform
