// GroupCommit: one thread that takes what was submitted meanwhile, flushes
// the file system once and names each file, without a flush of its own.
#include "host/group_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/atomic_file.h"

namespace tallyleaf::host {

GroupCommit::GroupCommit(const std::string& folder)
    : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      openError_(folder_ < 0 ? errno : 0),
      thread_([this] { Run(); }) {}

GroupCommit::~GroupCommit() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (folder_ >= 0) ::close(folder_);
}

void GroupCommit::Submit(std::string staging, std::string final, Done done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(staging), std::move(final), std::move(done)});
    }
    wake_.notify_one();
}

void GroupCommit::Drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return queue_.empty() && !committing_; });
}

void GroupCommit::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left
        // Everything finished while the last group was committed goes in
        // this one.
        std::vector<Item> group(std::make_move_iterator(queue_.begin()),
                                std::make_move_iterator(queue_.end()));
        queue_.clear();
        committing_ = true;
        lock.unlock();

        std::error_code flushed;
        if (folder_ < 0) {
            flushed.assign(openError_, std::generic_category());
        } else if (::syncfs(folder_) != 0) {
            flushed.assign(errno, std::generic_category());
        }
        for (Item& item : group) {
            std::error_code result = flushed;
            // The one syncfs made the file durable: it is named without a
            // flush of its own.
            if (!result)
                result = platform::CommitFile(item.staging, item.final, {.sync = false, .replace = true});
            if (result) ::unlink(item.staging.c_str());
            item.done(result);
        }

        lock.lock();
        committing_ = false;
        if (queue_.empty()) drained_.notify_all();
    }
}

}  // namespace tallyleaf::host
