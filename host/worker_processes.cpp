// WorkerProcesses: fork, one socket per worker (tenant numbers one way,
// result frames the other), and the reaping of workers that end.
#include "host/worker_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

namespace tallyleaf::host {
namespace {

bool SendAll(int socket, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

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

bool WorkerProcesses::SingleThreaded() {
    std::error_code error;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++threads;
    return !error && threads == 1;
}

WorkerProcesses::WorkerProcesses(unsigned count, PrintTenant print)
    : print_(std::move(print)), workers_(count) {
    unsigned started = 0;
    for (unsigned slot = 0; slot < count; ++slot)
        if (Start(slot)) ++started;
    if (started == 0)
        throw std::system_error(errno, std::generic_category(), "cannot start a worker process");
}

WorkerProcesses::~WorkerProcesses() {
    for (Worker& worker : workers_) {
        if (worker.pid <= 0) continue;
        ::kill(worker.pid, SIGKILL);
        Reap(worker);
    }
}

bool WorkerProcesses::Idle(unsigned slot) const {
    const Worker& worker = workers_[slot];
    return worker.pid > 0 && !worker.ended && !worker.tenant;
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
    worker.tenant.reset();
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
                    WorkerResult result = print_(slot, static_cast<std::size_t>(*tenant));
                    result.tenant = *tenant;
                    const std::string frame = EncodeWorkerResult(result);
                    if (!SendAll(socket, frame.data(), frame.size())) break;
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

bool WorkerProcesses::Restart(unsigned slot) { return workers_[slot].pid <= 0 && Start(slot); }

bool WorkerProcesses::Hand(unsigned slot, std::size_t tenant) {
    Worker& worker = workers_[slot];
    const std::uint64_t number = tenant;
    // A worker that has died since it last answered cannot take it; Wait
    // sees its end.
    if (!SendAll(worker.socket, &number, sizeof number)) return false;
    worker.tenant = tenant;
    return true;
}

void WorkerProcesses::End(unsigned slot) {
    Worker& worker = workers_[slot];
    if (worker.pid <= 0 || worker.ended) return;
    worker.ended = true;
    ::shutdown(worker.socket, SHUT_WR);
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

void WorkerProcesses::Lose(unsigned slot, const std::string& why, std::vector<Event>& events) {
    Worker& worker = workers_[slot];
    const std::string ended = Reap(worker);
    Event event;
    event.slot = slot;
    event.lostTenant = worker.tenant;
    event.lostWhy = why.empty() ? ended : why;
    worker.tenant.reset();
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
            // The worker is gone (a worker that was told to end leaves no
            // tenant behind).
            Lose(slot, "", events);
            continue;
        }
        worker.reader.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (auto result = worker.reader.Next()) {
            if (!worker.tenant || result->tenant != *worker.tenant) {
                ::kill(worker.pid, SIGKILL);
                Lose(slot, "answered for a tenant it was not given", events);
                break;
            }
            worker.tenant.reset();
            Event event;
            event.slot = slot;
            event.result = std::move(*result);
            events.push_back(std::move(event));
        }
        if (worker.pid > 0 && worker.reader.Broken()) {
            ::kill(worker.pid, SIGKILL);
            Lose(slot, "sent " + worker.reader.Problem(), events);
        }
    }
    return events;
}

}  // namespace tallyleaf::host
