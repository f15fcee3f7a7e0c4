// Message boxes: a process-wide handler with a per-thread override.
#include "platform/message_box.h"

#include <mutex>
#include <utility>

#include "platform/system_ui.h"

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
thread_local MessageBoxHandler threadHandler;

}  // namespace

void MessageBox(const std::string& text, const std::string& title) {
    const std::string& shownTitle = title.empty() ? std::string(kDefaultMessageBoxTitle) : title;
    MessageBoxHandler handler = threadHandler;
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
    : previous_(std::exchange(threadHandler, std::move(handler))) {}

ScopedThreadMessageBoxHandler::~ScopedThreadMessageBoxHandler() { threadHandler = std::move(previous_); }

}  // namespace tallyleaf::platform
