// Connecting to the service, handing it the command, and passing signals
// and the outcome along.
#include "host/service/service_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/service/service_address.h"
#include "host/service/service_messages.h"
#include "platform/file_descriptor.h"

extern char** environ;

namespace tallyleaf::host::service {
namespace {

using platform::FileDescriptor;

constexpr int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A connection to the service at `address`, checked to be one the user
// runs: the socket lies in the user's private folder and its peer is the
// same user.
FileDescriptor Connect(const ServiceAddress& address) {
    if (!PrivateFolderProblem(address.folder, false).empty()) return {};
    struct stat status {};
    if (::lstat(address.socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != ::geteuid())
        return {};
    sockaddr_un name{};
    if (address.socket.size() >= sizeof name.sun_path) return {};
    name.sun_family = AF_UNIX;
    std::memcpy(name.sun_path, address.socket.c_str(), address.socket.size() + 1);
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return {};
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&name), sizeof name) != 0) return {};
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        return {};
    return connection;
}

// The passed signals, blocked while the service has the print and read
// from a descriptor instead; the mask is put back when this goes, so a
// signal that came before a refusal is delivered then, as it would have
// been without the service.
class HeldSignals {
public:
    // A signal this process ignores is neither held nor passed on: blocked,
    // it would be kept for the descriptor rather than dropped.
    explicit HeldSignals(std::uint64_t ignored) {
        sigset_t set;
        ::sigemptyset(&set);
        for (int signal : kPassedSignals)
            if ((ignored >> (signal - 1) & 1u) == 0) ::sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, &before_);
        descriptor_ = FileDescriptor(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    ~HeldSignals() {
        descriptor_.Close();
        ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    int Descriptor() const { return descriptor_.get(); }

    // The next signal that came, 0 when none is waiting.
    int Next() {
        signalfd_siginfo info{};
        if (::read(descriptor_.get(), &info, sizeof info) != sizeof info) return 0;
        return static_cast<int>(info.ssi_signo);
    }

private:
    sigset_t before_{};
    FileDescriptor descriptor_;
};

// Ends this process as the print's process was ended: by the same signal.
[[noreturn]] void EndBySignal(int signal) {
    std::fflush(nullptr);
    ::signal(signal, SIG_DFL);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

// Starts `tallyleaf serve` for this environment in the background, in a
// session of its own with its streams on /dev/null, and does not wait for
// it: this print runs in its own process meanwhile, the next ones are
// served. Two commands starting one at once are harmless: the service's
// lock lets one run, the other says so and ends.
void StartServiceInBackground() {
    char program[4096];
    const ssize_t size = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (size <= 0) return;
    program[size] = '\0';
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // The caller's other descriptors are not the service's to keep open.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    ::sigemptyset(&none);
    ::sigemptyset(&stops);
    for (int signal : kPassedSignals) ::sigaddset(&stops, signal);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &stops);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char serve[] = "serve", idle[] = "--idle-timeout", seconds[] = "600";
    char* arguments[] = {program, serve, idle, seconds, nullptr};
    pid_t service = 0;
    ::posix_spawn(&service, program, &actions, &attributes, arguments, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

std::optional<int> PrintThroughService(int argc, char** argv) {
    const char* choice = std::getenv("TALLYLEAF_SERVICE");
    if (choice && std::strcmp(choice, "off") == 0) return std::nullopt;
    const std::optional<ServiceAddress> address = ServiceAddressFor(environ);
    if (!address) return std::nullopt;
    FileDescriptor connection = Connect(*address);
    if (connection.get() < 0) {
        if (choice && std::strcmp(choice, "auto") == 0) StartServiceInBackground();
        return std::nullopt;
    }

    PrintRequest request;
    for (int i = 0; i < argc; ++i) request.arguments.emplace_back(argv[i]);
    for (char** entry = environ; *entry; ++entry) request.environment.emplace_back(*entry);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    request.umask = mask;
    request.limits = CurrentLimits();
    request.niceness = CurrentNiceness();
    request.ignoredSignals = CurrentlyIgnoredSignals();
    FileDescriptor folder(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return std::nullopt;
    std::array<int, 3> streams{};
    for (int fd = 0; fd < 3; ++fd) streams[fd] = ::fcntl(fd, F_GETFD) == -1 ? -1 : fd;

    HeldSignals signals(request.ignoredSignals);
    if (!SendRequest(connection.get(), request, folder.get(), streams)) return std::nullopt;
    folder.Close();
    const std::optional<Answer> started = ReceiveAnswer(connection.get());
    if (!started || started->kind != Answer::Kind::Started) return std::nullopt;
    const pid_t printer = started->value;

    for (;;) {
        pollfd watched[2] = {{connection.get(), POLLIN, 0}, {signals.Descriptor(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents & POLLIN)
            while (const int signal = signals.Next()) ::kill(printer, signal);
        if (watched[0].revents == 0) continue;
        const std::optional<Answer> ended = ReceiveAnswer(connection.get());
        if (!ended) break;
        if (ended->kind == Answer::Kind::Exited) return ended->value;
        if (ended->kind == Answer::Kind::Signalled) EndBySignal(ended->value);
    }
    std::fprintf(stderr,
                 "tallyleaf: the print service stopped before the print was finished, so its output may be "
                 "missing or incomplete. Run the command again; TALLYLEAF_SERVICE=off prints without the "
                 "service.\n");
    return 1;
}

}  // namespace tallyleaf::host::service
