// A batch to the printer through the tallyleaf command, against a real CUPS
// server the test starts on loopback: the jobs reach CUPS in the order the
// batch lists the tenants even when the first statements take longest, each
// titled with the report and the tenant, with the options of
// PRINTWELL_PRINTER_OPTIONS; a job CUPS refuses is reported and the jobs
// after it still print; bad options fail every report naming the setting;
// Ctrl-C still ends with the summary. What CUPS recorded is read back from
// the server (its jobs and their attributes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "host/batch_runs.h"
#include "printwell/cups_jobs.h"
#include "printwell/cups_server.h"
#include "support/background_command.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

using printwell::testing::CupsJob;
using printwell::testing::CupsJobs;
using printwell::testing::CupsServer;
using tallyleaf::testing::BackgroundCommand;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::TempFolder;

class BatchPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', "
            "'Northside', NULL);");
    }

    // Starts the server, with more lines for cupsd.conf.
    void StartCups(const std::string& configuration = "") {
        cups = std::make_unique<CupsServer>(folder, configuration);
        ASSERT_TRUE(cups->Ready()) << cups->Log();
    }

    // `periods` more monthly periods for `code`, from January 1900 on, so
    // its statement runs to many pages and takes far longer than the others.
    void AddPeriods(const std::string& code, int periods) {
        db.Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
                std::to_string(periods - 1) +
                ") insert into rent_periods (tenant_code, period_from, period_to, rent_due) select '" + code +
                "', " + FixtureDatabase::Day(1900, 1, 1) + " + 30 * i, " + FixtureDatabase::Day(1900, 1, 1) +
                " + 30 * i + 29, 100 from n;");
    }

    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> environment{{"LC_ALL", "C"},
                                                       {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                                       {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                                                       {"PRINTWELL_OUTPUT", ""},
                                                       {"PRINTWELL_TRACE", ""},
                                                       {"PRINTWELL_PRINTER_OPTIONS", options},
                                                       {"CUPS_SERVER", cups ? cups->Address() : ""}};
        return environment;
    }

    std::vector<std::string> Command(std::vector<std::string> extra) const {
        std::vector<std::string> args{BinaryFolder() + "/tallyleaf",
                                      "print",
                                      "RentSummary",
                                      "--from",
                                      "1900-01-01",
                                      "--to",
                                      "2199-12-31"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    CommandResult Print(std::vector<std::string> extra) {
        return tallyleaf::testing::RunCommand(Command(std::move(extra)), Environment(), folder);
    }

    // The jobs of the queue "held", which keeps them queued with all their
    // attributes.
    std::vector<CupsJob> Jobs() const { return CupsJobs(cups->Address(), "held"); }

    static std::vector<std::string> Titles(const std::vector<CupsJob>& jobs) {
        std::vector<std::string> titles;
        for (const auto& job : jobs) titles.push_back(job.name);
        return titles;
    }

    // The titles of tenants T00001 to T<count>, named "Tenant N".
    static std::vector<std::string> TitlesOfTenants(int from, int to) {
        std::vector<std::string> titles;
        for (int i = from; i <= to; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "T%05d", i);
            titles.push_back("RentSummary " + std::string(code) + " (Tenant " + std::to_string(i) + ")");
        }
        return titles;
    }

    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
    std::unique_ptr<CupsServer> cups;
    std::string options;  // PRINTWELL_PRINTER_OPTIONS
};

// Made on four workers, the two first statements (about 40 pages each) are
// finished long after the fourteen one-page statements behind them; the
// jobs are numbered by CUPS as they arrive, so they show the order sent.
TEST_F(BatchPrinterTest, JobsReachCupsInTenantOrderEvenWhenTheFirstStatementsAreSlow) {
    StartCups();
    tallyleaf::testing::AddOnePeriodTenants(db, 16);
    AddPeriods("T00001", 1500);
    AddPeriods("T00002", 1500);
    const auto result = Print({"--all-tenants", "--jobs", "4", "--output", "printer:held"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Printed 16 of 16 statements"), std::string::npos) << result.out;
    const auto jobs = Jobs();
    EXPECT_EQ(Titles(jobs), TitlesOfTenants(1, 16)) << cups->Log();
}

TEST_F(BatchPrinterTest, JobsAreTitledAfterTheTenantWithTheOptionsOfTheSetting) {
    StartCups();
    db.Exec(
        "insert into tenancy (reference, [property code], name, [when started], [when ended]) values "
        "('O''BRIEN01', 'P1', 'Seán O''Brien', " +
        FixtureDatabase::Day(2026, 1, 1) + ", 0), ('SMITH01', 'P1', 'Ann Smith', " +
        FixtureDatabase::Day(2026, 1, 1) + ", 0), ('NONAME', 'P1', NULL, " +
        FixtureDatabase::Day(2026, 1, 1) + ", 0);");
    for (const char* code : {"O''BRIEN01", "SMITH01", "NONAME"})
        db.Exec(std::string(
                    "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values ('") +
                code + "', " + FixtureDatabase::Day(2026, 1, 1) + ", " + FixtureDatabase::Day(2026, 1, 31) +
                ", 100);");
    options = "copies=2 sides=two-sided-long-edge media=a4";
    const auto batch = Print({"--all-tenants", "--jobs", "2", "--output", "printer:held"});
    ASSERT_EQ(batch.exitCode, 0) << batch.out << batch.err;
    // One report titles its job the same way, with the code as the database has it.
    options = "copies=3 sides=one-sided media=Letter";
    const auto one = Print({"--tenant", "smith01", "--output", "printer:held"});
    ASSERT_EQ(one.exitCode, 0) << one.out << one.err;

    const auto jobs = Jobs();
    ASSERT_EQ(Titles(jobs), (std::vector<std::string>{
                                "RentSummary NONAME", "RentSummary O'BRIEN01 (Seán O'Brien)",
                                "RentSummary SMITH01 (Ann Smith)", "RentSummary SMITH01 (Ann Smith)"}))
        << cups->Log();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(jobs[i].Attribute("copies"), "2") << jobs[i].name;
        EXPECT_EQ(jobs[i].Attribute("sides"), "two-sided-long-edge") << jobs[i].name;
        EXPECT_EQ(jobs[i].Attribute("media"), "A4") << jobs[i].name;
    }
    EXPECT_EQ(jobs[3].Attribute("copies"), "3");
    EXPECT_EQ(jobs[3].Attribute("sides"), "one-sided");
    EXPECT_EQ(jobs[3].Attribute("media"), "Letter");
}

// CUPS takes requests up to 50 KB here: the first statement's PDF (about
// 100 KB) is larger, so its job is refused; it fails in its turn and every
// job after it prints.
TEST_F(BatchPrinterTest, AJobCupsRefusesIsReportedAndTheJobsAfterItStillPrint) {
    StartCups("MaxRequestSize 50k\n");
    tallyleaf::testing::AddOnePeriodTenants(db, 6);
    AddPeriods("T00001", 3000);
    const auto result = Print({"--all-tenants", "--jobs", "3", "--output", "printer:held"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Printed 5 of 6 statements"), std::string::npos) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex("Failed 1:[^]*refused the report[^]*T00001")))
        << result.out;
    EXPECT_NE(result.out.find("refused the report (sending the document): Request Entity Too Large."),
              std::string::npos)
        << result.out;
    // The refused job was made first, and cancelled: it does not wait on
    // the server for a document that will not come. Being finished, CUPS
    // may drop its title whenever it unloads it (the others stay queued
    // with theirs), so the refused job is known by its number: the first.
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 6u) << cups->Log();
    EXPECT_EQ(jobs[0].Attribute("job-state"), "canceled");
    EXPECT_EQ(jobs[0].Attribute("job-k-octets"), "0");
    EXPECT_THAT(jobs[0].name, ::testing::AnyOf("", "RentSummary T00001 (Tenant 1)"));
    const auto titles = Titles(jobs);
    EXPECT_EQ(std::vector<std::string>(titles.begin() + 1, titles.end()), TitlesOfTenants(2, 6))
        << cups->Log();
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].Attribute("job-state"), "pending") << i;
        EXPECT_NE(jobs[i].Attribute("job-k-octets"), "0") << i;
    }
}

TEST_F(BatchPrinterTest, BadPrinterOptionsFailEveryReportNamingTheSettingAndNothingIsPrinted) {
    StartCups();
    tallyleaf::testing::AddOnePeriodTenants(db, 12);
    options = "copies=2 colour=mono";
    const auto result = Print({"--all-tenants", "--jobs", "2", "--output", "printer:held"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(
        result.out.find("PRINTWELL_PRINTER_OPTIONS=\"copies=2 colour=mono\": \"colour\" is not an option "
                        "the engine passes to the printer"),
        std::string::npos)
        << result.out;
    // The same failure for every report: the run stops trying.
    EXPECT_NE(result.out.find("Not printed"), std::string::npos) << result.out;
    EXPECT_TRUE(Jobs().empty());
    // A PDF is not stopped by a printer setting.
    const auto pdf = Print({"--tenant", "T00001", "--output", "pdf:" + folder.file("one.pdf")});
    EXPECT_EQ(pdf.exitCode, 0) << pdf.err;
}

// Ctrl-C once the first job is in CUPS: the reports running finish, their
// jobs still go out in order, and the summary counts what CUPS holds.
TEST_F(BatchPrinterTest, InterruptedRunSendsTheFinishedJobsInOrderAndSumsUp) {
    StartCups();
    tallyleaf::testing::AddOnePeriodTenants(db, 2000);
    BackgroundCommand batch(Command({"--all-tenants", "--jobs", "2", "--output", "printer:held"}),
                            Environment(), folder);
    bool started = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
         !started && std::chrono::steady_clock::now() < deadline;) {
        started = !Jobs().empty();
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    batch.Signal(SIGINT);
    const int status = batch.Wait();
    ASSERT_TRUE(started) << batch.Err();
    ASSERT_TRUE(WIFEXITED(status)) << "the batch ended by the signal, without its summary";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string summary = batch.Out();
    EXPECT_NE(summary.find("Interrupted: "), std::string::npos) << summary;
    const auto jobs = Jobs();
    ASSERT_GE(jobs.size(), 1u);
    ASSERT_LT(jobs.size(), 2000u);
    EXPECT_NE(summary.find("Printed " + std::to_string(jobs.size()) + " of 2000 statements"),
              std::string::npos)
        << summary;
    EXPECT_EQ(Titles(jobs), TitlesOfTenants(1, static_cast<int>(jobs.size())));
}

}  // namespace
}  // namespace tallyleaf::host
