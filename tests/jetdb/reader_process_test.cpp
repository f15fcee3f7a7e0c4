// The engine's watch on the Jet reader process, with a stand-in reader that
// misbehaves on purpose: each way a reader can go wrong (a crash, a hang,
// runaway memory, a flood of warnings, a malformed or cut answer, rows
// without end) becomes error 3343 with the reason and what to do, and a
// whole answer with warnings opens with one line about them on standard
// error. The real reader's walls (its system call filter) are tested too.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jetdb/fixture.h"
#include "jetdb/jet_file.h"
#include "jetdb/reader_sandbox.h"
#include "jetdb/sqlite_handles.h"
#include "platform/error.h"
#include "support/run_command.h"

namespace jetdb {
namespace {

using tallyleaf::platform::Error;
using ::testing::HasSubstr;
using ::testing::Not;

// A file with a Jet signature whose content tells the stand-in what to do.
std::string Behaviour(testing::TempFolder& folder, const std::string& mode) {
    return folder.write("property.mdb", std::string("\0\1\0\0Standard Jet DB\0", 20) + mode);
}

// Only the hanging reader meets the silence limit; the others end by
// themselves, a crash of the sanitizer build only once its report is out.
ReaderOptions Misbehaving(std::chrono::milliseconds silence = std::chrono::seconds(20)) {
    ReaderOptions options;
    options.program = tallyleaf::testing::BinaryFolder() + "/misbehaving-jet-reader";
    options.silence = silence;
    options.memory = 64u << 20;
    options.warnings = 64u << 10;
    return options;
}

std::string OpenError(const std::string& path, const ReaderOptions& options) {
    try {
        JetFile::Open(path, options);
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3343) << e.description();
        return e.description();
    }
    ADD_FAILURE() << path << " opened";
    return {};
}

TEST(ReaderProcess, EveryWayAReaderFailsIsUnrecognizedFormatWithTheReason) {
    struct Case {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"hang", "the reader stopped after 300 ms without answering"},
        {"crash", "the reader crashed"},
        {"memory", "the reader used more than 64 MiB of memory"},
        {"flood", "the reader wrote more than 64 KiB of warnings (libmdb warned "},
        {"malformed", "the reader's answer is malformed"},
        {"partial", "the reader's answer ends before it is complete"},
        {"exit", "the reader stopped with exit status 7"},
    };
    for (const auto& c : cases) {
        testing::TempFolder folder;
        auto silence =
            std::string(c.mode) == "hang" ? std::chrono::milliseconds(300) : std::chrono::seconds(20);
        std::string description = OpenError(Behaviour(folder, c.mode), Misbehaving(silence));
        EXPECT_THAT(description, HasSubstr("The Jet file is damaged: " + std::string(c.reason))) << c.mode;
        EXPECT_THAT(description, HasSubstr("Compact and repair it in Access, or restore a backup copy"))
            << c.mode;
    }
}

TEST(ReaderProcess, AFloodOfWarningsIsSummarisedInTheReason) {
    testing::TempFolder folder;
    std::string description = OpenError(Behaviour(folder, "flood"), Misbehaving());
    EXPECT_THAT(description,
                HasSubstr("first: Warning: mdb_col_to_string called on unsupported data type 0."));
    // One line of it, not the flood.
    EXPECT_LT(description.size(), 1000u);
}

TEST(ReaderProcess, WarningsOfAWholeAnswerBecomeOneLineOnStandardError) {
    testing::TempFolder folder;
    std::string path = Behaviour(folder, "warn");
    ::testing::internal::CaptureStderr();
    auto jet = JetFile::Open(path, Misbehaving());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(jet->TableNames(), std::vector<std::string>{"t"});
    EXPECT_EQ(err, "Tallyleaf Database Engine: reading the list of tables of '" + path +
                       "': libmdb warned 3 times, first: Warning: number 1 of three.\n");
}

TEST(ReaderProcess, RowsPastTheTableHeaderEndTheCopyAndLeaveTheDatabaseAsItWas) {
    testing::TempFolder folder;
    auto jet = JetFile::Open(Behaviour(folder, "endless"), Misbehaving());
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    ConnectionHandle db(raw);
    try {
        jet->CopyTable(db.get(), "t");
        FAIL() << "copied";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3343);
        EXPECT_THAT(e.description(), HasSubstr("more rows than the table's header counts"));
    }
    sqlite3_stmt* raw_statement = nullptr;
    sqlite3_prepare_v2(db.get(), "select count(*) from sqlite_master", -1, &raw_statement, nullptr);
    StatementHandle count(raw_statement);
    ASSERT_EQ(sqlite3_step(count.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count.get(), 0), 0);
}

TEST(ReaderProcess, AWholeAnswerCopiesTheTable) {
    testing::TempFolder folder;
    auto jet = JetFile::Open(Behaviour(folder, "whole"), Misbehaving());
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    ConnectionHandle db(raw);
    EXPECT_EQ(jet->CopyTable(db.get(), "T"), std::optional<std::size_t>(2));
    EXPECT_EQ(jet->CopyTable(db.get(), "u"), std::nullopt);
}

// The readers this test process started, found by their parent.
std::vector<pid_t> ReadersStarted() {
    std::vector<pid_t> readers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(misbehaving-jet") == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid() && state != 'Z')
            readers.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return readers;
}

std::optional<std::size_t> Copy(JetFile& jet, const char* table) {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    ConnectionHandle db(raw);
    return jet.CopyTable(db.get(), table);
}

TEST(ReaderProcess, OneReaderAnswersTheCatalogAndEveryTableAndGoesWithTheFile) {
    testing::TempFolder folder;
    auto jet = JetFile::Open(Behaviour(folder, "whole"), Misbehaving());
    ASSERT_EQ(ReadersStarted().size(), 1u);
    EXPECT_EQ(Copy(*jet, "t"), std::optional<std::size_t>(2));
    EXPECT_EQ(Copy(*jet, "t"), std::optional<std::size_t>(2));
    EXPECT_EQ(ReadersStarted().size(), 1u);
    jet.reset();
    EXPECT_TRUE(ReadersStarted().empty());
}

TEST(ReaderProcess, AReaderThatEndedIsStartedAnewForTheNextTable) {
    testing::TempFolder folder;
    // One that crashed on a table.
    auto jet = JetFile::Open(Behaviour(folder, "table-crash"), Misbehaving());
    EXPECT_THROW(Copy(*jet, "t"), Error);
    EXPECT_EQ(Copy(*jet, "u"), std::optional<std::size_t>(2));
    // One killed from outside while it waited: the engine's write to it
    // must not end this process with SIGPIPE.
    auto readers = ReadersStarted();
    ASSERT_EQ(readers.size(), 1u);
    ::kill(readers[0], SIGKILL);
    for (int i = 0; i < 100 && !ReadersStarted().empty(); ++i) ::usleep(10000);
    EXPECT_EQ(Copy(*jet, "u"), std::optional<std::size_t>(2));
}

TEST(ReaderProcess, AMissingReaderIsExplained) {
    testing::TempFolder folder;
    ReaderOptions options = Misbehaving();
    options.program = folder.file("no-such-reader");
    EXPECT_THAT(OpenError(Behaviour(folder, "whole"), options), HasSubstr("cannot be started"));
}

// Runs `body` in a child process confined as the reader confines itself,
// and gives how it ended.
template <typename Body>
int Confined(Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!reader::LimitResources() || !reader::ConfineSystemCalls()) ::_exit(90);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(ReaderSandbox, TheFilterAllowsReadingAndWritingAndStopsEverythingElse) {
    // Under valgrind the child's code runs on valgrind's own system calls
    // (executable memory among them), which the filter stops.
    if (const char* preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
        GTEST_SKIP() << "valgrind's own system calls are not the reader's";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int written = Confined([&] {
        std::string text(100000, 'x');  // memory of its own
        if (::write(fds[1], text.data(), 10) != 10) ::_exit(91);
    });
    ::close(fds[1]);
    EXPECT_TRUE(WIFEXITED(written) && WEXITSTATUS(written) == 0) << written;
    char buffer[16] = {};
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 10);
    ::close(fds[0]);

    int opened = Confined([] { ::open("/etc/hostname", O_RDONLY); });
    EXPECT_TRUE(WIFSIGNALED(opened) && WTERMSIG(opened) == SIGSYS) << opened;
    int started = Confined([] { ::execl("/bin/true", "true", nullptr); });
    EXPECT_TRUE(WIFSIGNALED(started) && WTERMSIG(started) == SIGSYS) << started;
}

}  // namespace
}  // namespace jetdb
