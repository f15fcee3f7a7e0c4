// Queries that differ only in their values run on one prepared statement,
// and opening a file again goes on with the thread's connection to it: each
// run still gets its own rows, and sees the file as it is at that moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fixture.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/thread_state.h"

namespace jetdb {
namespace {

using tallyleaf::engines::CreateDBEngine;
using tallyleaf::engines::Recordset;
using tallyleaf::platform::Error;
using tallyleaf::platform::Variant;

constexpr const char* kTable =
    "create table receipts (id integer, tenant text collate nocase, amount currency, [date] datetime);"
    "insert into receipts values (1, 'SMITH01', 650, 46023), (2, 'O''BRIEN01', 600, 46054),"
    " (3, 'SMITH01', 120.5, 46082);";

std::vector<std::string> Column(Recordset& rows, const std::string& name) {
    std::vector<std::string> values;
    for (; !rows.EOF_(); rows.MoveNext())
        values.push_back(tallyleaf::platform::ToText(rows.GetFields().Item(name)->Value()));
    return values;
}

TEST(QueryReuseTest, EachRunOfAQueryGetsTheRowsOfItsOwnValues) {
    testing::FixtureDatabase db(kTable);
    const struct {
        std::string sql;
        std::vector<std::string> ids;
    } runs[] = {
        {"select id from receipts where tenant = 'SMITH01' and [date] >= #1/1/2026# order by id", {"1", "3"}},
        {"select id from receipts where tenant = 'O''BRIEN01' and [date] >= #1/1/2026# order by id", {"2"}},
        {"select id from receipts where tenant = \"smith01\" and [date] >= #2/15/2026# order by id", {"3"}},
        {"select id from receipts where tenant = 'SMITH01' and [date] >= #1/1/2030# order by id", {}},
        {"select id from receipts where amount > 600.25 and id <> 1 order by id", {}},
        {"select id from receipts where amount > 100.25 and id <> 1 order by id", {"2", "3"}},
        {"select id from receipts where tenant = 'SMITH01' and [date] >= #1/1/2026# order by id", {"1", "3"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.sql);
        auto rows = db.Open(run.sql);
        EXPECT_EQ(Column(*rows, "id"), run.ids);
    }
    // A value among the result columns keeps the name SQLite gives it, and
    // a column position after ORDER BY still sorts.
    auto named = db.Open("select 'Payment', id from receipts where id = 2");
    EXPECT_EQ(Column(*named, "'Payment'"), std::vector<std::string>{"Payment"});
    auto sorted = db.Open("select id, amount from receipts where id > 0 order by 2");
    EXPECT_EQ(Column(*sorted, "id"), (std::vector<std::string>{"3", "2", "1"}));
}

TEST(QueryReuseTest, TwoOpenRecordSetsOfOneQueryKeepTheirOwnRows) {
    testing::FixtureDatabase db(kTable);
    auto smith = db.Open("select id from receipts where tenant = 'SMITH01' order by id");
    auto obrien = db.Open("select id from receipts where tenant = 'O''BRIEN01' order by id");
    EXPECT_EQ(Column(*obrien, "id"), std::vector<std::string>{"2"});
    EXPECT_EQ(Column(*smith, "id"), (std::vector<std::string>{"1", "3"}));
}

TEST(QueryReuseTest, AQueryRunAgainSeesWhatWasWrittenSince) {
    testing::FixtureDatabase db(kTable);
    const std::string count = "select count(*) as n from receipts where tenant = 'SMITH01'";
    EXPECT_EQ(db.Open(count)->GetFields().Item("n")->Value(), Variant(2));
    testing::RunSql(db.Path(), "insert into receipts values (4, 'SMITH01', 10, 46100);");
    EXPECT_EQ(db.Open(count)->GetFields().Item("n")->Value(), Variant(3));
    // Once the table is gone, the query fails as one prepared afresh does.
    testing::RunSql(db.Path(), "drop table receipts;");
    try {
        db.Open(count);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3078) << e.description();
        EXPECT_THAT(e.description(), ::testing::HasSubstr("'receipts'"));
    }
}

TEST(QueryReuseTest, OpeningTheFileAgainSeesItAsItIsNow) {
    testing::TempFolder folder;
    const std::string path = folder.file("property.mdb");
    testing::RunSql(path, kTable);
    auto count = [&] {
        auto database = CreateDBEngine()->OpenDatabase(path, false, false);
        auto rows = database->OpenRecordset("select count(*) as n from receipts where id > 0",
                                            tallyleaf::engines::dbOpenForwardOnly, std::nullopt,
                                            tallyleaf::engines::dbReadOnly);
        return rows->GetFields().Item("n")->Value();
    };
    EXPECT_EQ(count(), Variant(3));
    testing::RunSql(path, "delete from receipts where id = 1;");  // changed in place
    EXPECT_EQ(count(), Variant(2));
    // Replaced by another file under the same name.
    const std::string other = folder.file("other.mdb");
    testing::RunSql(other, "create table receipts (id integer); insert into receipts values (7);");
    std::filesystem::rename(other, path);
    EXPECT_EQ(count(), Variant(1));
    // Gone: the file is not found, even though a connection had it open.
    std::filesystem::remove(path);
    try {
        count();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3024) << e.description();
    }
}

// The connection a thread keeps for its next open holds the file open after
// the last database of it has gone; releasing the thread's state closes it.
TEST(QueryReuseTest, ReleasingTheThreadsStateClosesTheKeptConnection) {
    testing::TempFolder folder;
    const std::string path = folder.file("property.mdb");
    testing::RunSql(path, kTable);
    auto opens = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
        }
        return count;
    };
    CreateDBEngine()
        ->OpenDatabase(path, false, false)
        ->OpenRecordset("select id from receipts where id > 0", tallyleaf::engines::dbOpenForwardOnly,
                        std::nullopt, tallyleaf::engines::dbReadOnly);
    EXPECT_GE(opens(), 1u) << "the connection is kept for the next open";
    tallyleaf::platform::ReleaseThreadState();
    EXPECT_EQ(opens(), 0u) << "the kept connection still holds the file";
}

}  // namespace
}  // namespace jetdb
