// WorkerProcesses: fork, one socket per worker (tenant numbers one way,
// result frames the other), and the reaping of workers that end.
#include "host/worker_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/send_all.h"

namespace tallyleaf::host {
namespace {

using platform::SendAll;

// The next tenant number; nullopt at the end of the stream (or a broken one).
std::optional<std::uint64_t> ReceiveTenant(int socket) {
    std::uint64_t tenant = 0;
    char* bytes = reinterpret_cast<char*>(&tenant);
    std::size_t got = 0;
    while (got < sizeof tenant) {
        const ssize_t n = ::recv(socket, bytes + got, sizeof tenant - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return tenant;
}

std::string EndText(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = ::sigdescr_np(signal);
        return "was ended by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

WorkerProcesses::WorkerProcesses(unsigned count, PrintTenant print, unsigned ahead)
    : print_(std::move(print)), ahead_(std::max(1u, ahead)), workers_(count) {
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");
    sharedSize_ = sizeof(std::atomic<std::uint64_t>) * (1 + std::size_t{count});
    void* memory = ::mmap(nullptr, sharedSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "cannot share memory");
    shared_ = static_cast<std::atomic<std::uint64_t>*>(memory);
    for (std::size_t i = 0; i <= count; ++i) new (&shared_[i]) std::atomic<std::uint64_t>(0);
    unsigned started = 0;
    for (unsigned slot = 0; slot < count; ++slot)
        if (Start(slot)) ++started;
    if (started == 0) {
        const int error = errno;
        ::munmap(shared_, sharedSize_);
        throw std::system_error(error, std::generic_category(), "cannot start a worker process");
    }
}

WorkerProcesses::~WorkerProcesses() {
    for (Worker& worker : workers_) {
        if (worker.pid <= 0) continue;
        ::kill(worker.pid, SIGKILL);
        Reap(worker);
    }
    ::munmap(shared_, sharedSize_);
}

bool WorkerProcesses::CanTake(unsigned slot) const {
    const Worker& worker = workers_[slot];
    return worker.pid > 0 && !worker.ended && worker.handed.size() < ahead_;
}

bool WorkerProcesses::AnyRunning() const {
    for (const Worker& worker : workers_)
        if (worker.pid > 0) return true;
    return false;
}

bool WorkerProcesses::Start(unsigned slot) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    // What is buffered would otherwise be written twice, once by each.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(sockets[0]);
        ::close(sockets[1]);
        errno = error;
        return false;
    }
    if (pid == 0) {
        ::close(sockets[0]);
        ChildMain(slot, sockets[1]);
    }
    ::close(sockets[1]);
    Worker& worker = workers_[slot];
    worker.pid = pid;
    worker.socket = sockets[0];
    worker.ended = false;
    worker.handed.clear();
    worker.reader = WorkerResultReader();
    return true;
}

void WorkerProcesses::ChildMain(unsigned slot, int socket) {
    // The other workers' sockets: a copy kept here would hide their end
    // from the batch.
    for (unsigned other = 0; other < workers_.size(); ++other)
        if (other != slot && workers_[other].socket >= 0) ::close(workers_[other].socket);
    // Ctrl-C reaches the whole process group; the batch decides what a stop
    // means and ends its workers by closing their sockets.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    int status = 0;
    try {
        // The thread that forked keeps its copy of the module state it had
        // in the batch (its database connection among it), which is not
        // this process's to use: the reports run on a thread of their own.
        std::thread reports([&] {
            try {
                while (const auto tenant = ReceiveTenant(socket)) {
                    if (Stopped().load() != 0) break;
                    Printing(slot).store(*tenant + 1);
                    WorkerResult result = print_(slot, static_cast<std::size_t>(*tenant));
                    result.tenant = *tenant;
                    const std::string frame = EncodeWorkerResult(result);
                    const bool sent = SendAll(socket, frame.data(), frame.size());
                    Printing(slot).store(0);
                    if (!sent) break;
                }
            } catch (...) {
                status = 70;
            }
        });
        reports.join();
    } catch (...) {
        status = 70;
    }
    // Without the batch's exit handlers and destructors: they belong to the
    // batch, whose files and connections this process only has copies of.
    ::_exit(status);
}

bool WorkerProcesses::Restart(unsigned slot) {
    if (workers_[slot].pid > 0) return false;
    Printing(slot).store(0);
    return Start(slot);
}

bool WorkerProcesses::Hand(unsigned slot, std::size_t tenant) {
    Worker& worker = workers_[slot];
    const std::uint64_t number = tenant;
    // A worker that has died since it last answered cannot take it; Wait
    // sees its end.
    if (!SendAll(worker.socket, &number, sizeof number)) return false;
    worker.handed.push_back(tenant);
    return true;
}

void WorkerProcesses::End(unsigned slot) {
    Worker& worker = workers_[slot];
    if (worker.pid <= 0 || worker.ended) return;
    worker.ended = true;
    ::shutdown(worker.socket, SHUT_WR);
}

void WorkerProcesses::StopAll() {
    Stopped().store(1);
    for (unsigned slot = 0; slot < workers_.size(); ++slot) End(slot);
}

std::string WorkerProcesses::Reap(Worker& worker) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(worker.pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    ::close(worker.socket);
    worker.socket = -1;
    worker.pid = 0;
    return reaped < 0 ? std::string("ended") : EndText(status);
}

void WorkerProcesses::Lose(unsigned slot, const std::string& why, std::vector<Event>& events, bool answered) {
    Worker& worker = workers_[slot];
    const std::string ended = Reap(worker);
    Event event;
    event.slot = slot;
    event.lostWhy = why.empty() ? ended : why;
    // The worker had started the first of those it held if it said so;
    // the others it never reached.
    const std::uint64_t printing = Printing(slot).load();
    if (!worker.handed.empty() && (answered || printing == worker.handed.front() + 1)) {
        event.lostTenant = worker.handed.front();
        worker.handed.pop_front();
    }
    event.unstarted.assign(worker.handed.begin(), worker.handed.end());
    worker.handed.clear();
    events.push_back(std::move(event));
}

std::vector<WorkerProcesses::Event> WorkerProcesses::Wait(std::chrono::milliseconds timeout) {
    std::vector<pollfd> polled;
    std::vector<unsigned> slots;
    for (unsigned slot = 0; slot < workers_.size(); ++slot) {
        if (workers_[slot].pid <= 0) continue;
        polled.push_back({workers_[slot].socket, POLLIN, 0});
        slots.push_back(slot);
    }
    std::vector<Event> events;
    if (polled.empty()) return events;
    if (::poll(polled.data(), polled.size(), static_cast<int>(timeout.count())) <= 0) return events;
    char buffer[64 * 1024];
    for (std::size_t k = 0; k < polled.size(); ++k) {
        if (polled[k].revents == 0) continue;
        const unsigned slot = slots[k];
        Worker& worker = workers_[slot];
        const ssize_t n = ::recv(worker.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // The worker is gone.
            Lose(slot, "", events);
            continue;
        }
        worker.reader.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (auto result = worker.reader.Next()) {
            if (worker.handed.empty() || result->tenant != worker.handed.front()) {
                ::kill(worker.pid, SIGKILL);
                Lose(slot, "answered for a tenant it was not given", events, true);
                break;
            }
            worker.handed.pop_front();
            Event event;
            event.slot = slot;
            event.result = std::move(*result);
            events.push_back(std::move(event));
        }
        if (worker.pid > 0 && worker.reader.Broken()) {
            ::kill(worker.pid, SIGKILL);
            Lose(slot, "sent " + worker.reader.Problem(), events, true);
        }
    }
    return events;
}

}  // namespace tallyleaf::host
