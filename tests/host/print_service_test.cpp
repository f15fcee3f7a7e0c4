// tallyleaf serve end to end: prints handed to the service do what a print
// in its own process does (files, messages, exit status, folder, umask),
// prints it must not take run in their own process, and the service's
// socket, lock and signals behave.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/batch_runs.h"
#include "platform/file_descriptor.h"
#include "support/background_command.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BackgroundCommand;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::ShellQuote;
using tallyleaf::testing::TempFolder;

std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A batch's summary and progress say how fast it went.
std::string WithoutTimes(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([0-9.]+(/s|s\b))"), "N$1");
}

class PrintServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', "
            "'Northside', NULL);"
            "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
            "ended]) values ('T1', 'P1', 'Ann Lee', 'ann@example.com', 500, " +
            D(2026, 1, 1) +
            ", 0);"
            "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
            "(1, 'T1', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) + ", 100), (2, 'T1', " + D(2026, 2, 1) + ", " +
            D(2026, 2, 28) +
            ", 100);"
            "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
            "values (11, 'T1', 'RENT', 100, " +
            D(2026, 1, 3) + ", 'jan');");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(folder.path() / "work" / "out");
    }

    std::map<std::string, std::string> Environment() const {
        return {{"LC_ALL", "C"},
                {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                {"PRINTWELL_OUTPUT", ""},
                {"PRINTWELL_TRACE", ""},
                {"PRINTWELL_CACHE_DIR", folder.file("cache")},
                {"SOURCE_DATE_EPOCH", "1767225600"},
                {"XDG_RUNTIME_DIR", runtime.string()}};
    }

    // Starts the service and waits until it says it is ready.
    void StartService(std::vector<std::string> options = {}) {
        std::vector<std::string> command{BinaryFolder() + "/tallyleaf", "serve", "--idle-timeout", "0"};
        command.insert(command.end(), options.begin(), options.end());
        service.emplace(command, Environment(), folder, "service");
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
             std::chrono::steady_clock::now() < deadline;) {
            if (service->Err().find("tallyleaf serve: ready at ") != std::string::npos) return;
            int status = 0;
            if (::waitpid(service->Pid(), &status, WNOHANG) == service->Pid())
                FAIL() << "the service ended: " << service->Err();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the service did not get ready: " << service->Err();
    }

    std::size_t ServedPrints() const {
        return service ? Count(service->Err(), " ended with exit status ") : 0;
    }

    // tallyleaf print in folder work/ with umask 027, through the service
    // unless `off`; `more` adds variables to the environment.
    CommandResult Print(const std::vector<std::string>& words, bool off = false,
                        std::map<std::string, std::string> more = {}) {
        std::map<std::string, std::string> environment = Environment();
        if (off) environment["TALLYLEAF_SERVICE"] = "off";
        for (const auto& [name, value] : more) environment[name] = value;
        std::string script = "umask 027 && cd " + ShellQuote(folder.file("work")) + " && exec " +
                             ShellQuote(BinaryFolder() + "/tallyleaf") + " print";
        for (const std::string& word : words) script += " " + ShellQuote(word);
        return tallyleaf::testing::RunCommand({"/bin/sh", "-c", script}, environment, folder);
    }

    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
    fs::path runtime = folder.path() / "run";
    std::optional<BackgroundCommand> service;
};

// Each command is run by the service and in its own process: the same exit
// status, messages and files (a PDF and trace named relative to the folder,
// with the umask's modes).
TEST_F(PrintServiceTest, AServedPrintDoesWhatItsOwnProcessDoes) {
    StartService();
    struct Case {
        const char* what;
        std::vector<std::string> words;
        int exitCode;
        std::vector<std::string> files;  // in work/, relative
    };
    const std::vector<Case> cases = {
        {"a PDF",
         {"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31", "--output",
          "pdf:out/statement.pdf"},
         0,
         {"out/statement.pdf"}},
        {"a trace",
         {"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31", "--output",
          "trace:out/statement.jsonl"},
         0,
         {"out/statement.jsonl"}},
        {"a batch",
         {"RentSummary", "--all-tenants", "--from", "2026-01-01", "--to", "2026-12-31", "--output",
          "trace-dir:out/all"},
         0,
         {"out/all/T1.jsonl"}},
        {"no such report",
         {"NoSuchReport", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31", "--output",
          "pdf:out/none.pdf"},
         4,
         {}},
        {"a date that is none", {"RentSummary", "--tenant", "T1", "--from", "2026-02-30"}, 2, {}},
        {"help", {"--help"}, 0, {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> files[2];
        CommandResult results[2];
        for (int off = 0; off < 2; ++off) {
            const std::size_t before = ServedPrints();
            results[off] = Print(c.words, off == 1);
            EXPECT_EQ(ServedPrints(), before + (off ? 0 : 1))
                << c.what << (off ? ": served though off" : ": not served");
            for (const std::string& name : c.files) {
                const fs::path file = folder.path() / "work" / name;
                ASSERT_TRUE(fs::exists(file))
                    << c.what << ": " << name << (off ? " (own process)" : " (served)") << "\n"
                    << results[off].err;
                files[off][name] = TempFolder::read(file.string());
                EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
                    << c.what << ": the umask was not the command's";
                fs::remove(file);
            }
        }
        EXPECT_EQ(results[0].exitCode, c.exitCode) << c.what << "\n" << results[0].err;
        EXPECT_EQ(results[0].exitCode, results[1].exitCode) << c.what;
        EXPECT_EQ(WithoutTimes(results[0].out), WithoutTimes(results[1].out)) << c.what;
        EXPECT_EQ(WithoutTimes(results[0].err), WithoutTimes(results[1].err)) << c.what;
        EXPECT_TRUE(files[0] == files[1]) << c.what << ": the files differ";
    }
    // The log says which process printed and how it ended, never what: a
    // command line may hold addresses and file names.
    EXPECT_EQ(service->Err().find("statement.pdf"), std::string::npos) << service->Err();
    EXPECT_EQ(service->Err().find("T1"), std::string::npos) << service->Err();
}

// The environment is part of what the service warmed up with: a print with
// one more variable, or without the runtime folder, prints in its own process.
TEST_F(PrintServiceTest, APrintOfAnotherEnvironmentRunsInItsOwnProcess) {
    StartService();
    const std::vector<std::string> words{"RentSummary", "--tenant",   "T1",
                                         "--from",      "2026-01-01", "--to",
                                         "2026-12-31",  "--output",   "trace:out/t.jsonl"};
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"TALLYLEAF_TEST_VARIABLE", "1"}, {"LC_ALL", "C.UTF-8"}, {"XDG_RUNTIME_DIR", ""}}) {
        const CommandResult result = Print(words, false, {{name, value}});
        EXPECT_EQ(result.exitCode, 0) << name << "\n" << result.err;
        EXPECT_TRUE(fs::exists(folder.path() / "work/out/t.jsonl")) << name;
        fs::remove(folder.path() / "work/out/t.jsonl");
    }
    EXPECT_EQ(ServedPrints(), 0u) << service->Err();
    EXPECT_EQ(Print(words).exitCode, 0);
    EXPECT_EQ(ServedPrints(), 1u) << service->Err();
}

// Ctrl-C at a served batch reaches it through the print command: the batch
// stops as it does in its own process, with its summary and status 130.
TEST_F(PrintServiceTest, ASignalToThePrintCommandReachesTheServedPrint) {
    tallyleaf::testing::AddOnePeriodTenants(db, 3000);
    StartService();
    const fs::path out = folder.path() / "traces";
    BackgroundCommand batch(
        {BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--all-tenants", "--from", "2026-01-01",
         "--to", "2026-12-31", "--jobs", "2", "--output", "trace-dir:" + out.string()},
        Environment(), folder, "batch");
    const bool started = tallyleaf::testing::WaitUntilBatchIsAtWork(out);
    batch.Signal(SIGINT);
    const int status = batch.Wait();
    ASSERT_TRUE(started) << batch.Err();
    ASSERT_TRUE(WIFEXITED(status)) << "the command ended by the signal, without the batch's summary";
    EXPECT_EQ(WEXITSTATUS(status), 130) << batch.Err();
    EXPECT_NE(batch.Out().find("Interrupted: "), std::string::npos) << batch.Out();
    const auto files = tallyleaf::testing::FilesIn(out);
    EXPECT_LT(files.size(), 3000u);
    for (const auto& name : files) EXPECT_FALSE(name.starts_with(".")) << "staging file left: " << name;
    EXPECT_EQ(ServedPrints(), 1u) << service->Err();

    // A print a signal ends ends its command by the same signal.
    BackgroundCommand killed(
        {BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--all-tenants", "--from", "2026-01-01",
         "--to", "2026-12-31", "--jobs", "1", "--output", "trace-dir:" + (folder.path() / "killed").string()},
        Environment(), folder, "killed");
    std::optional<int> printer;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
         !printer && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The service's children are the prints; the batch's one job runs in it.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = TempFolder::read(entry.path().string() + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int parent = 0;
            if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) == 1 && parent == service->Pid())
                printer = std::stoi(name);
        }
    }
    ASSERT_TRUE(printer) << "no print of the service was seen";
    ::kill(*printer, SIGKILL);
    const int killedStatus = killed.Wait();
    ASSERT_TRUE(WIFSIGNALED(killedStatus)) << killed.Err();
    EXPECT_EQ(WTERMSIG(killedStatus), SIGKILL);
}

// A command that ignores a signal (nohup, or a script's background job)
// has its print ignore it too: a hang-up neither reaches the served batch
// nor ends it.
TEST_F(PrintServiceTest, ASignalTheCommandIgnoresIsIgnoredByItsPrint) {
    tallyleaf::testing::AddOnePeriodTenants(db, 600);
    StartService();
    const fs::path out = folder.path() / "traces";
    BackgroundCommand batch(
        {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", BinaryFolder() + "/tallyleaf", "print",
         "RentSummary", "--all-tenants", "--from", "2026-01-01", "--to", "2026-12-31", "--jobs", "1",
         "--output", "trace-dir:" + out.string()},
        Environment(), folder, "batch");
    const bool started = tallyleaf::testing::WaitUntilBatchIsAtWork(out);
    batch.Signal(SIGHUP);
    const int status = batch.Wait();
    ASSERT_TRUE(started) << batch.Err();
    ASSERT_TRUE(WIFEXITED(status)) << "the command was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << batch.Err();
    EXPECT_NE(batch.Out().find("Printed 601 of 601 statements"), std::string::npos) << batch.Out();
    EXPECT_EQ(ServedPrints(), 1u) << service->Err();
}

TEST_F(PrintServiceTest, OneServiceRunsForAnEnvironmentAndItsSocketGoesWithIt) {
    StartService({"--warm-up-report", "NoSuchReport"});
    // A warm-up that fails is said, and the service serves all the same.
    EXPECT_NE(service->Err().find("the warm-up print ended with exit status 4"), std::string::npos)
        << service->Err();
    const CommandResult second = tallyleaf::testing::RunCommand(
        {BinaryFolder() + "/tallyleaf", "serve", "--no-warm-up"}, Environment(), folder);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("a print service for this environment is already running"), std::string::npos)
        << second.out;

    std::vector<fs::path> sockets;
    for (const auto& entry : fs::directory_iterator(runtime / "tallyleaf"))
        if (entry.is_socket()) sockets.push_back(entry.path());
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(fs::status(runtime / "tallyleaf").permissions() & fs::perms::all, fs::perms::owner_all);

    service->Signal(SIGTERM);
    const int status = service->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << service->Err();
    EXPECT_FALSE(fs::exists(sockets[0])) << "the socket outlived its service";
    const std::vector<std::string> words{"RentSummary", "--tenant",   "T1",
                                         "--from",      "2026-01-01", "--to",
                                         "2026-12-31",  "--output",   "trace:out/t.jsonl"};
    EXPECT_EQ(Print(words).exitCode, 0) << "with no service, the command prints itself";

    // A service killed leaves its socket: no print goes to it, and the next
    // service takes its place.
    StartService({"--no-warm-up"});
    ::kill(service->Pid(), SIGKILL);
    service->Wait();
    ASSERT_TRUE(fs::exists(sockets[0]));
    const CommandResult alone = Print(words);
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    StartService({"--no-warm-up"});
    EXPECT_EQ(Print(words).exitCode, 0);
    EXPECT_EQ(ServedPrints(), 1u) << service->Err();
}

// A client that connects and says nothing holds up no other print: the
// print after it is served first, and the silent one is let go later.
TEST_F(PrintServiceTest, AClientThatSaysNothingHoldsUpNoOtherPrint) {
    StartService({"--no-warm-up"});
    fs::path socket;
    for (const auto& entry : fs::directory_iterator(runtime / "tallyleaf"))
        if (entry.is_socket()) socket = entry.path();
    ASSERT_FALSE(socket.empty());
    tallyleaf::platform::FileDescriptor silent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    std::strncpy(name.sun_path, socket.c_str(), sizeof name.sun_path - 1);
    ASSERT_EQ(::connect(silent.get(), reinterpret_cast<const sockaddr*>(&name), sizeof name), 0);

    const CommandResult result = Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to",
                                        "2026-12-31", "--output", "trace:out/t.jsonl"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string log;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < deadline;) {
        log = service->Err();
        if (log.find("sent no request") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto served = log.find(" ended with exit status 0");
    const auto ignored = log.find("which connected but sent no request");
    ASSERT_NE(served, std::string::npos) << log;
    ASSERT_NE(ignored, std::string::npos) << log;
    EXPECT_LT(served, ignored) << "the print waited for the silent client\n" << log;
}

// Whether process `pid` has ended (a zombie counts: nobody here reaps it).
bool Ended(pid_t pid) {
    const std::string stat = TempFolder::read("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// A pipe every command started meanwhile inherits, as a script's pipe is
// inherited by what it starts; HeldBy says whether a process still has it.
class InheritedPipe {
public:
    InheritedPipe() {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        read_ = tallyleaf::platform::FileDescriptor(ends[0]);
        write_ = tallyleaf::platform::FileDescriptor(ends[1]);
    }
    bool HeldBy(pid_t pid) const {
        struct stat status {};
        if (::fstat(read_.get(), &status) != 0) return false;
        const std::string name = "pipe:[" + std::to_string(status.st_ino) + "]";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            if (fs::read_symlink(entry.path(), error) == name) return true;
        return false;
    }

private:
    tallyleaf::platform::FileDescriptor read_, write_;
};

// --detach returns once the service can be reached, in a session of its
// own; --idle-timeout ends it, and its socket, after that long without a print.
TEST_F(PrintServiceTest, ADetachedServiceIsReadyWhenTheCommandReturnsAndEndsWhenIdle) {
    InheritedPipe pipe;
    const CommandResult started = tallyleaf::testing::RunCommand(
        {BinaryFolder() + "/tallyleaf", "serve", "--detach", "--no-warm-up", "--idle-timeout", "2"},
        Environment(), folder);
    ASSERT_EQ(started.exitCode, 0) << started.err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(started.out, said, std::regex(R"(ready at (\S+) \(process ([0-9]+)\)\.)")))
        << started.out;
    const fs::path socket = said[1].str();
    const pid_t pid = std::stoi(said[2].str());
    EXPECT_TRUE(fs::is_socket(socket)) << "the command returned before the service listened";
    EXPECT_FALSE(Ended(pid));
    EXPECT_EQ(::getsid(pid), pid) << "the service stayed in the command's session";
    EXPECT_FALSE(pipe.HeldBy(pid)) << "the service kept a descriptor of the command that started it";
    const CommandResult printed = Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to",
                                         "2026-12-31", "--output", "trace:out/t.jsonl"});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !Ended(pid) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Ended(pid)) ::kill(pid, SIGKILL);
    EXPECT_TRUE(Ended(pid)) << "the idle service did not end";
    EXPECT_FALSE(fs::exists(socket)) << "the idle service left its socket";
}

// The process whose command line ends in `words`, started with `variable`
// in its environment, if one runs.
std::optional<pid_t> ProcessRunning(const std::vector<std::string>& words, const std::string& variable) {
    std::string wanted;
    for (const std::string& word : words) wanted += word + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string command = TempFolder::read(entry.path().string() + "/cmdline");
        if (command.size() < wanted.size() ||
            command.compare(command.size() - wanted.size(), wanted.size(), wanted) != 0)
            continue;
        const std::string environment = '\0' + TempFolder::read(entry.path().string() + "/environ");
        if (environment.find('\0' + variable + '\0') != std::string::npos && !Ended(std::stoi(name)))
            return std::stoi(name);
    }
    return std::nullopt;
}

// TALLYLEAF_SERVICE=auto: a print that finds no service prints in its own
// process and leaves a service behind for the prints after it.
TEST_F(PrintServiceTest, APrintThatAsksForItStartsAServiceForTheNextOnes) {
    const std::vector<std::string> words{"RentSummary", "--tenant",   "T1",
                                         "--from",      "2026-01-01", "--to",
                                         "2026-12-31",  "--output",   "trace:out/t.jsonl"};
    InheritedPipe pipe;
    const CommandResult first = Print(words, false, {{"TALLYLEAF_SERVICE", "auto"}});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    std::optional<fs::path> socket;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         !socket && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime / "tallyleaf", error))
            if (entry.is_socket()) socket = entry.path();
    }
    ASSERT_TRUE(socket) << "no service was started";
    const std::string mine = "XDG_RUNTIME_DIR=" + runtime.string();
    const std::optional<pid_t> started = ProcessRunning({"serve", "--idle-timeout", "600"}, mine);
    ASSERT_TRUE(started);
    // Not left for its ten idle minutes if the test stops early.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> stop(&*started, [](const pid_t* pid) {
        if (!Ended(*pid)) ::kill(*pid, SIGKILL);
    });
    EXPECT_EQ(::getsid(*started), *started) << "the service stayed in the command's session";
    EXPECT_FALSE(pipe.HeldBy(*started)) << "the service kept a descriptor of the print that started it";

    // The next prints find it; a plain one of the same environment too.
    EXPECT_EQ(Print(words, false, {{"TALLYLEAF_SERVICE", "auto"}}).exitCode, 0);
    EXPECT_EQ(Print(words).exitCode, 0);
    EXPECT_EQ(ProcessRunning({"serve", "--idle-timeout", "600"}, mine), started)
        << "a second service was started";
    ::kill(*started, SIGTERM);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !Ended(*started) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Ended(*started));
    EXPECT_FALSE(fs::exists(*socket));
}

// The socket's folder must be the user's alone: a service refuses another,
// and a print never uses a socket there.
TEST_F(PrintServiceTest, ARuntimeFolderOthersMayEnterIsRefused) {
    fs::create_directories(runtime / "tallyleaf");
    fs::permissions(runtime / "tallyleaf",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    const CommandResult refused = tallyleaf::testing::RunCommand(
        {BinaryFolder() + "/tallyleaf", "serve", "--no-warm-up"}, Environment(), folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("may be entered by other users (its mode must be 0700)"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::is_empty(runtime / "tallyleaf")) << "the service left something in a folder it refused";
    const CommandResult result = Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to",
                                        "2026-12-31", "--output", "trace:out/t.jsonl"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace tallyleaf::host
