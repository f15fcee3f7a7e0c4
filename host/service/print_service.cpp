// The service's loop: the socket, the warm-up, a child forked for each
// request, and the answers sent as the children end.
#include "host/service/print_service.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <vector>

#include "host/exit_status.h"
#include "host/service/service_address.h"
#include "host/service/service_messages.h"
#include "host/service/warm_up.h"
#include "host/single_thread.h"
#include "platform/file_descriptor.h"
#include "platform/thread_state.h"

extern char** environ;

namespace tallyleaf::host::service {
namespace {

using platform::FileDescriptor;
using Clock = std::chrono::steady_clock;

constexpr int kHandledSignals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};
// Prints running at once; a client beyond them prints in its own process.
constexpr std::size_t kMostPrints = 256;
// A client that connected must say what to print within this time.
constexpr int kRequestSeconds = 5;

void Say(const std::string& line) { std::cerr << "tallyleaf serve: " << line << std::endl; }

struct Print {
    FileDescriptor connection;
    pid_t client = 0;
    bool clientGone = false;
};

// A connection whose request has not come yet: it waits in the poll beside
// the others, so a client slow to speak holds up no other print.
struct Pending {
    FileDescriptor connection;
    pid_t client = 0;
    Clock::time_point deadline;
};

// What the child does before it runs the command: it becomes the client's
// process in all that a print depends on.
[[noreturn]] void RunInChild(ReceivedRequest& received, const HostMain& host) {
    // The client's dispositions: what it ignores is ignored, the rest is
    // as a new program finds it.
    sigset_t none;
    ::sigemptyset(&none);
    for (int signal = 1; signal <= 64; ++signal)
        if (IgnorableSignal(signal))
            ::signal(signal, (received.request.ignoredSignals >> (signal - 1) & 1u) != 0 ? SIG_IGN : SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A session of its own, with no controlling terminal: the service's
    // terminal, if it has one, sends its Ctrl-C to the service, not to the
    // prints (the client passes its own on), and the client's terminal,
    // reached through the streams, is read and set as any other file.
    ::setsid();

    const PrintRequest& request = received.request;
    // Only ever lower: the client's limits, where they are below the service's.
    for (const ResourceLimit& limit : request.limits) {
        rlimit now{};
        if (::getrlimit(static_cast<int>(limit.resource), &now) != 0) continue;
        rlimit wanted{std::min<rlim_t>(now.rlim_cur, limit.soft), std::min<rlim_t>(now.rlim_max, limit.hard)};
        wanted.rlim_cur = std::min(wanted.rlim_cur, wanted.rlim_max);
        ::setrlimit(static_cast<int>(limit.resource), &wanted);
    }
    ::umask(static_cast<mode_t>(request.umask));
    // As nice as the client, never less (raising the priority needs a right
    // the client may not have).
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && request.niceness > niceness) ::setpriority(PRIO_PROCESS, 0, request.niceness);
    if (received.folder.get() < 0 || ::fchdir(received.folder.get()) != 0) {
        std::fprintf(stderr, "tallyleaf: the print service cannot enter this command's folder.\n");
        std::_Exit(exit_status::kError);
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (received.streams[fd].get() >= 0)
            ::dup2(received.streams[fd].get(), fd);
        else
            ::close(fd);
    }
    received.folder.Close();
    for (auto& stream : received.streams) stream.Close();

    // Kept for the life of the child: environ points into them.
    static std::vector<std::string> variables;
    static std::vector<char*> entries;
    static std::vector<std::string> words;
    static std::vector<char*> argv;
    variables = request.environment;
    for (std::string& variable : variables) entries.push_back(variable.data());
    entries.push_back(nullptr);
    environ = entries.data();
    words = request.arguments;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int status = host(static_cast<int>(words.size()), argv.data());
    // The print is over and its files are in place; what is left to do at
    // exit is the module state of this thread (its database connection is
    // closed as at the end of any print) and the streams. The destructors of
    // the service's own caches would only give memory back to a process
    // about to end, after copying each page they touch from the service.
    platform::ReleaseThreadState();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

class Service {
public:
    Service(const ServeOptions& options, const HostMain& host, ServiceAddress address)
        : options_(options), host_(host), address_(std::move(address)) {}

    int Run();

private:
    bool Listen();
    void Accept();
    void Start(FileDescriptor connection, pid_t client);
    void Reap();
    void CloseSocket();

    const ServeOptions& options_;
    const HostMain& host_;
    ServiceAddress address_;
    FileDescriptor lock_, listener_, signals_;
    ino_t socketInode_ = 0;
    std::map<pid_t, Print> prints_;
    std::vector<Pending> pending_;
    bool stopping_ = false;
    Clock::time_point lastActivity_ = Clock::now();
};

bool Service::Listen() {
    sockaddr_un name{};
    if (address_.socket.size() >= sizeof name.sun_path) {
        Say("the socket's path " + address_.socket +
            " is too long; set XDG_RUNTIME_DIR to a shorter folder.");
        return false;
    }
    name.sun_family = AF_UNIX;
    std::memcpy(name.sun_path, address_.socket.c_str(), address_.socket.size() + 1);
    listener_ = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The lock is held: a socket found here is one a service of this key
    // left behind when it was killed.
    ::unlink(address_.socket.c_str());
    const mode_t before = ::umask(077);
    const bool bound = listener_.get() >= 0 &&
                       ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&name), sizeof name) == 0;
    ::umask(before);
    if (!bound || ::listen(listener_.get(), 64) != 0) {
        Say("cannot listen at " + address_.socket + ": " + std::strerror(errno) + ".");
        return false;
    }
    struct stat status {};
    if (::stat(address_.socket.c_str(), &status) == 0) socketInode_ = status.st_ino;
    return true;
}

void Service::CloseSocket() {
    if (listener_.get() < 0) return;
    listener_.Close();
    // Only the socket this service made: another may have taken the name.
    struct stat status {};
    if (::stat(address_.socket.c_str(), &status) == 0 && status.st_ino == socketInode_)
        ::unlink(address_.socket.c_str());
}

void Service::Accept() {
    for (;;) {
        FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) return;
        lastActivity_ = Clock::now();
        ucred peer{};
        socklen_t size = sizeof peer;
        // Only the user who runs the service, with the same group, gets a
        // print run as that user.
        if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid() || peer.gid != ::getegid()) {
            Say("refused a connection from process " + std::to_string(peer.pid) + " of user " +
                std::to_string(peer.uid) + ": only user " + std::to_string(::geteuid()) + " is served.");
            continue;
        }
        if (pending_.size() >= kMostPrints) continue;  // the client prints in its own process
        pending_.push_back(
            {std::move(connection), peer.pid, Clock::now() + std::chrono::seconds(kRequestSeconds)});
    }
}

void Service::Start(FileDescriptor connection, pid_t client) {
    // The request has begun to come; the rest follows at once from a client
    // that means it, so reading it whole may wait a little, never long.
    const timeval limit{1, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::optional<ReceivedRequest> received = ReceiveRequest(connection.get());
    if (!received) {
        Say("ignored a broken request from process " + std::to_string(client) + ".");
        return;
    }
    if (prints_.size() >= kMostPrints || !WaitUntilSingleThreaded()) {
        SendAnswer(connection.get(), {Answer::Kind::Refused, 0});
        return;
    }
    std::fflush(nullptr);
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        SendAnswer(connection.get(), {Answer::Kind::Refused, 0});
        return;
    }
    if (child == 0) {
        // Nothing of the service's is the print's to use.
        lock_.Close();
        listener_.Close();
        signals_.Close();
        for (auto& [pid, print] : prints_) print.connection.Close();
        for (Pending& waiting : pending_) waiting.connection.Close();
        connection.Close();
        RunInChild(*received, host_);
    }
    SendAnswer(connection.get(), {Answer::Kind::Started, child});
    prints_.emplace(child, Print{std::move(connection), client, false});
}

void Service::Reap() {
    for (;;) {
        int status = 0;
        const pid_t child = ::waitpid(-1, &status, WNOHANG);
        if (child <= 0) return;
        auto found = prints_.find(child);
        if (found == prints_.end()) continue;
        const Answer answer = WIFSIGNALED(status) ? Answer{Answer::Kind::Signalled, WTERMSIG(status)}
                                                  : Answer{Answer::Kind::Exited, WEXITSTATUS(status)};
        // Logged before the client hears of it, so the log has the line by
        // the time the command has ended.
        Say("print " + std::to_string(child) + " for process " + std::to_string(found->second.client) +
            (answer.kind == Answer::Kind::Exited ? " ended with exit status " : " was ended by signal ") +
            std::to_string(answer.value) + ".");
        if (!found->second.clientGone) SendAnswer(found->second.connection.get(), answer);
        prints_.erase(found);
        lastActivity_ = Clock::now();
    }
}

int Service::Run() {
    lock_ = FileDescriptor(::open(address_.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock_.get() < 0) {
        Say("cannot open " + address_.lock + ": " + std::strerror(errno) + ".");
        return exit_status::kError;
    }
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        std::cout << "tallyleaf serve: a print service for this environment is already running at "
                  << address_.socket << ".\n";
        return exit_status::kDone;
    }

    // --detach: the command returns once the service is ready, and says so;
    // the service goes on in a session of its own.
    FileDescriptor ready;
    if (options_.detach) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            Say(std::string("cannot start in the background: ") + std::strerror(errno) + ".");
            return exit_status::kError;
        }
        FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) {
            Say(std::string("cannot start in the background: ") + std::strerror(errno) + ".");
            return exit_status::kError;
        }
        if (child > 0) {
            writeEnd.Close();
            char byte = 0;
            ssize_t got;
            do got = ::read(readEnd.get(), &byte, 1);
            while (got < 0 && errno == EINTR);
            if (got != 1) return exit_status::kError;  // the service said why on stderr
            std::cout << "tallyleaf serve: ready at " << address_.socket << " (process " << child << ")."
                      << std::endl;
            std::_Exit(exit_status::kDone);
        }
        ::setsid();
        ready = std::move(writeEnd);
    }

    if (options_.warmUp) {
        const std::string problem = WarmUp(host_, options_.warmUpReport);
        if (!problem.empty()) Say(problem + "; prints are served, but the first of them start slower.");
    }
    // Memory the warm-up freed goes back to the system, so a child's first
    // use of it is a fresh page, not a copy of the service's.
    ::malloc_trim(0);

    sigset_t handled;
    ::sigemptyset(&handled);
    for (int signal : kHandledSignals) ::sigaddset(&handled, signal);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    signals_ = FileDescriptor(::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK));
    if (signals_.get() < 0 || !Listen()) return exit_status::kError;

    if (ready.get() >= 0) {
        const char byte = 'R';
        if (::write(ready.get(), &byte, 1) != 1) return exit_status::kError;
        ready.Close();
        FileDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        for (int fd = 0; fd < 3; ++fd) ::dup2(null.get(), fd);
    } else {
        Say("ready at " + address_.socket + " (process " + std::to_string(::getpid()) + ").");
    }

    while (!(stopping_ && prints_.empty())) {
        std::vector<pollfd> watched;
        watched.push_back({signals_.get(), POLLIN, 0});
        if (listener_.get() >= 0) watched.push_back({listener_.get(), POLLIN, 0});
        const std::size_t firstPending = watched.size();
        for (const Pending& waiting : pending_) watched.push_back({waiting.connection.get(), POLLIN, 0});
        const std::size_t firstPrint = watched.size();
        std::vector<pid_t> order;
        for (auto& [pid, print] : prints_) {
            if (print.clientGone) continue;
            watched.push_back({print.connection.get(), POLLIN | POLLRDHUP, 0});
            order.push_back(pid);
        }
        int timeout = -1;
        if (options_.idleTimeout.count() > 0 && prints_.empty() && pending_.empty() && !stopping_) {
            const auto left = lastActivity_ + options_.idleTimeout - Clock::now();
            if (left <= Clock::duration::zero()) {
                Say("idle for " + std::to_string(options_.idleTimeout.count()) + " s; stopping.");
                break;
            }
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        for (const Pending& waiting : pending_) {
            const auto left = std::max(Clock::duration::zero(), waiting.deadline - Clock::now());
            const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;

        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signals_.get(), &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGCHLD) continue;
                if (!stopping_)
                    Say("stopping on signal " + std::to_string(info.ssi_signo) +
                        "; prints under way finish first.");
                stopping_ = true;
                CloseSocket();
            }
            Reap();
        }
        if (firstPending > 1 && (watched[1].revents & POLLIN) && listener_.get() >= 0) Accept();

        // Requests that came. Every connection not started stays in
        // pending_ meanwhile, so a child forked for one closes all others.
        for (std::size_t i = 0; i < firstPrint - firstPending; ++i)
            if (watched[firstPending + i].revents != 0)
                Start(std::move(pending_[i].connection), pending_[i].client);
        // The started ones leave the list, as do those that waited too long.
        std::erase_if(pending_, [](const Pending& waiting) {
            if (waiting.connection.get() < 0) return true;
            if (Clock::now() < waiting.deadline) return false;
            Say("ignored process " + std::to_string(waiting.client) +
                ", which connected but sent no request.");
            return true;
        });

        for (std::size_t i = 0; i < order.size(); ++i) {
            if (watched[firstPrint + i].revents == 0) continue;
            auto found = prints_.find(order[i]);
            if (found == prints_.end()) continue;
            // A client says nothing after its request: bytes are discarded,
            // only the end of the connection counts.
            char discarded[256];
            const ssize_t got =
                ::recv(found->second.connection.get(), discarded, sizeof discarded, MSG_DONTWAIT);
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) continue;
            // The client went (killed, or its terminal closed): its print
            // is stopped as the client would have been.
            found->second.clientGone = true;
            ::kill(order[i], SIGTERM);
        }
    }
    CloseSocket();
    return exit_status::kDone;
}

}  // namespace

int Serve(const ServeOptions& options, const HostMain& host) {
    // Descriptors the service was started with beyond its streams belong to
    // whoever started it (a pipe a script waits on to end, say): the
    // service and every print it forks would hold them for hours.
    ::close_range(3, ~0u, 0);
    const std::optional<ServiceAddress> address = ServiceAddressFor(environ);
    if (!address) {
        Say("XDG_RUNTIME_DIR is not set to an absolute folder, so there is no private place for the "
            "service's socket. Set it to a folder only you can use (for example /run/user/$(id -u)).");
        return exit_status::kError;
    }
    if (const std::string problem = PrivateFolderProblem(address->folder, true); !problem.empty()) {
        Say("cannot keep the socket in " + address->folder + ": " + problem +
            ". Make it a folder only you can use (mode 0700), or point XDG_RUNTIME_DIR elsewhere.");
        return exit_status::kError;
    }
    Service service(options, host, *address);
    return service.Run();
}

}  // namespace tallyleaf::host::service
