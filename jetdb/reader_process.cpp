// Starting the Jet reader with posix_spawn (cheap even from a large,
// threaded process, and safe there, unlike fork) and watching it with poll.
#include "jetdb/reader_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "jetdb/reader_sandbox.h"
#include "platform/module_folder.h"

extern char** environ;

namespace jetdb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kReaderName = "tallyleaf-jet-reader";
constexpr std::chrono::milliseconds kMemoryCheckInterval{50};
constexpr std::size_t kLongestWarningKept = 200;

// The reader beside the library or program that holds the engine; a test
// or a benchmark linked with the engine finds it beside itself.
std::string ReaderPath() {
    static const std::string path = [] {
        std::error_code ec;
        std::string folder = tallyleaf::platform::ModuleFolder(reinterpret_cast<const void*>(&ReaderPath));
        if (!folder.empty() && std::filesystem::is_regular_file(folder + "/" + kReaderName, ec))
            return folder + "/" + kReaderName;
        auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && std::filesystem::is_regular_file(program.parent_path() / kReaderName, ec))
            return (program.parent_path() / kReaderName).string();
        return std::string();
    }();
    return path;
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    int get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read, write;
};

Pipe MakePipe() {
    std::array<int, 2> fds{};
    // Close-on-exec, so a program another thread starts meanwhile never
    // holds our ends (its copy of the write end would keep ours from
    // seeing the reader's end).
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        throw ReaderFailure(fmt::format("the reader cannot be started ({})", std::strerror(errno)), {});
    return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// The started reader: killed and reaped however the caller leaves.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void Kill() const { ::kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

std::string Duration(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) return fmt::format("{} s", time.count() / 1000);
    return fmt::format("{} ms", time.count());
}

// The reader's resident memory in bytes, or 0 once it is gone.
std::size_t ResidentBytes(pid_t pid) {
    std::ifstream statm(fmt::format("/proc/{}/statm", pid));
    std::size_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void Count(ReaderWarnings& warnings, std::string_view bytes, bool& inLine) {
    warnings.bytes += bytes.size();
    if (bytes.find("Sanitizer") != std::string_view::npos) warnings.sanitizerReport = true;
    for (char c : bytes) {
        if (!inLine && c != '\n') {
            inLine = true;
            ++warnings.lines;
        }
        if (c == '\n') {
            inLine = false;
            continue;
        }
        if (warnings.lines == 1 && warnings.first.size() < kLongestWarningKept)
            warnings.first += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    }
}

std::string SignalReason(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            return "the reader crashed (it read memory it does not own)";
        case SIGSYS:
            return "the reader tried to do more than reading the file, and its filter stopped it";
        case SIGXCPU:
            return fmt::format("the reader used more than {} s of processor time", reader::kProcessorSeconds);
        case SIGABRT:
        case SIGTRAP:
            return "the reader stopped on an internal error (often when it runs out of memory)";
        default:
            return fmt::format("the reader was stopped by signal {} ({})", signal, ::strsignal(signal));
    }
}

}  // namespace

std::string ReaderWarnings::Summary() const {
    if (lines == 0) return {};
    if (lines == 1) return fmt::format("libmdb warned once: {}", first);
    return fmt::format("libmdb warned {} times, first: {}", lines, first);
}

ReaderWarnings RunReader(const std::string& path, const std::optional<std::string>& table,
                         answer::AnswerParser& parser, const ReaderOptions& options) {
    const std::string reader = options.program.empty() ? ReaderPath() : options.program;
    if (reader.empty())
        throw ReaderFailure(
            fmt::format("the Jet reader ({}) is not installed beside the engine; reinstall Tallyleaf",
                        kReaderName),
            {});
    Pipe out = MakePipe(), err = MakePipe();
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    SpawnAttributes attributes;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGXCPU, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words{reader, path};
    if (table) words.push_back(*table);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, reader.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        rc != 0)
        throw ReaderFailure(
            fmt::format("the Jet reader {} cannot be started ({})", reader, std::strerror(rc)), {});
    Child child(pid);
    out.write.Close();
    err.write.Close();

    ReaderWarnings warnings;
    bool inWarningLine = false;
    std::string stopped;  // why we ended it
    std::size_t answered = 0;
    auto deadline = Clock::now() + options.silence;
    auto nextMemoryCheck = Clock::now() + kMemoryCheckInterval;
    std::vector<char> buffer(64 << 10);
    while ((out.read.get() >= 0 || err.read.get() >= 0) && stopped.empty()) {
        auto now = Clock::now();
        if (now >= deadline) {
            stopped = fmt::format("the reader stopped after {} without answering", Duration(options.silence));
            break;
        }
        if (now >= nextMemoryCheck) {
            if (ResidentBytes(pid) > options.memory) {
                stopped = fmt::format("the reader used more than {} MiB of memory", options.memory >> 20);
                break;
            }
            nextMemoryCheck = now + kMemoryCheckInterval;
        }
        auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                             std::chrono::duration_cast<std::chrono::milliseconds>(nextMemoryCheck - now));
        std::array<pollfd, 2> fds{{{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}}};
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 1)));
        if (ready < 0 && errno != EINTR) {
            stopped = fmt::format("the reader cannot be watched ({})", std::strerror(errno));
            break;
        }
        if (ready <= 0) continue;
        if (fds[0].revents) {
            ssize_t n = ::read(out.read.get(), buffer.data(), buffer.size());
            if (n > 0) {
                answered += static_cast<std::size_t>(n);
                if (answered > options.answer) {
                    stopped = fmt::format("the reader's answer grew past {} MiB", options.answer >> 20);
                    break;
                }
                try {
                    parser.Feed({buffer.data(), static_cast<std::size_t>(n)});
                } catch (const answer::MalformedAnswer& e) {
                    stopped = fmt::format("the reader's answer is malformed ({})", e.what());
                    break;
                }
                deadline = Clock::now() + options.silence;
            } else if (n == 0 || errno != EINTR) {
                out.read.Close();
            }
        }
        if (fds[1].revents) {
            ssize_t n = ::read(err.read.get(), buffer.data(), buffer.size());
            if (n > 0) {
                Count(warnings, {buffer.data(), static_cast<std::size_t>(n)}, inWarningLine);
                if (warnings.bytes > options.warnings) {
                    stopped =
                        fmt::format("the reader wrote more than {} KiB of warnings", options.warnings >> 10);
                    break;
                }
            } else if (n == 0 || errno != EINTR) {
                err.read.Close();
            }
        }
    }
    if (!stopped.empty()) {
        child.Kill();
        child.Wait();
        throw ReaderFailure(stopped, warnings);
    }
    int status = child.Wait();
    if (WIFSIGNALED(status)) throw ReaderFailure(SignalReason(WTERMSIG(status)), warnings);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && warnings.sanitizerReport)
        throw ReaderFailure("the reader crashed (its sanitizer stopped it)", warnings);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        throw ReaderFailure(fmt::format("the reader stopped with exit status {}", WEXITSTATUS(status)),
                            warnings);
    if (!parser.Complete()) throw ReaderFailure("the reader's answer ends before it is complete", warnings);
    return warnings;
}

}  // namespace jetdb
