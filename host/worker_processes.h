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
// tenant it had, never a lost run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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

    // Whether the calling process has one thread only, so that a fork
    // leaves nothing half-done behind.
    static bool SingleThreaded();

    // Forks `count` workers. Fewer when the system refuses a process; none
    // at all throws std::system_error.
    WorkerProcesses(unsigned count, PrintTenant print);
    // Workers still running are killed and reaped.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    unsigned Slots() const { return static_cast<unsigned>(workers_.size()); }
    bool Running(unsigned slot) const { return workers_[slot].pid > 0; }
    // Running, told no end, and with no tenant.
    bool Idle(unsigned slot) const;
    bool AnyRunning() const;

    // Gives `slot` (idle) its next tenant; false when its worker is gone
    // (the tenant is then still to be given).
    bool Hand(unsigned slot, std::size_t tenant);
    // Tells `slot` there are no more tenants: it ends after its report.
    void End(unsigned slot);
    // Forks a new worker in a slot whose worker is gone; false when the
    // system refuses. Only while no other thread of the process is at work.
    bool Restart(unsigned slot);

    struct Event {
        unsigned slot = 0;
        // A result, or, for a worker that is gone, the tenant it had (if
        // any) and why it is gone.
        std::optional<WorkerResult> result;
        std::optional<std::size_t> lostTenant;
        std::string lostWhy;
    };
    // What the workers did, waiting up to `timeout` for something.
    std::vector<Event> Wait(std::chrono::milliseconds timeout);

private:
    struct Worker {
        pid_t pid = 0;
        int socket = -1;
        bool ended = false;
        std::optional<std::size_t> tenant;  // handed, no result yet
        WorkerResultReader reader;
    };
    bool Start(unsigned slot);
    [[noreturn]] void ChildMain(unsigned slot, int socket);
    // Reaps the worker of `slot` and says how it ended.
    std::string Reap(Worker& worker);
    void Lose(unsigned slot, const std::string& why, std::vector<Event>& events);

    PrintTenant print_;
    std::vector<Worker> workers_;
};

}  // namespace tallyleaf::host
