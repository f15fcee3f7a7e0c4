// Reading the host's real Jet files through OpenDatabase: column types and
// values as the report reads them, Null against the empty text, Yes/No as
// -1/0, dates as OLE numbers, row counts against mdb-count, the Jet dialect
// on copied tables, tables copied only when named, damaged files, and the
// file left as it was.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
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

TEST(JetFile, OpeningTheUnchangedFileAgainSharesTheCopiedTables) {
    testing::TempFolder folder;
    std::string path = folder.file("property.mdb");
    std::filesystem::copy_file(testing::JetSample("Monitor.mdb"), path);
    const char* tables = "select count(*) as v from sqlite_master where type = 'table'";
    auto first = Open(path);
    Query(*first, "select * from Monitor_Authenticate");
    // A print run opens the database again while the last one is held.
    auto again = Open(path);
    EXPECT_EQ(Single(*again, tables), Variant(std::int32_t{1}));
    // A file the host has written since is read anew.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
    auto changed = Open(path);
    EXPECT_EQ(Single(*changed, tables), Variant(std::int32_t{0}));
    // Once no database holds a copy, nothing of it is kept.
    first.reset();
    again.reset();
    changed.reset();
    EXPECT_EQ(Single(*Open(path), tables), Variant(std::int32_t{0}));
}

// Monitor.mdb with its one row edited where Jet keeps it: the null mask at
// the row's end, the offsets of its variable-length columns before that,
// the column count at its start, and the values themselves; and with the
// types of columns changed in the table's definition, to hold value kinds
// Debian's files lack.
class EditedMonitor {
public:
    // Monitor_Authenticate's columns, as its definition numbers them.
    enum Column { kId = 0, kLineNumber = 1, kLinePassword = 2, kEMail = 4, kLastVisit = 10, kComment = 11 };
    // Their places among the row's variable-length columns.
    enum Variable { kLineNumberData = 0, kLinePasswordData = 1, kEMailData = 3, kCommentData = 4 };

    EditedMonitor() : path_(folder_.file("property.mdb")) {
        bytes_ = Bytes(testing::JetSample("Monitor.mdb"));
        // The row lies on data page 17 (4 KB pages), the only row there,
        // running to the end of the page; the table's definition on page 15.
        page_ = 17 * 4096;
        if (bytes_.size() < page_ + 4096 || bytes_[page_] != 0x01 || Int16(page_ + 12) != 1)
            throw std::runtime_error("Monitor.mdb no longer has its row on page 17");
        end_ = page_ + 4096;
        row_ = page_ + (Int16(page_ + 14) & 0x1fff);
        if (Int16(end_ - 4) != 5 || Int16(row_) != 12)
            throw std::runtime_error("Monitor.mdb's row has changed");
        if (static_cast<unsigned char>(bytes_[Descriptor(kComment)]) != 0x0a ||
            static_cast<unsigned char>(bytes_[Descriptor(kLastVisit)]) != 0x08)
            throw std::runtime_error("Monitor.mdb's table definition has changed");
    }
    // Clears column `column`'s bit of the null mask: Null, or No for a Yes/No.
    void ClearMaskBit(int column) {
        bytes_[end_ - 2 + column / 8] &= static_cast<char>(~(1 << (column % 8)));
    }
    // Makes variable-length column `index` empty: it starts where the next one does.
    void EmptyVariable(int index) { SetInt16(Offset(index), Int16(Offset(index + 1))); }
    // The row as written before its table had more than `columns` columns
    // (of which `variables` of variable length): the rest are not in it.
    void WrittenWithColumns(int columns, int variables) {
        SetInt16(row_, columns);
        SetInt16(end_ - 4, variables);
    }
    // Gives column `column` the Jet type `type` in the table's definition.
    void SetType(Column column, int type) { bytes_[Descriptor(column)] = static_cast<char>(type); }
    // Overwrites variable-length column `index` from its start; `bytes`
    // must fill it exactly.
    void PutVariable(int index, const std::string& bytes) {
        size_t start = row_ + Int16(Offset(index)), end = row_ + Int16(Offset(index + 1));
        if (bytes.size() != end - start)
            throw std::runtime_error("the variable column holds " + std::to_string(end - start) + " bytes");
        bytes_.replace(start, bytes.size(), bytes);
    }
    size_t VariableSize(int index) const { return Int16(Offset(index + 1)) - Int16(Offset(index)); }
    // Overwrites the fixed-length LastVisit (8 bytes after the 4 of ID).
    void PutLastVisit(const std::string& eightBytes) { bytes_.replace(row_ + 2 + 4, 8, eightBytes); }
    // Row `index` of data page `page`, as the file holds it.
    std::string RowBytes(size_t page, int index) const {
        size_t at = page * 4096;
        size_t start = Int16(at + 14 + 2 * index) & 0x1fff;
        size_t end = index == 0 ? 4096 : Int16(at + 14 + 2 * (index - 1)) & 0x1fff;
        return bytes_.substr(at + start, end - start);
    }
    const std::string& Write() {
        std::ofstream(path_, std::ios::binary) << bytes_;
        return path_;
    }

private:
    // Column descriptors start at byte 63 of the definition page (this
    // table has no indexes), 25 bytes each, the type first.
    static size_t Descriptor(int column) { return 15 * 4096 + 63 + 25 * static_cast<size_t>(column); }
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
    size_t page_ = 0, end_ = 0, row_ = 0;
};

// Little-endian bytes of `value`, `size` of them.
std::string LittleEndian(std::uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) bytes += LittleEndian(unit, 2);
    return bytes;
}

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

TEST(JetFile, RowsWrittenBeforeAColumnWasAddedHoldNullThere) {
    struct Case {
        int columns;
        bool lastVisitInRow;
    } cases[] = {{11, true}, {10, false}};
    for (const auto& c : cases) {
        EditedMonitor edited;
        // Comment (the last column, the last variable one) came later; with
        // 10 columns LastVisit did too.
        edited.WrittenWithColumns(c.columns, 4);
        auto db = Open(edited.Write());
        auto rs = Query(*db, "select * from Monitor_Authenticate");
        ASSERT_FALSE(rs->EOF_()) << c.columns;
        EXPECT_EQ(Value(*rs, "Comment").type(), VariantType::Null) << c.columns;
        EXPECT_EQ(Value(*rs, "LastVisit").type(), c.lastVisitInRow ? VariantType::Date : VariantType::Null)
            << c.columns;
        EXPECT_EQ(Value(*rs, "EMail_Address"), Variant(std::string("nobody@sunnyline.co.za"))) << c.columns;
        EXPECT_EQ(Value(*rs, "Graph_Day"), Variant(true)) << c.columns;
    }
}

TEST(JetFile, CharactersPastTheBasicMultilingualPlaneKeepTheirCodes) {
    const std::string email(44 - 13, 'x');
    struct Case {
        const char* name;
        int variable;
        std::string stored;
        const char* column;
        std::string expected;
    } cases[] = {
        {"two UTF-16 units", EditedMonitor::kLinePasswordData, Utf16(u"\U0001F600abcdef"), "LinePassword",
         "\xF0\x9F\x98\x80"
         "abcdef"},
        {"a lone surrogate", EditedMonitor::kLinePasswordData,
         Utf16(u"abc\xD800"
               "defg"),
         "LinePassword",
         "abc\xEF\xBF\xBD"
         "defg"},
        // Compressed: one byte a character, a 0 byte switching to two.
        {"inside a compressed text", EditedMonitor::kEMailData,
         std::string("\xFF\xFEhome\0\x3C\xD8\xE0\xDF\0!", 13) + email, "EMail_Address",
         "home\xF0\x9F\x8F\xA0!" + email},
    };
    for (const auto& c : cases) {
        EditedMonitor edited;
        edited.PutVariable(c.variable, c.stored);
        auto db = Open(edited.Write());
        auto rs = Query(*db, "select * from Monitor_Authenticate");
        ASSERT_FALSE(rs->EOF_()) << c.name;
        EXPECT_EQ(Value(*rs, c.column), Variant(c.expected)) << c.name;
    }
}

TEST(JetFile, AMemoPastTheBasicMultilingualPlaneReadsWhole) {
    EditedMonitor edited;
    edited.SetType(EditedMonitor::kComment, 0x0c);  // Memo
    // An inline long value: its length with the inline flag, 8 bytes where
    // a page would be named, then the text.
    std::u16string text = u"Rent \U0001F3E0 paid";
    size_t size = edited.VariableSize(EditedMonitor::kCommentData) - 12;
    text.resize(size / 2, u' ');
    edited.PutVariable(EditedMonitor::kCommentData,
                       LittleEndian(0x80000000u | size, 4) + std::string(8, '\0') + Utf16(text));
    auto db = Open(edited.Write());
    std::string expected = "Rent \xF0\x9F\x8F\xA0 paid" + std::string(size / 2 - 12, ' ');
    EXPECT_EQ(Single(*db, "select Comment as v from Monitor_Authenticate"), Variant(expected));
}

TEST(JetFile, ReplicationIdsReadInTheirRegistryForm) {
    EditedMonitor edited;
    edited.SetType(EditedMonitor::kLineNumber, 0x0f);  // Replication ID, in the 17 bytes LineNumber had
    std::string guid;
    for (int i = 0; i < 16; ++i) guid += static_cast<char>(i * 0x11);
    edited.PutVariable(EditedMonitor::kLineNumberData, guid + '\0');
    auto db = Open(edited.Write());
    EXPECT_EQ(Single(*db, "select LineNumber as v from Monitor_Authenticate"),
              Variant(std::string("{33221100-5544-7766-8899-AABBCCDDEEFF}")));
}

TEST(JetFile, CurrencyKeepsTheAmountAsTheNearestDoubleToItsExactDecimal) {
    struct Case {
        std::int64_t tenThousandths;
        double amount;  // the compiler rounds each literal to its nearest double
    } cases[] = {
        {123456789, 12345.6789},
        {-12345, -1.2345},
        {0, 0.0},
        // Past 2^53 ten-thousandths: dividing a double by 10000 would round
        // twice and give 59106491570053.016.
        {591064915700530116, 59106491570053.0116},
        {std::numeric_limits<std::int64_t>::max(), 922337203685477.5807},
        {std::numeric_limits<std::int64_t>::min(), -922337203685477.5808},
    };
    for (const auto& c : cases) {
        EditedMonitor edited;
        edited.SetType(EditedMonitor::kLastVisit, 0x05);  // Currency, in LastVisit's 8 bytes
        edited.PutLastVisit(LittleEndian(static_cast<std::uint64_t>(c.tenThousandths), 8));
        auto db = Open(edited.Write());
        Variant amount = Single(*db, "select LastVisit as v from Monitor_Authenticate");
        ASSERT_EQ(amount.type(), VariantType::Double) << c.tenThousandths;
        EXPECT_EQ(amount.asDouble(), c.amount) << c.tenThousandths;
        // Arithmetic and comparisons work on it in SQL.
        EXPECT_EQ(Single(*db, "select LastVisit * -1 = " + fmt::format("{:.17g}", -c.amount) +
                                  " as v from Monitor_Authenticate"),
                  Variant(std::int32_t{1}))
            << c.tenThousandths;
    }
}

TEST(JetFile, OleObjectsReadWholeInlineAndFromTheirPage) {
    EditedMonitor probe;
    size_t size = probe.VariableSize(EditedMonitor::kCommentData) - 12;
    std::string picture;
    for (size_t i = 0; i < size; ++i) picture += static_cast<char>(i * 7);
    // Row 1 of long value page 26 holds a long value of the catalog's.
    std::string onPage = probe.RowBytes(26, 1);
    struct Case {
        const char* name;
        std::string header;
        std::string expected;
    } cases[] = {
        {"inline", LittleEndian(0x80000000u | size, 4) + std::string(8, '\0'), picture},
        {"on a page of its own",
         LittleEndian(0x40000000u | onPage.size(), 4) + LittleEndian(26 << 8 | 1, 4) + std::string(4, '\0'),
         onPage},
    };
    for (const auto& c : cases) {
        EditedMonitor edited;
        edited.SetType(EditedMonitor::kComment, 0x0b);  // OLE Object
        edited.PutVariable(EditedMonitor::kCommentData, c.header + picture);
        auto db = Open(edited.Write());
        EXPECT_EQ(Single(*db, "select typeof(Comment) as v from Monitor_Authenticate"),
                  Variant(std::string("blob")))
            << c.name;
        EXPECT_EQ(Single(*db, "select Comment as v from Monitor_Authenticate"), Variant(c.expected))
            << c.name;
    }
    // A long value said to lie past the file's end is refused with the column.
    EditedMonitor damaged;
    damaged.SetType(EditedMonitor::kComment, 0x0b);
    damaged.PutVariable(
        EditedMonitor::kCommentData,
        LittleEndian(0x40000000u | 100, 4) + LittleEndian(5000u << 8, 4) + std::string(4, '\0') + picture);
    auto db = Open(damaged.Write());
    try {
        Query(*db, "select * from Monitor_Authenticate");
        FAIL() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3343);
        EXPECT_THAT(e.description(), HasSubstr("the long value in the column 'Comment' is damaged"));
    }
}

TEST(JetFile, ANumberThatIsNoNumberRefusesItsTable) {
    EditedMonitor edited;
    edited.PutLastVisit(std::string(8, '\xff'));  // a NaN where the date's double is
    auto db = Open(edited.Write());
    try {
        Query(*db, "select * from Monitor_Authenticate");
        FAIL() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3343);
        EXPECT_THAT(e.description(), HasSubstr("the column 'LastVisit' holds no number"));
    }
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
