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
#include "platform/file_descriptor.h"
#include "platform/shipped_folder.h"

// Runs the Jet reader as a child process and feeds its answers to a parser. Start spawns it on
// three pipes and takes in the catalog, which each new reader sends first; Table then writes a
// request and Collect reads the answer, so one reader serves many tables. Collect also enforces
// the limits on silence, memory, answer size and warnings. A reader that breaks a limit or ends
// early is killed and reaped, running_ is cleared, and a ReaderFailure carries the reason; the
// next Table starts a new one.
extern char** environ;

namespace jetdb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kReaderName = "tallyleaf-jet-reader";
// Also bounds each poll in Collect, so memory is looked at this often even while the reader is
// silent.
constexpr std::chrono::milliseconds kMemoryCheckInterval{50};
constexpr std::size_t kLongestWarningKept = 200;

// The reader ships with the engine, in the folder of the platform library
// (platform/shipped_folder.h): beside the build's programs, tests and
// benchmarks, or in the component folder of an installed tree, whichever
// program or library holds the engine (the host's import-mdb links it too).
std::string ReaderPath() {
    // Looked up once per process, a missing reader included: the empty path is kept too, and Start
    // turns it into the "not installed" failure.
    static const std::string path = [] {
        std::error_code ec;
        const std::string reader = tallyleaf::platform::ShippedFolder() + "/" + kReaderName;
        return std::filesystem::is_regular_file(reader, ec) ? reader : std::string();
    }();
    return path;
}

using Descriptor = tallyleaf::platform::FileDescriptor;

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
    // Kills and reaps only while pid_ is set; after Wait the number may belong to another process.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Only before Wait: afterwards pid_ is -1, and kill(-1) addresses every process the caller may
    // signal.
    void Kill() const { ::kill(pid_, SIGKILL); }
    // Blocks until the reader has ended, so callers kill it first. Clearing pid_ leaves the
    // destructor nothing to do.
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

// Pairs init with destroy, so the actions are released when Start throws as well.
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

// Whole seconds are shown as seconds: 30000 ms is "30 s", but 1500 ms stays "1500 ms".
std::string Duration(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) return fmt::format("{} s", time.count() / 1000);
    return fmt::format("{} ms", time.count());
}

// The reader's resident memory in bytes, or 0 once it is gone.
std::size_t ResidentBytes(pid_t pid) {
    // The first two fields of statm are total and resident size, both in pages: 25600 resident
    // pages of 4096 bytes are 100 MiB.
    std::ifstream statm(fmt::format("/proc/{}/statm", pid));
    std::size_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Adds one piece of standard error to the totals. A piece may end in the middle of a line, so
// inLine carries over to the next call and the line counts once; blank lines do not count.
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
        // Only the first line is kept, cut at kLongestWarningKept bytes, with control characters
        // as spaces so that it fits in a one-line message.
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
        // GLib ends a process with one of these two signals on a fatal error, such as a failed
        // g_malloc.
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

// What belongs to one live reader. inWarningLine sits here, not in Collect, because a warning line
// can begin during one answer and end during the next.
struct ReaderProcess::Running {
    std::unique_ptr<Child> child;
    Descriptor in, out, err;  // the reader's standard input, output and error
    bool inWarningLine = false;
};

ReaderProcess::ReaderProcess(std::string path, ReaderOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

ReaderProcess::~ReaderProcess() { Stop(); }

// Does nothing without a reader, so it can be called at any point. Resetting running_ also reaps
// the process, through Child's destructor.
void ReaderProcess::Stop() {
    if (!running_) return;
    // Its end of input tells it to go; killing it too spares the wait.
    running_->in.Close();
    running_->child->Kill();
    running_.reset();
}

// Spawns a reader and reads its catalog into `catalog`, or into a throwaway parser when that is
// null. Expects no reader to be running; when it returns, the reader is waiting for table
// requests.
void ReaderProcess::Start(answer::AnswerParser* catalog, ReaderWarnings* warnings) {
    const std::string reader = options_.program.empty() ? ReaderPath() : options_.program;
    if (reader.empty())
        throw ReaderFailure(
            fmt::format("the Jet reader ({}) is not installed beside the engine; reinstall Tallyleaf",
                        kReaderName),
            {});
    if (::access(reader.c_str(), X_OK) != 0)
        throw ReaderFailure(
            fmt::format("the Jet reader {} cannot be started ({})", reader, std::strerror(errno)), {});
    Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
    SpawnActions actions;
    // The duplicates on 0, 1 and 2 lose close-on-exec and so survive into the reader, while the
    // originals do not.
    posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    // Comes after the dup2 actions, which still need the originals. It also keeps out descriptors
    // that the engine opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    SpawnAttributes attributes;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, and so does the mask of blocked ones. Resetting
    // both lets SIGXCPU end the reader at its processor limit whatever the engine has set.
    for (int signal : {SIGPIPE, SIGXCPU, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words{reader, path_};
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must therefore stay unchanged until the
    // spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno, hence strerror(rc) below.
    if (int rc = posix_spawn(&pid, reader.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        rc != 0)
        throw ReaderFailure(
            fmt::format("the Jet reader {} cannot be started ({})", reader, std::strerror(rc)), {});
    // The reader's ends are its own now: with ours closed, its end shows.
    in.read.Close();
    // Were this write end kept open, reading the answer would never reach an end after the reader
    // had gone.
    out.write.Close();
    err.write.Close();
    auto running = std::make_unique<Running>();
    running->child = std::make_unique<Child>(pid);
    running->in = std::move(in.write);
    running->out = std::move(out.read);
    running->err = std::move(err.read);
    // Warnings are read to the end after each answer, without waiting.
    ::fcntl(running->err.get(), F_SETFL, ::fcntl(running->err.get(), F_GETFL) | O_NONBLOCK);
    // Set before Collect, which works on *running_ and clears it when the reader fails.
    running_ = std::move(running);
    // Its first answer is the catalog, whoever asked.
    if (catalog) {
        *warnings = Collect(*catalog);
    } else {
        // The catalog has to be read even when nobody wants it; otherwise its bytes would be taken
        // for the start of the first table's answer.
        answer::AnswerParser ignored(answer::AnswerKind::Catalog, {});
        *warnings = Collect(ignored);
    }
}

ReaderWarnings ReaderProcess::Catalog(answer::AnswerParser& parser) {
    // A reader sends the catalog only once, as it starts, so asking for it again takes a new
    // process.
    Stop();
    ReaderWarnings warnings;
    Start(&parser, &warnings);
    return warnings;
}

namespace {

// Writes all of `bytes` to the reader, which may have ended: then false,
// and never SIGPIPE for the process (it is held back for this thread and
// taken away again).
bool WriteAll(int fd, std::string_view bytes) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else and must not be taken away below.
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool written = true;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!written && !alreadyPending) {
        // A zero timeout takes the signal raised by the failed write without waiting. This must
        // come before the old mask returns, or the signal would be delivered.
        timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

std::string Request(const std::string& table) {
    std::string request;
    // The length goes first as four bytes, lowest first: a name of 258 bytes starts with 02 01 00
    // 00.
    for (int i = 0; i < 4; ++i) request += static_cast<char>((table.size() >> (8 * i)) & 0xff);
    return request + table;
}

}  // namespace

// Asks for one table, starting a reader if none runs. A written request only means that the pipe
// took it; a reader that dies afterwards is noticed in Collect. The second try is the last, so a
// reader that keeps ending cannot loop here.
ReaderWarnings ReaderProcess::Table(const std::string& table, answer::AnswerParser& parser) {
    ReaderWarnings startWarnings;
    if (!running_) Start(nullptr, &startWarnings);
    if (!WriteAll(running_->in.get(), Request(table))) {
        // It ended while it waited (killed from outside): once more, anew.
        Stop();
        Start(nullptr, &startWarnings);
        if (!WriteAll(running_->in.get(), Request(table))) {
            Stop();
            throw ReaderFailure("the reader ended before it was asked for the table", startWarnings);
        }
    }
    return Collect(parser);
}

// Reads one answer into `parser`. On success the reader is left running for the next request; on
// each failure found here it is stopped before the exception leaves.
ReaderWarnings ReaderProcess::Collect(answer::AnswerParser& parser) {
    Running& running = *running_;
    const pid_t pid = running.child->pid();
    ReaderWarnings warnings;
    std::string stopped;  // why we ended it
    // Counted anew for each answer, so the limit is per table or catalog, not per reader.
    std::size_t answered = 0;
    auto deadline = Clock::now() + options_.silence;
    auto nextMemoryCheck = Clock::now() + kMemoryCheckInterval;
    std::vector<char> buffer(64 << 10);
    bool outOpen = true, errOpen = true;
    // Empties standard error without blocking. EAGAIN means nothing more for now, an end or
    // another error closes it for this answer, and passing the limit sets `stopped`, which callers
    // check afterwards.
    auto readWarnings = [&] {
        for (;;) {
            ssize_t n = ::read(running.err.get(), buffer.data(), buffer.size());
            if (n > 0) {
                Count(warnings, {buffer.data(), static_cast<std::size_t>(n)}, running.inWarningLine);
                if (warnings.bytes > options_.warnings) {
                    stopped =
                        fmt::format("the reader wrote more than {} KiB of warnings", options_.warnings >> 10);
                    return;
                }
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) errOpen = false;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    };
    while (outOpen && stopped.empty() && !parser.Complete()) {
        auto now = Clock::now();
        if (now >= deadline) {
            stopped =
                fmt::format("the reader stopped after {} without answering", Duration(options_.silence));
            break;
        }
        if (now >= nextMemoryCheck) {
            // A reader that has gone counts as 0 bytes, so its end is left to the pipe to report.
            if (ResidentBytes(pid) > options_.memory) {
                stopped = fmt::format("the reader used more than {} MiB of memory", options_.memory >> 20);
                break;
            }
            nextMemoryCheck = now + kMemoryCheckInterval;
        }
        auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                             std::chrono::duration_cast<std::chrono::milliseconds>(nextMemoryCheck - now));
        // poll skips a descriptor of -1. A closed standard error would otherwise report a hang-up
        // on each call and turn the loop into a busy one.
        std::array<pollfd, 2> fds{
            {{running.out.get(), POLLIN, 0}, {errOpen ? running.err.get() : -1, POLLIN, 0}}};
        // At least 1 ms, since a remainder under a millisecond is cut to 0 and poll would return
        // at once, again and again.
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 1)));
        if (ready < 0 && errno != EINTR) {
            stopped = fmt::format("the reader cannot be watched ({})", std::strerror(errno));
            break;
        }
        if (ready <= 0) continue;
        if (fds[1].revents) readWarnings();
        if (!stopped.empty()) break;
        if (fds[0].revents) {
            ssize_t n = ::read(running.out.get(), buffer.data(), buffer.size());
            if (n > 0) {
                answered += static_cast<std::size_t>(n);
                if (answered > options_.answer) {
                    stopped = fmt::format("the reader's answer grew past {} MiB", options_.answer >> 20);
                    break;
                }
                try {
                    parser.Feed({buffer.data(), static_cast<std::size_t>(n)});
                } catch (const answer::MalformedAnswer& e) {
                    stopped = fmt::format("the reader's answer is malformed ({})", e.what());
                    break;
                } catch (...) {
                    // The parser failed for a reason of its own. The rest of the answer is still
                    // on its way and would be mistaken for the next one, so this reader cannot be
                    // used again.
                    Stop();
                    throw;
                }
                // Each piece of the answer restarts the clock: the limit is on silence, not on the
                // whole time. Warnings do not restart it.
                deadline = Clock::now() + options_.silence;
            } else if (n == 0 || errno != EINTR) {
                outOpen = false;
            }
        }
    }
    if (stopped.empty() && parser.Complete()) {
        // What it warned while it answered is in the pipe by now.
        if (errOpen) readWarnings();
        if (stopped.empty()) return warnings;
    }
    if (!stopped.empty()) {
        Stop();
        throw ReaderFailure(stopped, warnings);
    }
    // Its answer ended before it was whole: how the reader ended says why.
    while (errOpen) {
        // Waits for the last words on standard error, such as a sanitizer's report, which the
        // reasons below depend on.
        pollfd fd{running.err.get(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(options_.silence.count())) <= 0) break;
        readWarnings();
        if (!stopped.empty()) break;
    }
    running.in.Close();
    // A process that has already ended keeps its own status, so the kill does not hide how it
    // ended.
    running.child->Kill();  // spares a wait should it not have ended yet
    int status = running.child->Wait();
    // `running` refers to the object freed here and must not be used below; only the copied status
    // and warnings are.
    running_.reset();
    if (!stopped.empty()) throw ReaderFailure(stopped, warnings);
    // SIGKILL may be the one sent above, so it says nothing about the cause and falls through to
    // the general message.
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        throw ReaderFailure(SignalReason(WTERMSIG(status)), warnings);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && warnings.sanitizerReport)
        throw ReaderFailure("the reader crashed (its sanitizer stopped it)", warnings);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        throw ReaderFailure(fmt::format("the reader stopped with exit status {}", WEXITSTATUS(status)),
                            warnings);
    throw ReaderFailure("the reader's answer ends before it is complete", warnings);
}

}  // namespace jetdb
