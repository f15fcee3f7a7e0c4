// The engine's errors: every way a file or a query can fail, with the
// number, the text and the source the callers test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "platform/error.h"

namespace jetdb {
namespace {

using tallyleaf::engines::CreateDBEngine;
using tallyleaf::platform::Error;
using ::testing::HasSubstr;

// Provokes the database engine's failures on purpose and checks what callers can tell apart: the
// error number, the source and the wording. Test databases are built with plain SQLite through the
// fixture, then opened and queried through the engine, so the set-up doesn't depend on the code
// under test. Failing calls go through EngineError, which checks number and source itself and
// hands back the description for the test to match. The last two tests add a second, raw SQLite
// connection to the same file to see how the engine behaves when locks collide.
constexpr const char* kSource = "Tallyleaf Database Engine";

// Runs `action`, which must throw the engine's error `number`, and returns
// its description.
std::string EngineError(const std::function<void()>& action, int number) {
    // Only the engine's Error is caught; an exception of another type leaves this function and
    // GoogleTest reports it as the test's failure.
    try {
        action();
    } catch (const Error& e) {
        // EXPECT rather than ASSERT, because the fatal macros need a function returning void. A
        // wrong number is therefore recorded and the description still reaches the caller's own
        // check.
        EXPECT_EQ(e.number(), number) << e.description();
        EXPECT_EQ(e.source(), kSource);
        return e.description();
    }
    ADD_FAILURE() << "no error raised, expected " << number;
    return {};
}

TEST(EngineErrorsTest, FilesThatCannotBeOpened) {
    testing::TempFolder folder;
    std::string missing = folder.file("missing.mdb");
    std::string textFile = folder.file("notes.mdb");
    std::ofstream(textFile) << "These are not the tables you are looking for.\n";
    std::string emptyFile = folder.file("empty.mdb");
    // The braces matter: with parentheses this would declare a new variable called emptyFile
    // instead of creating the file. The temporary is closed at once, leaving zero bytes.
    std::ofstream{emptyFile};
    std::filesystem::create_directory(folder.file("folder.mdb"));
    // The first bytes of an Access 97 (Jet 3) file, a page number then the
    // engine, and nothing of its tables after them.
    std::string accessFile = folder.file("access.mdb");
    // The explicit length of 20 keeps the zero bytes, since a string built from the bare literal
    // would end at the first one. 4 bytes, the 15 of the name and a closing zero make 20, and 2028
    // more fill exactly one 2048-byte Jet 3 page.
    std::ofstream(accessFile, std::ios::binary)
        << std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) << std::string(2028, '\0');

    const std::string kFileNotFoundAdvice =
        " Check that the database file is there, or correct the apppath or DatabaseLocation setting.";
    const std::string kNotADatabaseAdvice =
        " It is not a property database: restore it from a backup copy, or point the DatabaseLocation "
        "setting at the right file.";
    // Descriptions are compared whole, path and advice included. A folder counts as a file not
    // found, while text and empty files share the unrecognized format error.
    struct Case {
        std::string path;
        int number;
        std::string description;
    } cases[] = {
        {missing, 3024, "Could not find file '" + missing + "'." + kFileNotFoundAdvice},
        {folder.file("folder.mdb"), 3024,
         "Could not find file '" + folder.file("folder.mdb") + "'." + kFileNotFoundAdvice},
        {textFile, 3343, "Unrecognized database format '" + textFile + "'." + kNotADatabaseAdvice},
        {emptyFile, 3343, "Unrecognized database format '" + emptyFile + "'." + kNotADatabaseAdvice},
        {accessFile, 3343,
         "Unrecognized database format '" + accessFile +
             "'. It is a Jet 3 file whose list of tables cannot be read: the catalog's definition lies "
             "past the file's end. Compact and repair it in Access, or restore a backup copy (then "
             "'tallyleaf import-mdb' can copy it into a SQLite file that the report reads)."},
    };
    auto engine = CreateDBEngine();
    for (const auto& c : cases) {
        // The access mode must make no difference to the error.
        for (bool readOnly : {false, true}) {
            SCOPED_TRACE(c.path + (readOnly ? " read-only" : " read-write"));
            EXPECT_EQ(EngineError([&] { engine->OpenDatabase(c.path, false, readOnly); }, c.number),
                      c.description);
        }
    }
    // Opening never makes a file, and an empty file stays empty.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // SQLite by itself accepts a zero-byte file as a new, empty database, so the refusal has to
    // come from the engine.
    EXPECT_EQ(std::filesystem::file_size(emptyFile), 0u);
}

TEST(EngineErrorsTest, QueriesThatCannotRun) {
    testing::FixtureDatabase db(
        "create table options (Rent_Group text collate nocase);"
        "insert into options values ('RENT');"
        "create table revenues (amount currency, date datetime);"
        "create table property (code text);");
    // Names that cannot be resolved give 3078 for a table and 3061 for a column; text that cannot
    // be parsed gives 3075. In the two-table query code and Rent_Group both exist, so the error
    // must single out xyz.
    struct Case {
        const char* sql;
        int number;
        const char* expected;  // part of the description
    } cases[] = {
        {"select * from tenancy", 3078,
         "cannot find the input table or query 'tenancy'. Make sure it exists"},
        {"select * from options inner join tenancies on 1 = 1", 3078, "'tenancies'"},
        {"selec * from options", 3075, "near \"selec\": syntax error"},
        {"select * from options where Rent_Group = 'RENT", 3075, "unrecognized token"},
        {"select * from options where", 3075, "incomplete input"},
        {"select balance from options", 3061, "'balance'"},
        {"select code from options, property where code = Rent_Group and xyz = 1", 3061, "'xyz'"},
        {"select * from revenues where date = #13/45/2026#", 3075,
         "Syntax error in date in query expression '#13/45/2026#'"},
        {"select * from revenues where date = #12/31/2026", 3075, "#12/31/2026"},
        {"select * from options; delete from options", 3142, "delete from options"},
        {"delete from options", 3219, "can only read"},
        {"update options set Rent_Group = 'X'", 3219, "can only read"},
        {"create table t2 (a integer)", 3219, "can only read"},
        {"attach database 'other.mdb' as other", 3219, "can only read"},
        {"pragma journal_mode = wal", 3219, "can only read"},
        {"begin", 3219, "can only read"},
        {"   ", 3129, "expected 'SELECT'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_THAT(EngineError([&] { db.Open(c.sql); }, c.number), HasSubstr(c.expected));
    }
    // The refused statements changed nothing.
    auto options = db.Open("select count(*) as n from options");
    // The fixture inserted one row; a delete that got through would leave 0.
    EXPECT_EQ(options->GetFields().Item("n")->Value(), tallyleaf::platform::Variant(1));
}

TEST(EngineErrorsTest, AmbiguousColumnNamesItsTable) {
    testing::FixtureDatabase db("create table a (code text, x text); create table b (code text, y text);");
    // The join condition is fully qualified, so the bare code, present in both tables, is the only
    // ambiguous name.
    EXPECT_THAT(EngineError([&] { db.Open("select code from a inner join b on a.x = b.y"); }, 3079),
                HasSubstr("'code'"));
}

TEST(EngineErrorsTest, WalkingAndReadingPastTheRows) {
    testing::FixtureDatabase db(
        "create table options (Rent_Group text); insert into options values ('RENT');");
    auto rs = db.Open("select Rent_Group from options");
    auto& fields = rs->GetFields();
    EXPECT_THAT(EngineError([&] { fields.Item("Rent_Groups"); }, 3265),
                HasSubstr("Item not found in this collection."));
    // Fetched while a row is current and in another letter case. The field follows the record set,
    // so after the move its Value fails rather than returning the old row's text.
    auto field = fields.Item("rent_group");
    // Stepping off the single row is allowed and sets the end flag; only the next MoveNext raises
    // 3021.
    rs->MoveNext();
    ASSERT_TRUE(rs->EOF_());
    EXPECT_EQ(EngineError([&] { field->Value(); }, 3021), "No current record.");
    EXPECT_EQ(EngineError([&] { rs->MoveNext(); }, 3021), "No current record.");
    // Unknown columns are unknown at the end too.
    EngineError([&] { fields.Item("other"); }, 3265);
}

TEST(EngineErrorsTest, RecordSetTypesAndLocksAreChecked) {
    testing::FixtureDatabase db("create table t (a integer);");
    using namespace tallyleaf::engines;
    EXPECT_NO_THROW(
        db.Database().OpenRecordset("select a from t", dbOpenDynaset, std::nullopt, dbOptimistic));
    // The lock is a valid one here, so the refusal comes from type 3 alone.
    EXPECT_THAT(
        EngineError([&] { db.Database().OpenRecordset("select a from t", 3, std::nullopt, dbReadOnly); },
                    3001),
        HasSubstr("Use type 8 or 2 and lock 4 or 3."));
}

TEST(EngineErrorsTest, OnlyTheFirstWorkspaceExists) {
    auto engine = CreateDBEngine();
    auto first = engine->GetWorkspaces().Item(0);
    EXPECT_NE(first, nullptr);
    // Asking twice must give the same workspace object, not an equal new one.
    EXPECT_EQ(engine->GetWorkspaces().Item(0), first);
    EXPECT_EQ(EngineError([&] { engine->GetWorkspaces().Item(1); }, 3265),
              "Item not found in this collection.");
}

TEST(EngineErrorsTest, DatabaseLockedByAWriterReportsItAfterWaiting) {
    testing::FixtureDatabase db("create table t (a integer); insert into t values (1);");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.Path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Closes the connection even when a later ASSERT leaves the test early.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> writer(raw, sqlite3_close);
    // The transaction stays open after this call, so the exclusive lock is still held when the
    // engine tries to read.
    ASSERT_EQ(
        sqlite3_exec(writer.get(), "begin exclusive; insert into t values (2);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_THAT(EngineError([&] { db.Open("select a from t"); }, 3045),
                HasSubstr("locked by another program"));
    ASSERT_EQ(sqlite3_exec(writer.get(), "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    // The same engine connection must recover once the lock is gone, and sees 1 + 1 = 2 rows.
    auto rs = db.Open("select count(*) as n from t");
    EXPECT_EQ(rs->GetFields().Item("n")->Value(), tallyleaf::platform::Variant(2));
}

TEST(EngineErrorsTest, ExclusiveOpenKeepsOtherWritersOut) {
    testing::TempFolder folder;
    std::string path = folder.file("property.mdb");
    testing::RunSql(path, "create table t (a integer);");
    // Each call opens its own connection and closes it on return, so no lock is carried over to
    // the next step. No busy timeout is set, so a locked file gives SQLITE_BUSY at once.
    auto writeFromOutside = [&] {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close);
        return sqlite3_exec(other.get(), "insert into t values (1)", nullptr, nullptr, nullptr);
    };
    // Held to the end of the test, which shows that an ordinary open neither blocks outside
    // writers nor prevents the exclusive open below.
    auto shared = CreateDBEngine()->OpenDatabase(path, false, false);
    EXPECT_EQ(writeFromOutside(), SQLITE_OK);
    auto exclusive = CreateDBEngine()->OpenDatabase(path, true, false);
    EXPECT_EQ(writeFromOutside(), SQLITE_BUSY);
    // Releasing the handle is enough to give up the lock.
    exclusive.reset();
    EXPECT_EQ(writeFromOutside(), SQLITE_OK);
}

}  // namespace
}  // namespace jetdb
