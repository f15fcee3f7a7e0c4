// Monotonic clock and the per-thread list of message sources.
#include "platform/clock.h"

#include <chrono>
#include <exception>
#include <map>
#include <vector>

#include "platform/system_ui.h"
#include "platform/thread_state.h"

namespace tallyleaf::platform {
namespace {

struct Source {
    std::function<void()> runPending;
    std::function<void(double)> wait;
};

struct MessageSources {
    std::map<unsigned long, Source> byId;
    unsigned long nextId = 1;
};

// This thread's sources.
MessageSources& Sources() {
    static const PerThread<MessageSources> sources;
    return sources.Get();
}

}  // namespace

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RunPendingMessages() {
    DispatchSystemMessages();
    // Copy first: a source may register or drop sources while it runs
    // (a nested report run creates and releases engine objects).
    std::vector<std::function<void()>> pending;
    for (auto& [id, source] : Sources().byId) pending.push_back(source.runPending);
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
    for (auto& [id, source] : Sources().byId) {
        if (source.wait) {
            // A copy: the wait may handle input that drops the source.
            const std::function<void(double)> wait = source.wait;
            wait(maxSeconds);
            return;
        }
    }
    WaitForSystemInput(maxSeconds);
}

MessageSource::MessageSource(std::function<void()> runPending, std::function<void(double)> wait)
    : id_(Sources().nextId++) {
    Sources().byId.emplace(id_, Source{std::move(runPending), std::move(wait)});
}

MessageSource::~MessageSource() { Sources().byId.erase(id_); }

}  // namespace tallyleaf::platform
