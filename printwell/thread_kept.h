// A value each thread keeps for the reports it prints (text boxes with the
// texts they have shaped, the definitions read): taken apart when the thread
// ends, so a batch's workers leave nothing behind. The main thread ends only
// with the process, whose memory the system takes back whole; taking its
// values apart object by object there was 3% of the work of a process that
// prints one report, so they are left as they are.
#pragma once

#include <unistd.h>

#include <utility>
#include <vector>

namespace printwell {

template <typename Value>
class ThreadKept {
public:
    Value& Get() { return value_; }

    ~ThreadKept() {
        if (::gettid() != ::getpid()) return;
        // Never destroyed, and reachable to the end, so a leak checker
        // counts what it holds as kept rather than lost.
        static auto* const kept = new std::vector<Value>;
        kept->push_back(std::move(value_));
    }

private:
    Value value_;
};

}  // namespace printwell
