// BuildReport against a recording engine and a small fixture database: what
// is printed, in which order the engine is called, and how the totals count.
#include "builder/build_report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "builder/extra_charges_groups.h"
#include "component/parameters.h"
#include "general/general_state.h"
#include "platform/error.h"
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
using tallyleaf::testing::ShownBox;
using tallyleaf::testing::TempFolder;
using Fields = std::map<std::string, std::string>;

// Runs BuildReport for one tenant at a time and compares what the recording report engine saw with
// expected sections, call order and running balances. SetUp fills a database file and places it in
// the shared General() state; a test then sets the dates with Range, adjusts data or engine
// settings if it needs to, and calls Run, which passes the tenant code and builds the report. The
// recorder and message boxes are examined after that. TearDown empties the shared state again, so
// the next test starts with its own database.
std::string D(int y, int m, int d, int h = 0, int mi = 0) { return FixtureDatabase::Day(y, m, d, h, mi); }

// The four tenants cover different ground: T1 has several receipts and extra charges, T2 two
// periods sharing a day, T3 a NULL name and end date and no rent periods, and O'BRIEN01 an
// apostrophe in the code. Changing a row here shifts the balances expected in several tests.
class BuildReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // T1's February rent is stored as -100 on purpose: the full run expects it printed as
        // 100.00 and added to the rent total. The end dates differ on purpose too: 0 for T1, a
        // real date for T2 and NULL for T3.
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', NULL, "
            "'Townsville');"
            "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
            "ended]) values "
            "('T1', 'P1', 'Ann Lee', 'ann@example.com', 500, " +
            D(2026, 1, 1) +
            ", 0),"
            "('T2', 'P1', 'Bo Park', NULL, 0, " +
            D(2026, 1, 1) + ", " + D(2026, 12, 31) +
            "),"
            "('T3', 'P1', NULL, NULL, 0, " +
            D(2026, 1, 1) +
            ", NULL),"
            "('O''BRIEN01', 'P1', 'Sean O''Brien', 'sean@example.com', 0, " +
            D(2026, 1, 1) +
            ", 0);"
            "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
            "(1, 'T1', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) +
            ", 100),"
            "(2, 'T1', " +
            D(2026, 2, 1) + ", " + D(2026, 2, 28) +
            ", -100),"
            "(3, 'T1', " +
            D(2026, 3, 1) + ", " + D(2026, 3, 31) +
            ", 100),"
            "(4, 'T2', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) +
            ", 10),"
            "(5, 'T2', " +
            D(2026, 1, 31) + ", " + D(2026, 2, 28) +
            ", 10),"
            "(6, 'O''BRIEN01', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) +
            ", 70);"
            "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
            "values "
            "(101, 'T1', 'RENT', 50, " +
            D(2025, 12, 20) +
            ", 'early'),"
            "(102, 'T1', 'RENT', 30, " +
            D(2026, 2, 3) +
            ", 'feb a'),"
            "(103, 'T1', 'RENT', 40, " +
            D(2026, 2, 10) +
            ", 'feb b'),"
            "(104, 'T1', 'RENT', 20, " +
            D(2026, 2, 28, 15, 0) +
            ", 'last day, afternoon'),"
            "(105, 'T1', 'RENT', 999, " +
            D(2026, 4, 15) +
            ", 'after the last period'),"
            "(106, 'T1', 'WATER', 25, " +
            D(2026, 2, 5) +
            ", 'water payment'),"
            "(107, 'T1', 'SEWER', 5, " +
            D(2026, 2, 6) +
            ", 'not an extra-charge code'),"
            "(201, 'T2', 'RENT', 10, " +
            D(2026, 1, 31) +
            ", 'shared day'),"
            "(301, 'O''BRIEN01', 'RENT', 70, " +
            D(2026, 1, 2) +
            ", 'paid');"
            "insert into glcodes (gl_code, description, type, pay_extra_charges) values "
            "('WATER', 'Water', 1, -1), ('RENT', 'Rent', 1, -1), ('SEWER', 'Sewer', 2, -1);"
            "insert into split_charges (recordnumber, tenantcode, description, value) values (1, 'T1', "
            "'Water meter', 70);"
            "insert into rent_periods_charges (recordnumber, split_charges_no, rent_period_no, [date], "
            "value) values "
            "(1, 1, 1, " +
            D(2025, 11, 1) + ", 10), (2, 1, 2, " + D(2026, 2, 15) + ", 60);");
        // Opened after the rows are in, on the same file that db filled.
        general::General().objDatabase = engines::CreateDBEngine()->OpenDatabase(db.path(), false, false);
    }
    // General() outlives the test object, so its reference is dropped here, before db and folder
    // are destroyed.
    void TearDown() override { general::General().objDatabase.reset(); }

    void Range(int fy, int fm, int fd, int ty, int tm, int td) {
        context.params.SetParam("DateFrom", Variant(FromCivil(fy, fm, fd)));
        context.params.SetParam("dateto", Variant(FromCivil(ty, tm, td)));
    }
    // An empty tenant leaves sTenantCode unset instead of setting it to an empty text; the test
    // without a tenant relies on this.
    void Run(const std::string& tenant) {
        if (!tenant.empty()) context.params.SetParam("sTenantCode", Variant(tenant));
        BuildReport(context, tallyleaf::testing::kDefinitionPath);
    }
    RecordingReport& report() { return *context.report; }

    TempFolder folder;
    // Must stay below folder: members are built in declaration order, and this initializer asks
    // folder for the path. Destruction runs the other way, so db goes before its folder.
    FixtureDatabase db{folder.file("property.mdb")};
    tallyleaf::testing::RecordingReportContext context;
    tallyleaf::testing::ScopedApplicationFolder applicationFolder;
    RecordingMessageBoxes boxes;
};

TEST_F(BuildReportTest, NoTenantIsRefusedAfterTheOptionsQuery) {
    Range(2026, 1, 1, 2026, 12, 31);
    Run("");
    EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{{"Tallyleaf", "A tenant selection is required."}}));
    // The whole call list is compared, so this also proves that no section is taken or printed
    // before the run is cancelled and ended.
    EXPECT_EQ(report().calls, (std::vector<std::string>{"LoadDefinition(/definitions/RentSummary.rdn)",
                                                        "SetCancelled(true)", "EndReport"}));
}

TEST_F(BuildReportTest, UnknownTenantIsRefused) {
    Range(2026, 1, 1, 2026, 12, 31);
    Run("NOBODY");
    EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{{"Tallyleaf", "Cant find tenant record."}}));
    // The refusal comes before the first section, yet the report is still ended once and marked
    // cancelled.
    EXPECT_TRUE(report().printed.empty());
    EXPECT_EQ(report().Count("EndReport"), 1u);
    EXPECT_TRUE(report().cancelled);
}

// The range starts in February, so January tests what happens to amounts before it. The balance
// runs 100 - 50 = 50 for January and the December receipt, then 50 + 100 - 30 = 120 on the first
// printed line.
TEST_F(BuildReportTest, FullRunPrintsPeriodsReceiptsTotalsAndExtraCharges) {
    Range(2026, 2, 1, 2026, 12, 31);
    Run("T1");
    EXPECT_TRUE(boxes.boxes.empty());

    auto header = report().PrintedSections("Header");
    ASSERT_EQ(header.size(), 1u);
    // The whole field map is compared, so the NULL address2 must leave no Address2 entry, and the
    // end date of 0 must leave the start date alone in period.
    EXPECT_EQ(header[0].fields, (Fields{{"reportlogo", "/logos/logo.png"},
                                        {"Name", "Ann Lee"},
                                        {"Address1", "1 High St"},
                                        {"Address3", "Townsville"},
                                        {"period", "01/01/2026"}}));

    // January and the receipt before it are outside the range: not printed,
    // but counted in the balance of the first printed line.
    auto detail = report().PrintedSections("detail");
    // Three lines for February, one per receipt, one for March and two for the extra charges.
    ASSERT_EQ(detail.size(), 6u);
    // The first receipt shares the line with its period. On rent lines DueDate carries the
    // receipt's record number, here 102; on the extra charge lines below it carries a date.
    EXPECT_EQ(detail[0].fields, (Fields{{"From", "02/01/2026"},
                                        {"To", "02/28/2026"},
                                        {"rent", "100.00"},
                                        {"DueDate", "102"},
                                        {"paid", "30.00"},
                                        {"paydate", "02/03/2026"},
                                        {"due", "120.00"}}));
    // Further receipts of a period get a line without From, To and rent, so the rent is not shown
    // twice; 120 - 40 = 80.
    EXPECT_EQ(detail[1].fields,
              (Fields{{"DueDate", "103"}, {"paid", "40.00"}, {"paydate", "02/10/2026"}, {"due", "80.00"}}));
    // Received on the period's last day in the afternoon: still in it.
    EXPECT_EQ(detail[2].fields,
              (Fields{{"DueDate", "104"}, {"paid", "20.00"}, {"paydate", "02/28/2026"}, {"due", "60.00"}}));
    // March has no receipt, so the payment fields are absent and the balance is 60 + 100 = 160.
    // The 999 received on 15 April lies after the last period and must not lower it.
    EXPECT_EQ(detail[3].fields,
              (Fields{{"From", "03/01/2026"}, {"To", "03/31/2026"}, {"rent", "100.00"}, {"due", "160.00"}}));

    auto footers = report().PrintedSections("footer");
    // One footer closes the rent periods and a second one follows the extra charges.
    ASSERT_EQ(footers.size(), 2u);
    // Totals include what lies before the range: rent 3 x 100 = 300, paid 50 + 30 + 40 + 20 = 140,
    // leaving 160.
    EXPECT_EQ(footers[0].fields,
              (Fields{{"totalrent", "300.00"}, {"totalpaid", "140.00"}, {"total", "160.00"}}));

    auto group = report().PrintedSections("GroupHeader");
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].fields, (Fields{{"GroupProperty", "Extra Charges"}}));
    // Extra lines by date: the charge of November is out of range but counts;
    // the water payment is listed, the rent group and other codes are not.
    EXPECT_EQ(
        detail[4].fields,
        (Fields{{"DueDate", "02/05/2026"}, {"From", "Payment"}, {"rent", "-25.00"}, {"due", "145.00"}}));
    // The balance carries on from the rent part: 160 + 10 for the unprinted November charge, - 25
    // for the water payment, + 60 for this charge = 205.
    EXPECT_EQ(
        detail[5].fields,
        (Fields{{"DueDate", "02/15/2026"}, {"From", "Water meter"}, {"rent", "60.00"}, {"due", "205.00"}}));
    // Extra payments reduce the rent total and do not raise the paid total: 300 + 10 - 25 + 60 =
    // 345, and 345 - 140 = 205.
    EXPECT_EQ(footers[1].fields,
              (Fields{{"totalrent", "345.00"}, {"totalpaid", "140.00"}, {"total", "205.00"}}));
}

TEST_F(BuildReportTest, SectionsAreTakenClearedFilledNamedAndPrinted) {
    Range(2026, 2, 1, 2026, 12, 31);
    Run("T1");
    const auto& calls = report().calls;
    // The search stops at the first footer, the one after the rent periods, which is why the texts
    // below are 300, 140 and 160 and not the later totals.
    auto footer = std::find(calls.begin(), calls.end(), "GetSection(footer)");
    ASSERT_NE(footer, calls.end());
    // Clearing has to come before the first SetText, and naming after the last one, or the section
    // would be printed with texts missing.
    EXPECT_EQ(
        std::vector<std::string>(footer, footer + 7),
        (std::vector<std::string>{"GetSection(footer)", "Clear(footer)", "SetText(footer.totalrent=300.00)",
                                  "SetText(footer.totalpaid=140.00)", "SetText(footer.total=160.00)",
                                  "Name(footer)", "PrintSection(footer)"}));
    // The page header is printed by name, then the run asks whether to go on;
    // it ends with one EndReport and a read of Finished.
    auto pageHeader = std::find(calls.begin(), calls.end(), "PrintSection(PageHeader)");
    ASSERT_NE(pageHeader, calls.end());
    EXPECT_EQ(*(pageHeader + 1), "Cancelled");
    EXPECT_EQ(report().Count("EndReport"), 1u);
    EXPECT_EQ(calls.back(), "Finished");
}

// 31 January ends period 4 and starts period 5. The receipt of 10 that day brings the first
// balance to 10 - 10 = 0, and the second period then stands at 10. Counted in both, it would give
// a paid total of 20 and a last balance of 0.
TEST_F(BuildReportTest, ReceiptOnADayTwoPeriodsShareCountsOnceInTheEarlier) {
    Range(2026, 1, 1, 2026, 12, 31);
    Run("T2");
    auto detail = report().PrintedSections("detail");
    ASSERT_EQ(detail.size(), 2u);
    EXPECT_EQ(detail[0].fields.at("DueDate"), "201");
    EXPECT_EQ(detail[0].fields.at("due"), "0.00");
    EXPECT_EQ(detail[1].fields,
              (Fields{{"From", "01/31/2026"}, {"To", "02/28/2026"}, {"rent", "10.00"}, {"due", "10.00"}}));
    EXPECT_EQ(report().PrintedSections("footer")[0].fields.at("totalpaid"), "10.00");
    // With a real end date the header shows both ends, unlike T1's 0 and T3's NULL.
    EXPECT_EQ(report().PrintedSections("Header")[0].fields.at("period"), "01/01/2026 to 12/31/2026");
    // T2 has no extra charges or extra payments, so even the group's heading is left out.
    EXPECT_TRUE(report().PrintedSections("GroupHeader").empty());
}

// 31 December 9999 is the last day a date can hold; the day after it, the
// exclusive bound of a period's payments, cannot be written. A period ending
// then takes every payment from its start on, and a period inside one that
// ended then finds none left.
TEST_F(BuildReportTest, PeriodsEndingOnTheLastDayThereIsPrint) {
    // Receipt 901 is dated after 902, so the expected order below shows that receipts follow their
    // date and not their record number. Period 13 lies inside period 12 and ends on the same day.
    db.Exec(
        "insert into tenancy (reference, [property code], name, [when started], [when ended]) values ('T9', "
        "'P1', 'Kim Last', " +
        D(9999, 11, 1) + ", " + D(9999, 12, 31) +
        ");"
        "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
        "(11, 'T9', " +
        D(9999, 11, 1) + ", " + D(9999, 11, 30) + ", 50), (12, 'T9', " + D(9999, 12, 1) + ", " +
        D(9999, 12, 31) + ", 50), (13, 'T9', " + D(9999, 12, 20) + ", " + D(9999, 12, 31) +
        ", 5);"
        "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
        "values (901, 'T9', 'RENT', 20, " +
        D(9999, 12, 31, 23, 30) + ", 'last evening'), (902, 'T9', 'RENT', 30, " + D(9999, 12, 5) +
        ", 'december');");
    Range(9999, 1, 1, 9999, 12, 31);
    Run("T9");
    ASSERT_EQ(report().Count("EndReport"), 1u);
    auto detail = report().PrintedSections("detail");
    ASSERT_EQ(detail.size(), 4u);
    EXPECT_EQ(detail[0].fields,
              (Fields{{"From", "11/01/9999"}, {"To", "11/30/9999"}, {"rent", "50.00"}, {"due", "50.00"}}));
    // 50 is carried over from November, so the line reads 50 + 50 - 30 = 70.
    EXPECT_EQ(detail[1].fields, (Fields{{"From", "12/01/9999"},
                                        {"To", "12/31/9999"},
                                        {"rent", "50.00"},
                                        {"DueDate", "902"},
                                        {"paid", "30.00"},
                                        {"paydate", "12/05/9999"},
                                        {"due", "70.00"}}));
    // Received at 23:30 on the last day and still taken: 70 - 20 = 50.
    EXPECT_EQ(detail[2].fields,
              (Fields{{"DueDate", "901"}, {"paid", "20.00"}, {"paydate", "12/31/9999"}, {"due", "50.00"}}));
    // Period 12 has already taken both receipts, so this line has no payment fields and adds its
    // rent only: 50 + 5 = 55.
    EXPECT_EQ(detail[3].fields,
              (Fields{{"From", "12/20/9999"}, {"To", "12/31/9999"}, {"rent", "5.00"}, {"due", "55.00"}}));
    auto footer = report().PrintedSections("footer");
    ASSERT_EQ(footer.size(), 1u);
    // Each receipt counts once although two periods cover it: 30 + 20 = 50 paid, and 105 - 50 = 55
    // remains.
    EXPECT_EQ(footer[0].fields.at("totalpaid"), "50.00");
    EXPECT_EQ(footer[0].fields.at("total"), "55.00");
    EXPECT_EQ(report().PrintedSections("Header")[0].fields.at("period"), "11/01/9999 to 12/31/9999");
}

TEST_F(BuildReportTest, NullEndAndNullNamePrintTheStartAloneAndEmptyFields) {
    Range(2026, 1, 1, 2026, 12, 31);
    Run("T3");
    auto header = report().PrintedSections("Header");
    ASSERT_EQ(header.size(), 1u);
    // Name is missing from the expected map, so a NULL name must leave no entry and must not stop
    // the run.
    EXPECT_EQ(header[0].fields, (Fields{{"reportlogo", "/logos/logo.png"},
                                        {"Address1", "1 High St"},
                                        {"Address3", "Townsville"},
                                        {"period", "01/01/2026"}}));
}

TEST_F(BuildReportTest, TenantCodeWithAnApostropheIsFound) {
    Range(2026, 1, 1, 2026, 12, 31);
    // Passed with a single apostrophe, as a user would give it; the doubled one in the fixture is
    // SQL quoting for the same code.
    Run("O'BRIEN01");
    EXPECT_TRUE(boxes.boxes.empty());
    auto detail = report().PrintedSections("detail");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0].fields.at("paid"), "70.00");
    EXPECT_EQ(detail[0].fields.at("due"), "0.00");
}

TEST_F(BuildReportTest, EmailRouteSetsAddressAndSubjectAndDoesNotWait) {
    Range(2026, 1, 1, 2026, 12, 31);
    // Has to be set before Run, which reads OutputMode near its end to choose the route.
    report().outputMode = 7;
    Run("T1");
    const auto& calls = report().calls;
    // The address and subject must be set before EndReport. EndReport is also the last call here,
    // where a run that is not emailed goes on to read Finished.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"OutputMode", "SetEmailAddress(ann@example.com)",
                                        "SetEmailSubject(Rent Summary)", "EndReport"}));
    EXPECT_EQ(report().Count("Finished"), 0u);
}

TEST_F(BuildReportTest, NullEmailIsSentAsEmptyText) {
    Range(2026, 1, 1, 2026, 12, 31);
    // Mode 6 takes the email route as mode 7 does. T2's email is NULL, so the recorded call has
    // nothing between its brackets.
    report().outputMode = 6;
    Run("T2");
    EXPECT_EQ(report().Count("SetEmailAddress()"), 1u);
}

TEST_F(BuildReportTest, WaitsUntilTheEngineIsFinished) {
    Range(2026, 1, 1, 2026, 12, 31);
    // One read answers that the engine is still busy, so the run has to ask a second time before
    // it returns.
    report().finishedAfterReads = 1;
    Run("T2");
    EXPECT_EQ(report().Count("Finished"), 2u);
}

TEST_F(BuildReportTest, CancelledAfterThePageHeaderStopsTheRun) {
    Range(2026, 1, 1, 2026, 12, 31);
    // Set beforehand, so the run's first look at Cancelled, right after the page header, already
    // finds it true.
    report().cancelled = true;
    Run("T1");
    EXPECT_EQ(report().calls.back(), "Cancelled");
    // A refused tenant still gets an EndReport; a run cancelled at this point returns without one.
    EXPECT_EQ(report().Count("EndReport"), 0u);
    EXPECT_EQ(report().printed.size(), 2u);
}

TEST_F(BuildReportTest, MissingDateFromEndsTheRunWithError5) {
    // Range is not used because it would set both dates; DateFrom has to be absent altogether.
    context.params.SetParam("dateto", Variant(FromCivil(2026, 12, 31)));
    try {
        Run("T1");
        // Reached only if Run returns normally. An exception of another type passes the handler
        // below and fails the test as well.
        FAIL() << "expected error 5";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 5);
    }
    // The error leaves BuildReport before the report is ended.
    EXPECT_EQ(report().Count("EndReport"), 0u);
}

TEST_F(BuildReportTest, NullRentDueEndsTheRunWithError94) {
    // Record 4 is T2's January period. A NULL name or email prints as empty, but a NULL amount
    // must not pass for a rent of 0.
    db.Exec("update rent_periods set rent_due = NULL where recordnumber = 4");
    Range(2026, 1, 1, 2026, 12, 31);
    try {
        Run("T2");
        FAIL() << "expected error 94";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 94);
    }
    EXPECT_EQ(report().Count("EndReport"), 0u);
}

TEST_F(BuildReportTest, ExtraChargesGroupsListsTheCodesAfterThePlaceholder) {
    // SEWER is left out because its type is 2, though it is marked for extra charges like the
    // others. RENT is in this list even though the report does not show rent receipts as extra
    // payments.
    EXPECT_EQ(ExtraChargesGroups(), "('xydhgus','WATER','RENT')");
    db.Exec("delete from glcodes");
    // With no codes left the placeholder keeps the brackets filled, since an empty list would not
    // be valid after IN in a query.
    EXPECT_EQ(ExtraChargesGroups(), "('xydhgus')");
}

}  // namespace
}  // namespace tallyleaf::builder
