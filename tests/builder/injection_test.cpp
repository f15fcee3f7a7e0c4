// Hostile values in the data a report is built from: tenant codes, GL codes
// and rent groups made of quotes, comment markers, statement separators,
// "' or '1'='1", the words true and false, and non-ASCII text. A database
// that records every statement it receives shows that each value reaches it
// only inside a quoted literal, and the rows that come back are exactly
// those of the tenant asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/build_report.h"
#include "builder/extra_charges_groups.h"
#include "component/parameters.h"
#include "general/general_state.h"
#include "general/sql_text.h"
#include "support/application_folder.h"
#include "support/fixture_database.h"
#include "support/recording_message_boxes.h"
#include "support/recording_report.h"
#include "support/recording_report_context.h"
#include "support/temp_folder.h"

namespace tallyleaf::builder {
namespace {

using platform::FromCivil;
using platform::Variant;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::RecordingMessageBoxes;
using tallyleaf::testing::RecordingReport;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;

// Passes every statement on to the real engine and keeps a copy of it.
class RecordingDatabase : public engines::Database {
public:
    explicit RecordingDatabase(std::shared_ptr<engines::Database> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<engines::Recordset> OpenRecordset(const std::string& sql, std::int16_t type,
                                                      std::optional<std::int32_t> options,
                                                      std::int16_t lockEdit) override {
        statements.push_back(sql);
        return inner_->OpenRecordset(sql, type, options, lockEdit);
    }
    std::vector<std::string> statements;

private:
    std::shared_ptr<engines::Database> inner_;
};

struct HostileCase {
    const char* name;
    std::string tenant, glCode, rentGroup;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// A literal as the fixture's SQL writes it.
std::string Literal(const std::string& text) { return general::SqlText(Variant(text)); }

std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

class InjectionTest : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        const HostileCase& c = GetParam();
        // The hostile tenant and a decoy whose rows must never show.
        db.Exec(
            "insert into options (Rent_Group) values (" + Literal(c.rentGroup) +
            ");"
            "insert into property (code, address1) values ('P1', '1 High St');"
            "insert into tenancy (reference, [property code], name, bond, [when started], [when ended]) "
            "values "
            "(" +
            Literal(c.tenant) + ", 'P1', 'Hostile Tenant', 0, " + D(2026, 1, 1) +
            ", 0),"
            "('DECOY', 'P1', 'Decoy Tenant', 0, " +
            D(2026, 1, 1) +
            ", 0);"
            "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
            "(1, " +
            Literal(c.tenant) + ", " + D(2026, 1, 1) + ", " + D(2026, 1, 31) +
            ", 100),"
            "(2, 'DECOY', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) +
            ", 999);"
            "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
            "values "
            "(11, " +
            Literal(c.tenant) + ", " + Literal(c.rentGroup) + ", 40, " + D(2026, 1, 5) +
            ", 'rent'),"
            "(12, " +
            Literal(c.tenant) + ", " + Literal(c.glCode) + ", 15, " + D(2026, 1, 6) +
            ", 'extra'),"
            "(21, 'DECOY', " +
            Literal(c.rentGroup) + ", 555, " + D(2026, 1, 5) +
            ", 'rent'),"
            "(22, 'DECOY', " +
            Literal(c.glCode) + ", 777, " + D(2026, 1, 6) +
            ", 'extra');"
            "insert into glcodes (gl_code, description, type, pay_extra_charges) values "
            "(" +
            Literal(c.glCode) + ", 'Hostile code', 1, -1), (" + Literal(c.rentGroup) + ", 'Rent', 1, -1);");
        database = std::make_shared<RecordingDatabase>(
            engines::CreateDBEngine()->OpenDatabase(db.path(), false, false));
        general::General().objDatabase = database;
        context.params.SetParam("DateFrom", Variant(FromCivil(2026, 1, 1)));
        context.params.SetParam("dateto", Variant(FromCivil(2026, 12, 31)));
        context.params.SetParam("sTenantCode", Variant(c.tenant));
    }
    void TearDown() override { general::General().objDatabase.reset(); }

    tallyleaf::testing::ScopedApplicationFolder applicationFolder;
    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
    std::shared_ptr<RecordingDatabase> database;
    tallyleaf::testing::RecordingReportContext context;
    RecordingMessageBoxes boxes;
};

TEST_P(InjectionTest, ValuesReachTheDatabaseOnlyAsLiteralsAndSelectTheirOwnRows) {
    const HostileCase& c = GetParam();
    BuildReport(context, tallyleaf::testing::kDefinitionPath);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().title << ": " << boxes.boxes.front().text;

    // Each value stands in the statements as its quoted literal, and with
    // those literals taken out nothing of it is left.
    ASSERT_FALSE(database->statements.empty());
    bool tenantAsked = false, glCodeAsked = false;
    for (std::string sql : database->statements) {
        tenantAsked = tenantAsked || sql.find(Literal(c.tenant)) != std::string::npos;
        glCodeAsked = glCodeAsked || sql.find(Literal(c.glCode)) != std::string::npos;
        // Longest first: one value's literal may hold another's.
        std::vector<std::string> literals{Literal(c.tenant), Literal(c.glCode), Literal(c.rentGroup)};
        std::sort(literals.begin(), literals.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
        for (const std::string& literal : literals) {
            for (auto at = sql.find(literal); at != std::string::npos; at = sql.find(literal, at + 3))
                sql.replace(at, literal.size(), "'?'");
        }
        for (const char* marker : {"--", ";", "1'='1", "true'", "false'", "\xC3\x9C"})
            EXPECT_THAT(sql, ::testing::Not(HasSubstr(marker))) << "outside a literal in: " << sql;
    }
    EXPECT_TRUE(tenantAsked);
    EXPECT_TRUE(glCodeAsked);

    // The hostile tenant's rows, and none of the decoy's.
    auto header = context.report->PrintedSections("Header");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].fields.at("Name"), "Hostile Tenant");
    std::string printed;
    for (const auto& section : context.report->printed)
        for (const auto& [field, text] : section.fields)
            printed += section.section + "." + field + "=" + text + "\n";
    for (const char* decoy : {"999.00", "555.00", "777.00", "Decoy"})
        EXPECT_THAT(printed, ::testing::Not(HasSubstr(decoy)));
    auto footers = context.report->PrintedSections("footer");
    ASSERT_EQ(footers.size(), 2u) << printed;
    EXPECT_EQ(footers[0].fields.at("totalpaid"), "40.00") << printed;
    // The extra payment under the hostile GL code counts: 100 - 40 - 15.
    EXPECT_EQ(footers[1].fields.at("total"), "45.00") << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Values, InjectionTest,
    ::testing::Values(HostileCase{"Quotes", "O'BRIEN'01'", "GL'1", "RE''NT"},
                      HostileCase{"CommentMarkers", "T1'--", "GL--1", "--RENT"},
                      HostileCase{"StatementSeparators", "T1'; drop table tenancy; --", "GL;1", "RENT;"},
                      HostileCase{"AlwaysTrue", "' or '1'='1", "' or '1'='1' --", "x' or 'a'='a"},
                      HostileCase{"TrueAndFalse", "true", "false", "true' or pay_extra_charges = true or 'x"},
                      HostileCase{"UnbalancedQuote", "'", "''", "'''"},
                      HostileCase{"NonAscii", "\xC3\x9Cnal-\xE3\x83\x86\xE3\x83\x8A\xE3\x83\xB3\xE3\x83\x88",
                                  "G\xC3\x9C-1", "Miete \xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tallyleaf::builder
