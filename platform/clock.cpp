// Monotonic clock and the per-thread list of message sources.
#include "platform/clock.h"

#include <chrono>
#include <exception>
#include <map>
#include <vector>

#include "platform/system_ui.h"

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
    DispatchSystemMessages();
    // Copy first: a source may register or drop sources while it runs
    // (a nested report run creates and releases engine objects).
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

void WaitForMessages(double maxSeconds) { WaitForSystemInput(maxSeconds); }

MessageSource::MessageSource(std::function<void()> runPending) : id_(nextId++) {
    sources.emplace(id_, std::move(runPending));
}

MessageSource::~MessageSource() { sources.erase(id_); }

}  // namespace tallyleaf::platform
