// tallyleaf import-mdb, run as a user runs it on the real Jet files: the
// SQLite copy it writes and what the engine reads from it, its refusal to
// overwrite without --force, what a killed import left removed by the next,
// and its messages for sources it cannot use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engines/database.h"
#include "jetdb/fixture.h"
#include "jetdb/jet_samples.h"
#include "platform/atomic_file.h"
#include "support/run_command.h"

namespace tallyleaf::host {
namespace {

using platform::Variant;
using tallyleaf::testing::RunCommand;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

testing::CommandResult Import(const std::vector<std::string>& arguments, const TempFolder& scratch) {
    std::vector<std::string> line{testing::BinaryFolder() + "/tallyleaf", "import-mdb"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return RunCommand(line, {}, scratch);
}

Variant First(const std::string& path, const std::string& sql, const std::string& column) {
    auto db = engines::CreateDBEngine()->OpenDatabase(path, false, true);
    auto rs = db->OpenRecordset(sql, engines::dbOpenForwardOnly, std::nullopt, engines::dbReadOnly);
    EXPECT_FALSE(rs->EOF_()) << sql;
    return rs->GetFields().Item(column)->Value();
}

TEST(ImportMdb, WritesASqliteCopyTheEngineReads) {
    struct Case {
        const char* file;
        const char* summary;
        const char* sql;
        const char* column;
        Variant expected;
    } cases[] = {
        {"Monitor.mdb", "(Jet 4): 1 table, 1 row.\n  Monitor_Authenticate: 1 row\n",
         "select LastVisit from Monitor_Authenticate where Graph_Day = -1 and LastVisit > #06/17/2000#",
         "LastVisit", Variant(platform::Date{36694.0 + (20 * 3600 + 36 * 60 + 24) / 86400.0})},
        {"testodbc.mdb", "(Jet 3): 1 table, 8 rows.\n  FPdev: 8 rows\n",
         "select UserName from FPdev where InstEmail = 'JMAEBE@mail.dma.be'", "UserName",
         Variant("Jonas Maebe")},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::string target = folder.file("property.mdb");
        auto result = Import({jetdb::testing::JetSample(c.file), target}, folder);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.summary));
        EXPECT_EQ(TempFolder::read(target).substr(0, 16), std::string("SQLite format 3\0", 16));
        Variant value = First(target, c.sql, c.column);
        if (value.type() == Variant::Type::Date)
            EXPECT_NEAR(value.asDate().value, c.expected.asDate().value, 1e-9) << c.file;
        else
            EXPECT_EQ(value, c.expected) << c.file;
        // Nothing is left beside the copy.
        EXPECT_EQ(folder.names().size(), 3u) << c.file;  // the copy, command.out, command.err
    }
}

// The copy is a new file of the user's: 0666 less the umask.
TEST(ImportMdb, TheCopyTakesTheUsersUmask) {
    TempFolder folder;
    const mode_t saved = ::umask(027);
    auto result = Import({jetdb::testing::JetSample("testodbc.mdb"), folder.file("copy.db")}, folder);
    ::umask(saved);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(std::filesystem::status(folder.file("copy.db")).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0640));
}

// An import killed while SQLite was writing leaves the copy under its
// temporary name with a hot journal beside it; the next import to the same
// target removes both and writes the whole copy.
TEST(ImportMdb, TheNextImportRemovesWhatAKilledOneLeft) {
    TempFolder folder;
    const std::string target = folder.file("out.db");
    const pid_t importer = ::fork();
    ASSERT_GE(importer, 0);
    if (importer == 0) {
        platform::AtomicFile file(target, 0600);
        sqlite3* db = nullptr;
        if (sqlite3_open(file.Path().c_str(), &db) != SQLITE_OK) ::_exit(1);
        sqlite3_exec(db, "create table t (x); insert into t values (1); begin; insert into t values (2)",
                     nullptr, nullptr, nullptr);
        ::kill(::getpid(), SIGKILL);  // in the middle of a transaction
    }
    int status = 0;
    ASSERT_EQ(::waitpid(importer, &status, 0), importer);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto names = folder.names();
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{".out.db.tallyleaf-partial-0",
                                               ".out.db.tallyleaf-partial-0-journal"}));

    auto result = Import({jetdb::testing::JetSample("testodbc.mdb"), target}, folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(First(target, "select count(*) as n from FPdev", "n"), Variant(std::int32_t{8}));
    names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"command.err", "command.out", "out.db"}));
}

TEST(ImportMdb, ReplacesAnExistingFileOnlyWithForce) {
    TempFolder folder;
    std::string target = folder.write("property.mdb", "keep me");
    std::string source = jetdb::testing::JetSample("testodbc.mdb");
    auto refused = Import({source, target}, folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("already exists"));
    EXPECT_THAT(refused.err, HasSubstr("--force"));
    EXPECT_EQ(TempFolder::read(target), "keep me");
    auto forced = Import({source, target, "--force"}, folder);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(First(target, "select count(*) as n from FPdev", "n"), Variant(std::int32_t{8}));
}

TEST(ImportMdb, SourcesItCannotUseAreExplained) {
    TempFolder folder;
    std::string sqlite = folder.file("sqlite.mdb");
    jetdb::testing::RunSql(sqlite, "create table t (a integer);");
    struct Case {
        std::string source;
        std::string message;
    } cases[] = {
        {folder.file("missing.mdb"),
         "There is no file '" + folder.file("missing.mdb") + "'. Give the path of the Jet database file"},
        {folder.str(), "is a folder. Give the path of the Jet database file (an Access .mdb) in it"},
        {sqlite, "It is not a Jet database"},
        {folder.write("short.mdb", std::string("\0\1\0\0Standard Jet DB\0", 20)), "cannot be read"},
    };
    for (const auto& c : cases) {
        std::string target = folder.file("copy.mdb");
        auto result = Import({c.source, target}, folder);
        EXPECT_EQ(result.exitCode, 1) << c.source;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.source;
        // The component's settings have nothing to do with the file named here.
        EXPECT_THAT(result.err, Not(HasSubstr("apppath"))) << c.source;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.source;
    }
}

}  // namespace
}  // namespace tallyleaf::host
