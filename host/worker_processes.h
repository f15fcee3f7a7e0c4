// The batch's workers as processes. Threads of one process that print
// reports side by side contend inside the drawing library's process-wide
// pools, so each statement costs them about twice the CPU of one worker;
// processes share nothing of that kind. The workers are forked from the
// batch once it has listed the tenants and checked the request, while it
// is still a single thread, so each starts with that work done and with no
// lock held by a thread that the fork would leave behind. The batch hands
// each worker one tenant at a time over a socket and the worker answers
// with a checked frame (host/worker_message.h); a worker that dies, or
// answers with something that is no result, is a lost report for the
// tenant it had, never a lost run. A worker may hold the tenant after the
// one it prints, so it never waits for the batch to be scheduled between
// two reports; a page shared by the batch and its workers tells them which
// tenant each one prints and whether the run stops, so a tenant that was
// handed but never started goes to another worker, or counts as not
// started.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/worker_message.h"

namespace tallyleaf::host {

class WorkerProcesses {
public:
    // Prints `tenant` in a worker; runs in the child process, on a thread
    // of its own.
    using PrintTenant = std::function<WorkerResult(unsigned slot, std::size_t tenant)>;

    // Forks `count` workers, each of which may hold `ahead` tenants (the
    // one it prints among them). Fewer when the system refuses a process;
    // none at all throws std::system_error.
    WorkerProcesses(unsigned count, PrintTenant print, unsigned ahead = 2);
    // Workers still running are killed and reaped.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    unsigned Slots() const { return static_cast<unsigned>(workers_.size()); }
    bool Running(unsigned slot) const { return workers_[slot].pid > 0; }
    // Running, told no end, and holding fewer tenants than it may.
    bool CanTake(unsigned slot) const;
    bool AnyRunning() const;

    // Gives `slot` (one that can take it) another tenant; false when its
    // worker is gone (the tenant is then still to be given).
    bool Hand(unsigned slot, std::size_t tenant);
    // Tells `slot` there are no more tenants: it ends once it has printed
    // those it holds.
    void End(unsigned slot);
    // The run stops: every worker ends after the report it prints, and
    // starts none of those it holds.
    void StopAll();
    // Forks a new worker in a slot whose worker is gone; false when the
    // system refuses. Only while no other thread of the process is at work.
    bool Restart(unsigned slot);

    struct Event {
        unsigned slot = 0;
        // A result, or, for a worker that is gone, the tenant it was
        // printing (if any) and why it is gone, and those it held and had
        // not started.
        std::optional<WorkerResult> result;
        std::optional<std::size_t> lostTenant;
        std::string lostWhy;
        std::vector<std::size_t> unstarted;
    };
    // What the workers did, waiting up to `timeout` for something.
    std::vector<Event> Wait(std::chrono::milliseconds timeout);

private:
    struct Worker {
        pid_t pid = 0;
        int socket = -1;
        bool ended = false;
        std::deque<std::size_t> handed;  // no result yet, in the order handed
        WorkerResultReader reader;
    };
    // The memory the batch and its workers share: whether the run stops,
    // then for each slot the tenant its worker prints, plus one (0: none).
    std::atomic<std::uint64_t>& Stopped() { return shared_[0]; }
    std::atomic<std::uint64_t>& Printing(unsigned slot) { return shared_[1 + slot]; }
    bool Start(unsigned slot);
    [[noreturn]] void ChildMain(unsigned slot, int socket);
    // Reaps the worker of `slot` and says how it ended.
    std::string Reap(Worker& worker);
    // The worker of `slot` is gone; `answered`: what it sent shows it had
    // started the first tenant it held.
    void Lose(unsigned slot, const std::string& why, std::vector<Event>& events, bool answered = false);

    PrintTenant print_;
    unsigned ahead_;
    std::size_t sharedSize_ = 0;
    std::atomic<std::uint64_t>* shared_ = nullptr;  // mapped shared, so the workers see it
    std::vector<Worker> workers_;
};

}  // namespace tallyleaf::host
