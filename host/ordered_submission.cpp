// OrderedSubmission: the reports' turns in an ordered hand-off, and the
// thread that sends the jobs of each report whose turn has come.
#include "host/ordered_submission.h"

#include <utility>

namespace tallyleaf::host {

OrderedSubmission::OrderedSubmission(std::size_t reports, std::size_t window, Send send)
    : reports_(reports), send_(std::move(send)), turns_(window) {
    sender_ = std::thread([this] { SendInTurn(); });
}

OrderedSubmission::~OrderedSubmission() { Close(); }

bool OrderedSubmission::HasRoom(std::size_t report) const { return turns_.HasRoom(report); }

bool OrderedSubmission::WaitForRoom(std::size_t report, const std::function<bool()>& stopped) {
    return turns_.WaitForRoom(report, stopped);
}

void OrderedSubmission::Finish(std::size_t report, std::vector<platform::HeldPrintJob> jobs) {
    turns_.Put(report, std::move(jobs));
}

void OrderedSubmission::Close() {
    // A report that never ended was never started (the run stopped first);
    // one started before the stop still sends its jobs in turn.
    turns_.Close(OrderedHandOff<std::vector<platform::HeldPrintJob>>::Missing::PassOver);
    if (sender_.joinable()) sender_.join();
}

void OrderedSubmission::SendInTurn() {
    for (std::size_t turn = 0; turn < reports_; ++turn) {
        auto taken = turns_.TakeNext();
        if (!taken) break;
        // Workers may finish meanwhile; the next turn waits for this one.
        if (taken->item && !taken->item->empty()) send_(taken->index, *taken->item);
    }
}

}  // namespace tallyleaf::host
