// The printer jobs of a batch go to CUPS in the order the batch lists its
// tenants, so a month's pile comes off the printer sorted, while the workers
// still make the reports in parallel. A finished report's jobs wait here for
// the reports before it; one thread of this class sends them, one report at
// a time, as each report's turn comes. Every report takes its turn whatever
// became of it: one that failed, was refused or made no job lets the next
// go at once, and one whose job fails to send is done with all the same.
//
// Memory stays bounded: a worker starts a report only while it is less than
// `window` reports ahead of the next turn, so at most that many finished
// reports wait here. A slow report early in the list holds the workers
// back once the window is full, instead of the others piling up behind it.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "host/ordered_hand_off.h"
#include "platform/report_channel.h"

namespace tallyleaf::host {

class OrderedSubmission {
public:
    // How far ahead of the next turn a batch of `jobs` workers may start
    // reports: a few reports for each worker, so a worker that finished
    // early finds the next report to make while a long one is still made.
    static std::size_t WindowFor(unsigned jobs) { return 4 * static_cast<std::size_t>(jobs > 0 ? jobs : 1); }

    // Sends report `report`'s jobs, in the order of the reports, on this
    // class's thread. It must not throw: a job that fails is that report's
    // failure, for the caller to record.
    using Send = std::function<void(std::size_t report, std::vector<platform::HeldPrintJob>& jobs)>;

    // For reports 0 to `reports` - 1.
    OrderedSubmission(std::size_t reports, std::size_t window, Send send);
    ~OrderedSubmission();  // Close()
    OrderedSubmission(const OrderedSubmission&) = delete;
    OrderedSubmission& operator=(const OrderedSubmission&) = delete;

    // Whether report `report` may start now.
    bool HasRoom(std::size_t report) const;
    // Waits until report `report` may start. False, without waiting any
    // longer, once `stopped` says the run is stopping (asked while waiting,
    // at least every tenth of a second): the report is then not started.
    bool WaitForRoom(std::size_t report, const std::function<bool()>& stopped);

    // Report `report` has ended, with the jobs it made (none when it failed,
    // was refused or made no job); they are sent when its turn comes.
    void Finish(std::size_t report, std::vector<platform::HeldPrintJob> jobs);

    // Once no report runs any more: passes over the reports that never
    // ended (a stopped run did not start them), waits until every job has
    // been sent, and ends the thread.
    void Close();

private:
    void SendInTurn();

    const std::size_t reports_;
    const Send send_;
    // The reports that ended and wait for their turn, with their jobs: at
    // most the window.
    OrderedHandOff<std::vector<platform::HeldPrintJob>> turns_;
    std::thread sender_;
};

}  // namespace tallyleaf::host
