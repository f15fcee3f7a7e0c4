// tallyleaf sample-db, run as a user runs it: the file it writes, what the
// database holds, its determinism, and its refusal to overwrite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engines/database.h"
#include "jetdb/fixture.h"

namespace tallyleaf::host {
namespace {

using platform::Variant;
using ::testing::HasSubstr;

// Runs the sample-db command in a child process, then opens the file it wrote through the database
// engine and checks the contents. RunTallyleaf gives the exit code and the printed text; Dump
// turns a database into comparable text, and the last test counts rows with queries instead. Each
// test writes into a temporary folder of its own, so no file of one test can meet the overwrite
// refusal in another.
struct CommandResult {
    int exitCode;
    std::string output;  // standard output and error
};

CommandResult RunTallyleaf(const std::string& arguments) {
    // TALLYLEAF_BIN, when set, names the folder that holds the command and takes the place of the
    // build folder.
    const char* bin = std::getenv("TALLYLEAF_BIN");
    std::string command = std::string(bin ? bin : TALLYLEAF_BINARY_DIR) + "/tallyleaf " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
    // The stream is released before the close so that the deleter does not close it again; only
    // this call's return value gives the exit status.
    int status = pclose(pipe.release());
    return {WEXITSTATUS(status), output};
}

// Every row of every table as text, to compare two databases.
std::string Dump(const std::string& path) {
    // The columns go into the SQL as they stand, so names with a space carry their own brackets.
    struct Table {
        const char* name;
        std::vector<const char*> columns;
    } tables[] = {
        {"options", {"Rent_Group"}},
        {"property", {"code", "address1", "address2", "address3"}},
        {"tenancy",
         {"reference", "[property code]", "name", "email", "bond", "[when started]", "[when ended]"}},
        {"rent_periods", {"recordnumber", "tenant_code", "period_from", "period_to", "rent_due"}},
        {"revenues", {"recordnumber", "tenant_code", "[revenue group]", "amount", "date", "description"}},
        {"split_charges", {"recordnumber", "tenantcode", "description", "value"}},
        {"rent_periods_charges", {"recordnumber", "split_charges_no", "rent_period_no", "date", "value"}},
        {"glcodes", {"gl_code", "description", "type", "pay_extra_charges"}},
    };
    auto db = engines::CreateDBEngine()->OpenDatabase(path, false, true);
    std::string text;
    for (const auto& table : tables) {
        std::string row;
        // Joins the columns into one SQL expression: code and address1 become quote(code) || '|'
        // || quote(address1). Quoting marks where each text begins and ends, so a bar inside a
        // value cannot pass for the separator.
        for (const char* column : table.columns)
            row += (row.empty() ? "" : " || '|' || ") + std::string("quote(") + column + ")";
        // Sorting by the joined text makes the dump independent of the order in which the rows
        // were stored.
        auto rs = db->OpenRecordset("select " + row + " as line from " + table.name + " order by 1",
                                    engines::dbOpenForwardOnly, std::nullopt, engines::dbReadOnly);
        // The end is tested before the first read, so an empty table adds nothing to the text.
        for (; !rs->EOF_(); rs->MoveNext())
            text += std::string(table.name) + ": " + rs->GetFields().Item("line")->Value().asText() + "\n";
    }
    return text;
}

class SampleDbTest : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, and with it a new folder.
    jetdb::testing::TempFolder folder_;
};

TEST_F(SampleDbTest, WritesTheDatabaseAndPrintsWhatItHolds) {
    std::string path = folder_.file("property.mdb");
    auto result = RunTallyleaf("sample-db " + path + " --tenants 20 --years 2");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Wrote " + path + ": 20 tenants, 20 properties, "));
    EXPECT_THAT(result.output, HasSubstr(" 6 GL codes."));
    // Nothing but the database is left in the folder.
    int files = 0;
    // Catches any helper or temporary file the command forgot to remove.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.file(""))) {
        EXPECT_EQ(entry.path().filename(), "property.mdb");
        ++files;
    }
    // The loop passes without a single comparison when the folder is empty, so the count is needed
    // as well.
    EXPECT_EQ(files, 1);
}

// The database is a new file of the user's: its permissions are 0666 less
// the umask, as for any other program's file.
TEST_F(SampleDbTest, TheFileTakesTheUsersUmask) {
    // The umask belongs to the whole process and is inherited by the command, so it is set here
    // and the old one put back at the end.
    const mode_t saved = ::umask(022);
    // The second number is 0666 with the mask's bits cleared: 027 leaves 0640, 077 leaves 0600 and
    // 002 leaves 0664. The loop variable hides the system call's name, hence the :: in the calls.
    for (const auto& [umask, expected] : {std::pair<mode_t, mode_t>{027, 0640}, {077, 0600}, {002, 0664}}) {
        ::umask(umask);
        // to_string writes the mask in decimal, so 027 gives umask-23.mdb. The names need only
        // differ, as an existing file would be refused.
        const std::string path = folder_.file("umask-" + std::to_string(umask) + ".mdb");
        auto result = RunTallyleaf("sample-db " + path + " --tenants 2");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  static_cast<std::filesystem::perms>(expected))
            << "umask " << std::oct << umask;
    }
    ::umask(saved);
}

TEST_F(SampleDbTest, SameSeedSameDatabase) {
    std::string a = folder_.file("a.mdb"), b = folder_.file("b.mdb"), c = folder_.file("c.mdb");
    ASSERT_EQ(RunTallyleaf("sample-db " + a + " --tenants 15 --seed 42").exitCode, 0);
    ASSERT_EQ(RunTallyleaf("sample-db " + b + " --tenants 15 --seed 42").exitCode, 0);
    // The third run changes nothing but the seed; without it, a command that ignored --seed would
    // pass.
    ASSERT_EQ(RunTallyleaf("sample-db " + c + " --tenants 15 --seed 43").exitCode, 0);
    // Compares rows and not the files' bytes, so the test asks for equal contents, not for an
    // equal file layout.
    EXPECT_EQ(Dump(a), Dump(b));
    EXPECT_NE(Dump(a), Dump(c));
}

TEST_F(SampleDbTest, ReplacesAFileOnlyWithForce) {
    std::string path = folder_.file("property.mdb");
    // Makes a database that sample-db did not write, with a table of its own that an unwanted
    // overwrite would lose.
    jetdb::testing::RunSql(path, "create table keep (a integer);");
    auto size = std::filesystem::file_size(path);
    auto refused = RunTallyleaf("sample-db " + path + " --tenants 2");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.output, HasSubstr("already exists"));
    EXPECT_THAT(refused.output, HasSubstr("--force"));
    // An unchanged size stands for an untouched file here; the contents are not compared.
    EXPECT_EQ(std::filesystem::file_size(path), size);

    auto forced = RunTallyleaf("sample-db " + path + " --tenants 2 --force");
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    // The first file had no tenancy table, so reading this row shows that it was replaced. The
    // apostrophe in O'BRIEN01 appears doubled because Dump quotes each value.
    EXPECT_THAT(Dump(path), HasSubstr("tenancy: 'O''BRIEN01'|"));
}

TEST_F(SampleDbTest, UnwritableFolderIsReported) {
    // Folders cannot be created under /proc, even by root, so this fails whoever runs the test.
    auto result = RunTallyleaf("sample-db /proc/no-such-folder/property.mdb --tenants 2");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Cannot write in the folder '/proc/no-such-folder'"));
}

// The cases the rent summary treats are all in a small database.
TEST_F(SampleDbTest, HoldsEveryCaseTheReportTreats) {
    std::string path = folder_.file("property.mdb");
    ASSERT_EQ(RunTallyleaf("sample-db " + path + " --tenants 30").exitCode, 0);
    auto db = engines::CreateDBEngine()->OpenDatabase(path, false, false);
    // Takes everything after the select list, so a case can bring its own joins and aliases.
    auto count = [&](const std::string& where) {
        auto rs = db->OpenRecordset("select count(*) as n " + where, engines::dbOpenForwardOnly, std::nullopt,
                                    engines::dbReadOnly);
        return rs->GetFields().Item("n")->Value().asLong();
    };
    // Periods include both end days: a week from the 1st to the 7th differs by 6, and months of 28
    // to 31 days by 27 to 30. Dates carry the time as a fraction, so a receipt at 18:00 on a last
    // day numbered 30 is 30.75, later than period_to yet before period_to + 1. For a rent of 100,
    // a receipt for two periods must exceed 190.
    struct Case {
        const char* what;
        std::string query;
    } cases[] = {
        {"the tenant with an apostrophe",
         "from tenancy where reference = 'O''BRIEN01' and name = 'Sean O''Brien'"},
        {"a running tenancy", "from tenancy where [when ended] = 0"},
        {"an ended tenancy", "from tenancy where [when ended] > #1/1/1900#"},
        {"a monthly period", "from rent_periods where period_to - period_from between 27 and 30"},
        {"a weekly period", "from rent_periods where period_to - period_from = 6"},
        {"a Null address line", "from property where address2 is null"},
        {"a Null e-mail address", "from tenancy where email is null"},
        {"a refund", "from revenues where amount < 0 and [revenue group] = 'RENT'"},
        {"a receipt before the first period",
         "from revenues r where [revenue group] = 'RENT' and date < (select min(period_from) "
         "from rent_periods p where p.tenant_code = r.tenant_code)"},
        {"a receipt in part",
         "from revenues r inner join rent_periods p on p.tenant_code = r.tenant_code and "
         "r.date >= p.period_from and r.date < p.period_to + 1 where r.[revenue group] = 'RENT' "
         "and r.amount < p.rent_due and r.amount > 0"},
        {"a receipt for two periods",
         "from revenues r inner join rent_periods p on p.tenant_code = r.tenant_code and "
         "r.date >= p.period_from and r.date < p.period_to + 1 where r.[revenue group] = 'RENT' "
         "and r.amount > p.rent_due * 1.9"},
        {"a receipt on a period's last day with a time of day",
         "from revenues r inner join rent_periods p on p.tenant_code = r.tenant_code and "
         "r.date > p.period_to and r.date < p.period_to + 1"},
        {"extra-charge GL codes", "from glcodes where type = 1 and pay_extra_charges = -1"},
        {"extra charge lines of O'Brien",
         "from rent_periods_charges inner join split_charges on "
         "rent_periods_charges.split_charges_no = split_charges.recordnumber where tenantcode = "
         "'O''BRIEN01'"},
        {"payments towards extra charges", "from revenues where [revenue group] in ('GAS','WATER','CLEAN')"},
        {"the rent group", "from options where Rent_Group = 'RENT'"},
    };
    for (const auto& c : cases) EXPECT_GT(count(c.query), 0) << c.what;
    // The loop above is content with one such code; this holds the number at exactly three.
    EXPECT_EQ(count("from glcodes where type = 1 and pay_extra_charges = -1"), 3);
}

}  // namespace
}  // namespace tallyleaf::host
