// Reading the host's real Jet files through OpenDatabase: column types and
// values as the report reads them, Null against the empty text, Yes/No as
// -1/0, dates as OLE numbers, row counts against mdb-count, the Jet dialect
// on copied tables, tables copied only when named, damaged files, and the
// file left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engines/database.h"
#include "jetdb/fixture.h"
#include "jetdb/jet_samples.h"
#include "platform/error.h"

namespace jetdb {
namespace {

using tallyleaf::platform::Error;
using tallyleaf::platform::Variant;
using ::testing::HasSubstr;
using VariantType = tallyleaf::platform::Variant::Type;

std::shared_ptr<tallyleaf::engines::Database> Open(const std::string& path) {
    return tallyleaf::engines::CreateDBEngine()->OpenDatabase(path, false, false);
}

std::shared_ptr<tallyleaf::engines::Recordset> Query(tallyleaf::engines::Database& db,
                                                     const std::string& sql) {
    return db.OpenRecordset(sql, tallyleaf::engines::dbOpenForwardOnly, std::nullopt,
                            tallyleaf::engines::dbReadOnly);
}

Variant Value(tallyleaf::engines::Recordset& rs, const std::string& column) {
    return rs.GetFields().Item(column)->Value();
}

// The one value of a one-row query.
Variant Single(tallyleaf::engines::Database& db, const std::string& sql) {
    auto rs = Query(db, sql);
    EXPECT_FALSE(rs->EOF_()) << sql;
    return Value(*rs, "v");
}

int RowCount(tallyleaf::engines::Recordset& rs) {
    int rows = 0;
    for (; !rs.EOF_(); rs.MoveNext()) ++rows;
    return rows;
}

std::string Bytes(const std::string& path) { return tallyleaf::testing::TempFolder::read(path); }

// 17 June 2000 20:36:24, the LastVisit of Monitor.mdb's one row, as an OLE
// date: 36694 days after 30 December 1899, and the time as a fraction.
const double kLastVisit = 36694.0 + (20 * 3600 + 36 * 60 + 24) / 86400.0;

TEST(JetFile, Jet4ColumnsReadWithTheirTypes) {
    auto db = Open(testing::JetSample("Monitor.mdb"));
    auto rs = Query(*db, "select * from Monitor_Authenticate");
    ASSERT_FALSE(rs->EOF_());
    struct Expected {
        const char* column;
        VariantType type;
        Variant value;
    } expected[] = {
        {"ID", VariantType::Long, Variant(std::int32_t{1})},
        {"LineNumber", VariantType::Double, Variant(1234567890.0)},
        {"LinePassword", VariantType::Text, Variant(std::string("12345678"))},
        {"LineSpeed", VariantType::Double, Variant(33600.0)},
        {"EMail_Address", VariantType::Text, Variant(std::string("nobody@sunnyline.co.za"))},
        {"Graph_Day", VariantType::Boolean, Variant(true)},
        {"Graph_Year", VariantType::Boolean, Variant(true)},
        {"Graph_EMail", VariantType::Boolean, Variant(false)},
        {"Comment", VariantType::Text,
         Variant(std::string("Example Circuit Added For Monitor Example To Potential New Clients"))},
    };
    for (const auto& e : expected) {
        Variant v = Value(*rs, e.column);
        EXPECT_EQ(v.type(), e.type) << e.column;
        EXPECT_EQ(v, e.value) << e.column;
    }
    Variant visit = Value(*rs, "LastVisit");
    ASSERT_EQ(visit.type(), VariantType::Date);
    // The double stored in the file, not a text form cut to seconds.
    EXPECT_NEAR(visit.asDate().value, kLastVisit, 1e-9);
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
}

TEST(JetFile, StoredValuesFollowThePropertyDatabaseConventions) {
    auto db = Open(testing::JetSample("Monitor.mdb"));
    struct Case {
        const char* expression;
        Variant expected;
    } cases[] = {
        // Yes/No are -1 and 0, so Jet's "= -1" and "= 0" tests work.
        {"Graph_Day + 0", Variant(std::int32_t{-1})},
        {"Graph_EMail + 0", Variant(std::int32_t{0})},
        {"typeof(Graph_Day)", Variant(std::string("integer"))},
        {"typeof(LastVisit)", Variant(std::string("real"))},
        {"typeof(ID)", Variant(std::string("integer"))},
        {"typeof(LineNumber)", Variant(std::string("integer"))},
        {"typeof(LinePassword)", Variant(std::string("text"))},
        // Text compares without regard to case, as Jet's does.
        {"EMail_Address = 'NOBODY@SunnyLine.co.za'", Variant(std::int32_t{1})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Single(*db, std::string("select ") + c.expression + " as v from Monitor_Authenticate"),
                  c.expected)
            << c.expression;
}

TEST(JetFile, Jet3TableReadsWhole) {
    auto db = Open(testing::JetSample("testodbc.mdb"));
    auto rs = Query(*db, "select id, UserName, InstEmail from FPdev order by id");
    std::vector<std::int32_t> ids;
    for (; !rs->EOF_(); rs->MoveNext()) {
        EXPECT_EQ(Value(*rs, "id").type(), VariantType::Long);
        ids.push_back(Value(*rs, "id").asLong());
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    auto jonas = Query(*db, "select UserName, InstEmail from FPdev where username = 'jonas maebe'");
    ASSERT_FALSE(jonas->EOF_());
    EXPECT_EQ(Value(*jonas, "InstEmail"), Variant(std::string("jmaebe@mail.dma.be")));
}

TEST(JetFile, RowCountsAgreeWithMdbCount) {
    struct Case {
        const char* file;
        const char* table;
    } cases[] = {{"Monitor.mdb", "Monitor_Authenticate"}, {"testodbc.mdb", "FPdev"}};
    for (const auto& c : cases) {
        std::string path = testing::JetSample(c.file);
        auto [ok, counted] = testing::CommandOutput("mdb-count '" + path + "' " + c.table);
        ASSERT_TRUE(ok) << "mdb-count (Debian package mdbtools) failed on " << path;
        auto db = Open(path);
        EXPECT_EQ(Single(*db, std::string("select count(*) as v from ") + c.table),
                  Variant(std::int32_t{std::stoi(counted)}))
            << c.file;
    }
}

TEST(JetFile, DateLiteralsCompareWithStoredDates) {
    auto db = Open(testing::JetSample("Monitor.mdb"));
    struct Case {
        const char* where;
        int rows;
    } cases[] = {
        {"LastVisit >= #06/17/2000# and LastVisit < #06/18/2000#", 1},
        {"LastVisit < #06/17/2000#", 0},
        {"LastVisit > #06/17/2000# and Graph_Day = -1", 1},
        {"[LastVisit] >= #06/18/2000#", 0},
    };
    for (const auto& c : cases) {
        auto rs = Query(*db, std::string("select ID from Monitor_Authenticate where ") + c.where);
        EXPECT_EQ(RowCount(*rs), c.rows) << c.where;
    }
}

TEST(JetFile, MissingTableAndColumnGiveTheUsualErrors) {
    auto db = Open(testing::JetSample("Monitor.mdb"));
    try {
        Query(*db, "select * from tenancy");
        FAIL() << "expected 3078";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3078);
        EXPECT_THAT(e.description(), HasSubstr("'tenancy'"));
    }
    try {
        Query(*db, "select Surname from Monitor_Authenticate");
        FAIL() << "expected 3061";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3061);
    }
    // A query that only reads is still all a record set may do.
    try {
        Query(*db, "delete from Monitor_Authenticate");
        FAIL() << "expected 3219";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3219);
    }
}

TEST(JetFile, TablesAreCopiedWhenAQueryFirstNamesThem) {
    auto db = Open(testing::JetSample("Monitor.mdb"));
    const char* tables = "select count(*) as v from sqlite_master where type = 'table'";
    EXPECT_EQ(Single(*db, tables), Variant(std::int32_t{0}));
    // Any letter case finds the table, as in Jet.
    Query(*db, "select * from [monitor_authenticate]");
    EXPECT_EQ(Single(*db, tables), Variant(std::int32_t{1}));
    Query(*db, "select a.ID from Monitor_Authenticate a inner join Monitor_Authenticate b on a.ID = b.ID");
    EXPECT_EQ(Single(*db, tables), Variant(std::int32_t{1}));
}

// Monitor.mdb with its one row edited where Jet keeps it: the null mask at
// the row's end and the offsets of its variable-length columns before that.
class EditedMonitor {
public:
    EditedMonitor() : path_(folder_.file("property.mdb")) {
        bytes_ = Bytes(testing::JetSample("Monitor.mdb"));
        // The row lies on data page 17 (4 KB pages), the only row there,
        // running to the end of the page.
        page_ = 17 * 4096;
        if (bytes_.size() < page_ + 4096 || bytes_[page_] != 0x01 || Int16(page_ + 12) != 1)
            throw std::runtime_error("Monitor.mdb no longer has its row on page 17");
        end_ = page_ + 4096;
        if (Int16(end_ - 4) != 5) throw std::runtime_error("Monitor.mdb's row has changed");
    }
    // Clears column `column`'s bit of the null mask: Null, or No for a Yes/No.
    void ClearMaskBit(int column) {
        bytes_[end_ - 2 + column / 8] &= static_cast<char>(~(1 << (column % 8)));
    }
    // Makes variable-length column `index` empty: it starts where the next one does.
    void EmptyVariable(int index) { SetInt16(Offset(index), Int16(Offset(index + 1))); }
    const std::string& Write() {
        std::ofstream(path_, std::ios::binary) << bytes_;
        return path_;
    }

private:
    size_t Offset(int index) const { return end_ - 6 - 2 * static_cast<size_t>(index); }
    int Int16(size_t at) const {
        return static_cast<unsigned char>(bytes_[at]) | static_cast<unsigned char>(bytes_[at + 1]) << 8;
    }
    void SetInt16(size_t at, int value) {
        bytes_[at] = static_cast<char>(value & 0xff);
        bytes_[at + 1] = static_cast<char>(value >> 8);
    }
    testing::TempFolder folder_;
    std::string path_, bytes_;
    size_t page_ = 0, end_ = 0;
};

TEST(JetFile, NullStaysDistinctFromTheEmptyText) {
    EditedMonitor edited;
    edited.ClearMaskBit(11);  // Comment
    edited.ClearMaskBit(10);  // LastVisit
    edited.ClearMaskBit(5);   // Graph_Day
    edited.EmptyVariable(1);  // LinePassword
    auto db = Open(edited.Write());
    auto rs = Query(*db, "select * from Monitor_Authenticate");
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(Value(*rs, "Comment").type(), VariantType::Null);
    EXPECT_EQ(Value(*rs, "LastVisit").type(), VariantType::Null);
    EXPECT_EQ(Value(*rs, "LinePassword"), Variant(std::string()));
    EXPECT_EQ(Value(*rs, "LinePassword").type(), VariantType::Text);
    EXPECT_EQ(Value(*rs, "Graph_Day"), Variant(false));
    // The columns around the edits read as before.
    EXPECT_EQ(Value(*rs, "LineNumber"), Variant(1234567890.0));
    EXPECT_EQ(Value(*rs, "EMail_Address"), Variant(std::string("nobody@sunnyline.co.za")));
    EXPECT_EQ(Single(*db,
                     "select count(*) as v from Monitor_Authenticate where Comment is null and "
                     "LinePassword = '' and LinePassword is not null"),
              Variant(std::int32_t{1}));
}

TEST(JetFile, DamagedFilesGiveUnrecognizedFormatWithTheReason) {
    std::string original = Bytes(testing::JetSample("Monitor.mdb"));
    struct Case {
        const char* name;
        std::string bytes;
        bool failsAtOpen;
        const char* reason;
    } cases[] = {
        {"only its header page", original.substr(0, 4096), true, "cannot be read"},
        {"a header of zeros after the signature",
         original.substr(0, 20) + std::string(original.size() - 20, '\0'), true, "cannot be read"},
        {"its data page wiped",
         original.substr(0, 17 * 4096) + std::string(4096, '\0') + original.substr(18 * 4096), false,
         "'Monitor_Authenticate'"},
    };
    for (const auto& c : cases) {
        testing::TempFolder folder;
        std::string path = folder.write("property.mdb", c.bytes);
        try {
            auto db = Open(path);
            EXPECT_FALSE(c.failsAtOpen) << c.name << ": opened";
            Query(*db, "select * from Monitor_Authenticate");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 3343) << c.name << ": " << e.description();
            EXPECT_THAT(e.description(), HasSubstr(c.reason)) << c.name;
            EXPECT_THAT(e.description(), HasSubstr("restore a backup copy")) << c.name;
        }
    }
}

TEST(JetFile, FileIsNeverChanged) {
    testing::TempFolder folder;
    std::string path = folder.file("property.mdb");
    std::filesystem::copy_file(testing::JetSample("Monitor.mdb"), path);
    auto before = std::filesystem::last_write_time(path);
    {
        auto db = Open(path);
        RowCount(*Query(*db, "select * from Monitor_Authenticate"));
    }
    EXPECT_EQ(Bytes(path), Bytes(testing::JetSample("Monitor.mdb")));
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

}  // namespace
}  // namespace jetdb
