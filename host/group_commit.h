// Finished files of a batch made durable in groups, then given their names.
//
// A batch writes each report under a staging name. Flushing every file to
// the disk on its own costs a journal commit per file, which the workers
// would wait for one at a time; here one thread flushes the file system
// once for all the files finished meanwhile (syncfs), then renames each to
// its final name. A file is never seen under its final name before it is on
// the disk, so a crash leaves at worst a staging file, never a short report.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tallyleaf::host {

class GroupCommit {
public:
    // Called on the committing thread once the file has its final name, or
    // with the reason it could not (the staging file is then removed).
    using Done = std::function<void(std::error_code)>;

    // `folder` is where the files are written; its file system is flushed.
    explicit GroupCommit(const std::string& folder);
    ~GroupCommit();  // commits what was submitted, then stops
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    void Submit(std::string staging, std::string final, Done done);
    // Returns once everything submitted so far is committed.
    void Drain();

private:
    struct Item {
        std::string staging, final;
        Done done;
    };
    void Run();

    int folder_ = -1;    // a descriptor for syncfs
    int openError_ = 0;  // why the folder could not be opened
    std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<Item> queue_;
    bool committing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tallyleaf::host
