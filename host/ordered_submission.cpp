// OrderedSubmission: the reports' turns under one lock, and the thread that
// sends the jobs of each report whose turn has come.
#include "host/ordered_submission.h"

#include <chrono>
#include <utility>

namespace tallyleaf::host {

OrderedSubmission::OrderedSubmission(std::size_t reports, std::size_t window, Send send)
    : reports_(reports), window_(window > 0 ? window : 1), send_(std::move(send)) {
    sender_ = std::thread([this] { SendInTurn(); });
}

OrderedSubmission::~OrderedSubmission() { Close(); }

bool OrderedSubmission::HasRoom(std::size_t report) const {
    std::lock_guard lock(mutex_);
    return report < next_ + window_;
}

bool OrderedSubmission::WaitForRoom(std::size_t report, const std::function<bool()>& stopped) {
    std::unique_lock lock(mutex_);
    while (report >= next_ + window_) {
        if (stopped()) return false;
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

void OrderedSubmission::Finish(std::size_t report, std::vector<platform::HeldPrintJob> jobs) {
    {
        std::lock_guard lock(mutex_);
        finished_[report] = std::move(jobs);
    }
    changed_.notify_all();
}

void OrderedSubmission::Close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (sender_.joinable()) sender_.join();
}

void OrderedSubmission::SendInTurn() {
    std::unique_lock lock(mutex_);
    while (next_ < reports_) {
        changed_.wait(lock, [this] { return finished_.count(next_) > 0 || closing_; });
        auto turn = finished_.find(next_);
        if (turn == finished_.end()) {
            // Closing: this report never ended, so it was never started,
            // and no later one waits unless it started before the stop.
            if (finished_.empty()) break;
            ++next_;
            continue;
        }
        std::vector<platform::HeldPrintJob> jobs = std::move(turn->second);
        finished_.erase(turn);
        if (!jobs.empty()) {
            // Workers may finish meanwhile; the next turn waits for this one.
            lock.unlock();
            send_(next_, jobs);
            jobs.clear();  // each job's document goes before the lock is taken again
            lock.lock();
        }
        ++next_;
        changed_.notify_all();
    }
}

}  // namespace tallyleaf::host
