// When a batch stops trying: once the output itself has failed for a few
// reports in a row (the SMTP server cannot be reached, a setting every
// message needs is wrong), every further report would fail the same way,
// each after its own wait for the server. The batch then starts no more
// reports and sums up the rest as not sent. A report that got through, or
// failed for a reason of its own (a recipient the server refused), shows
// the output working and starts the count again; one with no e-mail
// address or refused by the component never reached the output and leaves
// the count as it is.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/report_outcome.h"

namespace tallyleaf::host {

class OutputFailureStop {
public:
    // Failures of the output in a row after which the batch stops.
    static constexpr int kFailuresInARow = 3;

    // What became of one report, in the order the reports end (from any
    // worker).
    void Record(const platform::ReportOutcome& outcome) {
        std::lock_guard lock(mutex_);
        if (outcome.status == platform::ReportStatus::Failed &&
            outcome.failureCause == platform::FailureCause::Output) {
            if (++inARow_ >= kFailuresInARow) stopped_.store(true);
        } else if (outcome.Produced() || (outcome.status == platform::ReportStatus::Failed &&
                                          outcome.failureCause == platform::FailureCause::Report)) {
            inARow_ = 0;
        }
    }

    // Whether the batch is to start no more reports.
    bool Stopped() const { return stopped_.load(); }

private:
    std::mutex mutex_;
    int inARow_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace tallyleaf::host
