// Report channels: the outcomes under a lock, the thread's current channel
// in this library's per-thread state.
#include "platform/report_channel.h"

#include <utility>

#include "platform/thread_state.h"

namespace tallyleaf::platform {
namespace {

// Gives a reference, so the scope's constructor and destructor replace the calling thread's
// pointer in place.
std::shared_ptr<ReportChannel>& CurrentChannel() {
    static const PerThread<std::shared_ptr<ReportChannel>> current;
    return current.Get();
}

}  // namespace

void ReportChannel::Record(ReportOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(outcome));
}

std::vector<ReportOutcome> ReportChannel::Outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
}

std::shared_ptr<ReportChannel> ThreadReportChannel() { return CurrentChannel(); }

// channel_ is declared before previous_, so the new channel exists by the time the exchange puts
// it in force.
ScopedReportChannel::ScopedReportChannel(std::optional<ReportDestination> destination, PrintJobHolder holder)
    : channel_(std::make_shared<ReportChannel>(std::move(destination), std::move(holder))),
      previous_(std::exchange(CurrentChannel(), channel_)) {}

// Scopes on one thread must end in the reverse order of opening, or a closed channel would come
// back in force.
ScopedReportChannel::~ScopedReportChannel() { CurrentChannel() = std::move(previous_); }

}  // namespace tallyleaf::platform
