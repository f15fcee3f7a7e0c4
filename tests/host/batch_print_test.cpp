// tallyleaf print --all-tenants end to end: a batch over a small fixture
// database gives every tenant the file its single-tenant run gives, reports
// refused and failed tenants while printing the others, and an interrupted
// run leaves only complete files and still sums up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "host/batch_runs.h"
#include "host/tenant_shard.h"
#include "platform/host_name.h"
#include "support/background_command.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tallyleaf::testing::BackgroundCommand;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::CompleteTrace;
using tallyleaf::testing::FilesIn;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::TempFolder;

std::string D(int y, int m, int d, int hour = 0) { return FixtureDatabase::Day(y, m, d, hour); }

class BatchPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', "
            "'Northside', NULL);");
    }

    // A tenancy of property P1 (or `property`) with two monthly periods and a receipt.
    void AddTenant(const std::string& code, const std::string& started, const std::string& ended = "0",
                   const std::string& property = "P1") {
        static int record = 0;
        auto quoted = [](const std::string& text) {
            std::string out = "'";
            for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        };
        const std::string n = std::to_string(++record);
        db.Exec(
            "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
            "ended]) "
            "values (" +
            quoted(code) + ", " + quoted(property) + ", 'Tenant " + n + "', 'x@example.com', 500, " +
            started + ", " + ended +
            ");"
            "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values "
            "(" +
            quoted(code) + ", " + D(2026, 1, 1) + ", " + D(2026, 1, 31) + ", 100 + " + n +
            "),"
            "(" +
            quoted(code) + ", " + D(2026, 2, 1) + ", " + D(2026, 2, 28) +
            ", 100);"
            "insert into revenues (tenant_code, [revenue group], amount, [date], description) values "
            "(" +
            quoted(code) + ", 'RENT', " + n + ", " + D(2026, 1, 3) + ", 'jan');");
    }

    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> environment{{"LC_ALL", "C"},
                                                       {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                                       {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                                                       {"PRINTWELL_OUTPUT", ""},
                                                       {"PRINTWELL_TRACE", ""}};
        environment.insert(moreEnvironment.begin(), moreEnvironment.end());
        return environment;
    }

    CommandResult Print(std::vector<std::string> extra) {
        std::vector<std::string> args{BinaryFolder() + "/tallyleaf",
                                      "print",
                                      "RentSummary",
                                      "--from",
                                      "2026-01-01",
                                      "--to",
                                      "2026-12-31"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tallyleaf::testing::RunCommand(args, Environment(), folder);
    }

    // What `tallyleaf print --tenant CODE --output KIND:PATH` writes.
    std::string SingleRun(const std::string& code, const std::string& kind, const std::string& path) {
        auto result = Print({"--tenant", code, "--output", kind + ":" + path});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return TempFolder::read(path);
    }

    static std::string PdfText(const std::string& path) {
        const std::string text = path + ".txt";
        const std::string command = "pdftotext -layout " + tallyleaf::testing::ShellQuote(path) + " " +
                                    tallyleaf::testing::ShellQuote(text);
        // A PDF that pdftotext cannot read fails the test here, not as a
        // missing text further on.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return TempFolder::read(text);
    }

    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
    std::map<std::string, std::string> moreEnvironment;  // for one test's runs
};

TEST_F(BatchPrintTest, EveryTenantGetsTheFileOfItsSingleRun) {
    AddTenant("T1", D(2026, 1, 1));
    AddTenant("O'BRIEN01", D(2025, 6, 1));
    AddTenant("A/B", D(2026, 1, 1), D(2026, 6, 30));
    AddTenant(".hidden", D(2026, 1, 1));
    const fs::path out = folder.path() / "traces";
    auto result = Print({"--all-tenants", "--jobs", "3", "--output", "trace-dir:" + out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Printed 4 of 4 statements"), std::string::npos) << result.out;
    const std::map<std::string, std::string> fileOf{{"T1", "T1.jsonl"},
                                                    {"O'BRIEN01", "O'BRIEN01.jsonl"},
                                                    {"A/B", "A_B.jsonl"},
                                                    {".hidden", "_hidden.jsonl"}};
    std::set<std::string> expected;
    for (const auto& [code, file] : fileOf) expected.insert(file);
    EXPECT_EQ(FilesIn(out), expected);
    for (const auto& [code, file] : fileOf) {
        const std::string single = SingleRun(code, "trace", folder.file("single.jsonl"));
        EXPECT_TRUE(CompleteTrace(single)) << code;
        EXPECT_EQ(TempFolder::read((out / file).string()), single) << code;
        fs::remove(folder.file("single.jsonl"));
    }
}

TEST_F(BatchPrintTest, PdfFilesHoldTheSameStatementsAsSingleRuns) {
    AddTenant("T1", D(2026, 1, 1));
    AddTenant("T2", D(2025, 3, 1));
    AddTenant("NOPROPERTY", D(2026, 1, 1), "0", "P9");  // refused
    const fs::path out = folder.path() / "pdf";
    // The staging folder a killed batch of this machine left goes; one of a
    // batch still running (this test's own process stands in for it) stays,
    // and so does any of another machine, which alone can tell whether its
    // batch still runs (a shared folder).
    const std::string host = platform::HostName();
    const std::string dead = ".tallyleaf-staging-" + host + "-999999999-0";
    const std::string running = ".tallyleaf-staging-" + host + "-" + std::to_string(::getpid()) + "-0";
    const std::string elsewhere = ".tallyleaf-staging-elsewhere-" + host + "-999999999-0";
    for (const auto& name : {dead, running, elsewhere}) fs::create_directories(out / name);
    folder.write("pdf/" + dead + "/NOPROPERTY.pdf", "%PDF-1.5 left over");
    auto result = Print({"--all-tenants", "--output", "pdf-dir:" + out.string()});
    ASSERT_EQ(result.exitCode, 3) << "one was refused\n" << result.out << result.err;
    EXPECT_NE(result.out.find("Printed 2 of 3 statements"), std::string::npos) << result.out;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"T1.pdf", "T2.pdf", running, elsewhere}));
    fs::remove(out / running);
    fs::remove(out / elsewhere);
    for (const std::string code : {"T1", "T2"}) {
        SingleRun(code, "pdf", folder.file("single.pdf"));
        const std::string single = PdfText(folder.file("single.pdf"));
        EXPECT_NE(single.find("Tenant"), std::string::npos);
        EXPECT_EQ(PdfText((out / (code + ".pdf")).string()), single) << code;
    }
}

TEST_F(BatchPrintTest, FourPartsRunAtOnceGiveTheFilesOfTheWholeRunEachOnce) {
    AddOnePeriodTenants(db, 40);
    // Codes whose safe names collide keep the names of the whole run
    // whichever part prints them.
    for (const std::string code : {"A/B", "A_B", "O'BRIEN01"}) AddTenant(code, D(2026, 1, 1));
    const std::size_t tenants = 43;
    const fs::path whole = folder.path() / "whole";
    auto result = Print({"--all-tenants", "--jobs", "2", "--output", "trace-dir:" + whole.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    ASSERT_EQ(FilesIn(whole).size(), tenants);

    // Four processes into one shared folder at the same time, as the tasks
    // of an Indexed Job would; auto/4 reads each one's index.
    const fs::path shared = folder.path() / "shared";
    std::vector<std::unique_ptr<BackgroundCommand>> parts;
    for (int index = 0; index < 4; ++index) {
        auto environment = Environment();
        environment["JOB_COMPLETION_INDEX"] = std::to_string(index);
        parts.push_back(std::make_unique<BackgroundCommand>(
            std::vector<std::string>{BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--from",
                                     "2026-01-01", "--to", "2026-12-31", "--all-tenants", "--jobs", "2",
                                     "--shard", "auto/4", "--output", "trace-dir:" + shared.string()},
            environment, folder, "part" + std::to_string(index)));
    }
    std::size_t printed = 0;
    for (int index = 0; index < 4; ++index) {
        const int status = parts[index]->Wait();
        const std::string out = parts[index]->Out(), err = parts[index]->Err();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
        // Each says which part it is and prints all of its own.
        const std::string part = "part " + std::to_string(index + 1) +
                                 " of 4 (JOB_COMPLETION_INDEX=" + std::to_string(index) + "): ";
        const auto at = err.find(part);
        ASSERT_NE(at, std::string::npos) << err;
        const std::size_t count = std::stoul(err.substr(at + part.size()));
        const std::string n = std::to_string(count);
        EXPECT_NE(err.find(n + " of the 43 tenancies"), std::string::npos) << err;
        EXPECT_NE(out.find("Printed " + n + " of " + n + " statement"), std::string::npos) << out;
        EXPECT_GT(count, 0u) << "43 tenants leave no part empty";
        printed += count;
    }
    EXPECT_EQ(printed, tenants) << "a tenant printed by two parts, or by none";
    EXPECT_EQ(FilesIn(shared), FilesIn(whole));
    for (const std::string& file : FilesIn(whole))
        EXPECT_EQ(TempFolder::read((shared / file).string()), TempFolder::read((whole / file).string()))
            << file;

    // The same part of the same tenancies is printed by --shard 2/4.
    const fs::path second = folder.path() / "second";
    result = Print({"--all-tenants", "--shard", "2/4", "--output", "trace-dir:" + second.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    std::set<std::string> expected;
    for (const std::string& file : FilesIn(whole)) {
        // "A/B" has the name "A_B-2" ("A_B" keeps its own).
        const std::string code = file == "A_B-2.jsonl" ? "A/B" : file.substr(0, file.size() - 6);
        if (TenantShardPart(code, 4) == 2) expected.insert(file);
    }
    EXPECT_EQ(FilesIn(second), expected);
}

TEST_F(BatchPrintTest, AShardWithoutItsIndexIsAUsageError) {
    AddTenant("T1", D(2026, 1, 1));
    moreEnvironment["JOB_COMPLETION_INDEX"] = "4";
    const fs::path out = folder.path() / "out";
    auto result = Print({"--all-tenants", "--shard", "auto/4", "--output", "trace-dir:" + out.string()});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("JOB_COMPLETION_INDEX=\"4\" is not an index from 0 to 3"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(out));
    result = Print({"--tenant", "T1", "--shard", "1/2", "--output", "trace:" + folder.file("x.jsonl")});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("--shard"), std::string::npos) << result.err;
}

TEST_F(BatchPrintTest, WithASourceDateEpochEveryRunGivesTheSameFiles) {
    AddTenant("T1", D(2026, 1, 1));
    AddTenant("T2", D(2025, 3, 1));
    AddTenant("T3", D(2025, 7, 1));
    moreEnvironment["SOURCE_DATE_EPOCH"] = "1767225600";
    auto batch = [&](const std::string& name) {
        const fs::path out = folder.path() / name;
        auto result = Print({"--all-tenants", "--jobs", "3", "--output", "pdf-dir:" + out.string()});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        std::map<std::string, std::string> files;
        for (const std::string& file : FilesIn(out)) files[file] = TempFolder::read((out / file).string());
        return files;
    };
    const auto first = batch("first");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the clock's second has changed
    const auto second = batch("second");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(first == second) << "a second batch wrote other bytes";
    for (const std::string code : {"T1", "T2", "T3"}) {
        const std::string single = SingleRun(code, "pdf", folder.file("single.pdf"));
        EXPECT_NE(single.find("/CreationDate (D:20260101000000Z)"), std::string::npos) << code;
        EXPECT_TRUE(single == first.at(code + ".pdf"))
            << code << ": the single run's file differs from the batch's";
        EXPECT_TRUE(single == SingleRun(code, "pdf", folder.file("again.pdf"))) << code;
    }
    // Without it, each file is dated when it is made.
    moreEnvironment.clear();
    const std::string dated = SingleRun("T1", "pdf", folder.file("dated.pdf"));
    EXPECT_EQ(dated.find("/CreationDate (D:20260101000000Z)"), std::string::npos);
    EXPECT_NE(dated.find("/CreationDate (D:"), std::string::npos);
}

TEST_F(BatchPrintTest, RefusedAndFailedTenantsAreReportedAndTheOthersPrinted) {
    AddTenant("GOOD1", D(2026, 1, 1));
    AddTenant("NULLSTART", "NULL");                     // its header date cannot be shown: error 94
    AddTenant("NOPROPERTY", D(2026, 1, 1), "0", "P9");  // not found by the report's join: refused
    AddTenant("GOOD2", D(2026, 1, 1));
    const fs::path out = folder.path() / "traces";
    auto result = Print({"--all-tenants", "--jobs", "2", "--output", "trace-dir:" + out.string()});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"GOOD1.jsonl", "GOOD2.jsonl"}));
    EXPECT_NE(result.out.find("Printed 2 of 4 statements"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Refused 1:\n  Tallyleaf: Cant find tenant record.\n    NOPROPERTY\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Failed 1:\n  error 94 (0x800A005E): Invalid use of Null"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("    NULLSTART\n"), std::string::npos) << result.out;
    // The workers' boxes are in the summary only, not among the progress lines.
    EXPECT_EQ(result.err.find("Cant find tenant record."), std::string::npos) << result.err;
}

TEST_F(BatchPrintTest, MessagesOfPrintedReportsAreSummedUpOnce) {
    AddTenant("T1", D(2026, 1, 1));
    AddTenant("T2", D(2026, 1, 1));
    // Networking on with a missing network file: every run falls back with a box.
    folder.write("registry.reg",
                 tallyleaf::testing::MachineRegistryWithAppPath(
                     folder.str() + "\"\r\n\"Networkable\"=dword:00000001\r\n\"DatabaseLocation\"=\"" +
                     folder.file("nowhere/property.mdb")));
    const fs::path out = folder.path() / "traces";
    auto result = Print({"--all-tenants", "--output", "trace-dir:" + out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"T1.jsonl", "T2.jsonl"}));
    const std::string box = "Tallyleaf: Unable to access " + folder.file("nowhere/property.mdb") +
                            " Reverting back to " + folder.str() + "/property.mdb";
    EXPECT_NE(result.out.find("Printed with messages 2:\n  " + box + "\n    T1, T2\n"), std::string::npos)
        << result.out;
    // The listing's own box is shown before the run, on standard error.
    EXPECT_NE(result.err.find("Unable to access"), std::string::npos) << result.err;
}

TEST_F(BatchPrintTest, WithoutARangeEveryLineIsPrinted) {
    AddTenant("T1", D(2026, 1, 1));
    db.Exec("insert into rent_periods (tenant_code, period_from, period_to, rent_due) values ('T1', " +
            D(1950, 1, 1) + ", " + D(1950, 1, 31) + ", 5), ('T1', " + D(2999, 1, 1) + ", " + D(2999, 1, 31) +
            ", 5);");
    const fs::path out = folder.path() / "traces";
    auto result = tallyleaf::testing::RunCommand({BinaryFolder() + "/tallyleaf", "print", "RentSummary",
                                                  "--all-tenants", "--output", "trace-dir:" + out.string()},
                                                 Environment(), folder);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    std::istringstream lines(TempFolder::read((out / "T1.jsonl").string()));
    int details = 0;
    for (std::string line; std::getline(lines, line);) {
        auto event = json::parse(line);
        if (event["event"] == "print" && event["section"] == "detail") ++details;
    }
    EXPECT_EQ(details, 4);
}

TEST_F(BatchPrintTest, WhereActiveOnKeepsTheTenanciesRunningThatDay) {
    struct Case {
        const char* code;
        std::string started, ended;
        bool active;
    };
    const Case cases[] = {
        {"RUNNING", D(2025, 1, 1), "0", true},
        {"OPENNULL", D(2025, 1, 1), "NULL", true},
        {"ENDSTHATDAY", D(2025, 1, 1), D(2026, 6, 30), true},
        {"STARTSTHATDAY", D(2026, 6, 30, 15), "0", true},
        {"ENDEDBEFORE", D(2025, 1, 1), D(2026, 6, 29), false},
        {"STARTSAFTER", D(2026, 7, 1), "0", false},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        AddTenant(c.code, c.started, c.ended);
        if (c.active) expected.insert(std::string(c.code) + ".jsonl");
    }
    const fs::path out = folder.path() / "active";
    auto result =
        Print({"--all-tenants", "--where-active-on", "2026-06-30", "--output", "trace-dir:" + out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(FilesIn(out), expected);
}

// 31 December 9999 is the last day a date holds; the day after it, the
// exclusive bound for the tenancies started by then, cannot be written.
TEST_F(BatchPrintTest, WhereActiveOnTheLastDayThereIs) {
    AddTenant("RUNNING", D(2025, 1, 1), "0");
    AddTenant("ENDSTHATDAY", D(2025, 1, 1), D(9999, 12, 31));
    AddTenant("STARTSTHATEVENING", D(9999, 12, 31, 23), "0");
    AddTenant("ENDEDBEFORE", D(2025, 1, 1), D(9999, 12, 30));
    const fs::path out = folder.path() / "last";
    auto result =
        Print({"--all-tenants", "--where-active-on", "9999-12-31", "--output", "trace-dir:" + out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(FilesIn(out),
              (std::set<std::string>{"ENDSTHATDAY.jsonl", "RUNNING.jsonl", "STARTSTHATEVENING.jsonl"}));
}

TEST_F(BatchPrintTest, UnusableRequestsStopBeforeAnyReport) {
    AddTenant("T1", D(2026, 1, 1));
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int exitCode;  // 2 for the command line, 1 for what it names
    };
    const Case cases[] = {
        {{"--all-tenants"}, "--all-tenants needs --output", 2},
        {{"--all-tenants", "--output", "trace:one.jsonl"}, "is not a batch output", 2},
        {{"--all-tenants", "--output", "pdf:"}, "needs a file: pdf:FILE", 2},
        {{"--all-tenants", "--output", "pdf-dir:"}, "needs a folder", 2},
        {{"--all-tenants", "--output", "trace-dir:/proc/tallyleaf-cannot-be-here"},
         "cannot use the folder",
         1},
    };
    for (const auto& c : cases) {
        auto result = Print(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    auto missing =
        tallyleaf::testing::RunCommand({BinaryFolder() + "/tallyleaf", "print", "NoSuchReport",
                                        "--all-tenants", "--output", "trace-dir:" + folder.file("x")},
                                       Environment(), folder);
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_NE(missing.err.find("there is no report definition \"NoSuchReport\""), std::string::npos)
        << missing.err;
    auto both = Print({"--all-tenants", "--tenant", "T1", "--output", "trace-dir:" + folder.file("x")});
    EXPECT_NE(both.exitCode, 0);
}

// The batch finds the definition where PrintReport does: the component
// folder, "/", the name as given, ".rdn".
TEST_F(BatchPrintTest, DefinitionInAnotherFolderIsFoundAsPrintReportFindsIt) {
    AddTenant("T1", D(2026, 1, 1));
    fs::create_directories(folder.path() / "defs");
    fs::copy_file(BinaryFolder() + "/RentSummary.rdn", folder.path() / "defs" / "Rent.rdn");
    folder.write("defs/.Hidden.rdn", TempFolder::read(BinaryFolder() + "/RentSummary.rdn"));
    std::string up;
    for (auto part = fs::path(BinaryFolder()); part.has_relative_path(); part = part.parent_path())
        up += "../";
    const std::string defs = up + folder.str().substr(1) + "/defs/";
    auto run = [&](const std::string& report, const std::string& out) {
        return tallyleaf::testing::RunCommand({BinaryFolder() + "/tallyleaf", "print", report,
                                               "--all-tenants", "--output", "trace-dir:" + folder.file(out)},
                                              Environment(), folder);
    };
    auto found = run(defs + "Rent", "found");
    ASSERT_EQ(found.exitCode, 0) << found.out << found.err;
    EXPECT_TRUE(CompleteTrace(TempFolder::read(folder.file("found/T1.jsonl"))));
    // A hidden definition counts as missing, as it does for PrintReport.
    auto hidden = run(defs + ".Hidden", "hidden");
    EXPECT_EQ(hidden.exitCode, 4);
    EXPECT_NE(hidden.err.find("there is no report definition"), std::string::npos) << hidden.err;
    EXPECT_FALSE(fs::exists(folder.file("hidden/T1.jsonl")));
}

// The signal comes while the batch is surely at work, with most tenants
// still to do: once a worker's file is staged (not once a report has its
// name: naming waits for the flush of the whole file system, which under
// other programs' writes can take longer than the whole batch). One job
// works in the batch's process, several in worker processes; Ctrl-C on a
// terminal signals the batch's whole process group, its workers too.
struct Interruption {
    const char* jobs;
    bool wholeGroup;
};

class InterruptedBatchTest : public BatchPrintTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedBatchTest, InterruptedRunLeavesOnlyCompleteFilesAndSumsUp) {
    tallyleaf::testing::AddOnePeriodTenants(db, 3000);
    const fs::path out = folder.path() / "traces";
    std::vector<std::string> command{BinaryFolder() + "/tallyleaf",
                                     "print",
                                     "RentSummary",
                                     "--all-tenants",
                                     "--from",
                                     "2026-01-01",
                                     "--to",
                                     "2026-12-31",
                                     "--jobs",
                                     GetParam().jobs,
                                     "--output",
                                     "trace-dir:" + out.string()};
    // setsid makes the batch the leader of a group of its own.
    if (GetParam().wholeGroup) command.insert(command.begin(), "/usr/bin/setsid");
    BackgroundCommand batch(command, Environment(), folder);
    const pid_t group = batch.Pid();
    const bool started = tallyleaf::testing::WaitUntilBatchIsAtWork(out);
    if (GetParam().wholeGroup)
        ::kill(-group, SIGINT);
    else
        batch.Signal(SIGINT);
    const int status = batch.Wait();
    ASSERT_TRUE(started) << batch.Err();
    ASSERT_TRUE(WIFEXITED(status)) << "the batch ended by the signal, without its summary";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    if (GetParam().wholeGroup) {
        errno = 0;
        EXPECT_EQ(::kill(-group, 0), -1) << "a worker outlived its batch";
        EXPECT_EQ(errno, ESRCH);
    }

    const std::string summary = batch.Out();
    EXPECT_NE(summary.find("Interrupted: "), std::string::npos) << summary;
    const auto files = FilesIn(out);
    EXPECT_GE(files.size(), 1u);
    EXPECT_LT(files.size(), 3000u);
    EXPECT_NE(summary.find("Printed " + std::to_string(files.size()) + " of 3000 statements"),
              std::string::npos)
        << summary;
    // Every tenant is printed or not started: a worker process starts none
    // of those it holds once the stop has come.
    EXPECT_NE(
        summary.find("Interrupted: " + std::to_string(3000 - files.size()) + " tenants were not started."),
        std::string::npos)
        << summary;
    for (const auto& name : files) {
        EXPECT_FALSE(name.starts_with(".")) << "staging file left: " << name;
        EXPECT_TRUE(CompleteTrace(TempFolder::read((out / name).string()))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, InterruptedBatchTest,
                         ::testing::Values(Interruption{"1", false}, Interruption{"4", false},
                                           Interruption{"4", true}));

// Several jobs print in worker processes; what they make is what one job
// makes, byte for byte, trace and PDF alike.
TEST_F(BatchPrintTest, WorkerProcessesMakeTheFilesOfOneJob) {
    tallyleaf::testing::AddOnePeriodTenants(db, 30);
    AddTenant("O'BRIEN01", D(2025, 6, 1));
    AddTenant("A/B", D(2026, 1, 1), D(2026, 6, 30));
    AddTenant("NOPROPERTY", D(2026, 1, 1), "0", "P9");  // refused
    moreEnvironment["SOURCE_DATE_EPOCH"] = "1767225600";
    for (const std::string kind : {"trace", "pdf"}) {
        std::map<std::string, std::string> files[2];
        std::string summaries[2];
        for (int run = 0; run < 2; ++run) {
            // One folder for both, as the summary names it.
            const fs::path out = folder.path() / kind;
            fs::remove_all(out);
            auto result = Print(
                {"--all-tenants", "--jobs", run == 0 ? "1" : "4", "--output", kind + "-dir:" + out.string()});
            EXPECT_EQ(result.exitCode, 3) << "one was refused\n" << result.out << result.err;
            for (const std::string& file : FilesIn(out))
                files[run][file] = TempFolder::read((out / file).string());
            // The summary but its time and job count.
            summaries[run] = result.out.substr(result.out.find(" in "));
            summaries[run] = result.out.substr(0, result.out.find(" in ")) +
                             summaries[run].substr(summaries[run].find('\n'));
        }
        EXPECT_EQ(files[0].size(), 32u) << kind;
        EXPECT_TRUE(files[0] == files[1]) << kind << ": the worker processes wrote other files";
        EXPECT_EQ(summaries[0], summaries[1]) << kind;
    }
}

// A worker process that crashes in the midst of a report (a preloaded
// library aborts it when the database is asked for a CRASH tenant's rows)
// fails that tenant's report alone: the others are printed, by the workers
// that take its place too, and the summary names the tenants it had.
TEST_F(BatchPrintTest, AWorkerThatCrashesFailsItsTenantOnly) {
    AddTenant("GOOD1", D(2026, 1, 1));
    AddTenant("CRASH1", D(2026, 1, 1));
    AddTenant("GOOD2", D(2026, 1, 1));
    AddTenant("CRASH2", D(2026, 1, 1));
    AddTenant("GOOD3", D(2026, 1, 1));
    AddTenant("GOOD4", D(2026, 1, 1));
    AddTenant("GOOD5", D(2026, 1, 1));
    moreEnvironment["LD_PRELOAD"] = BinaryFolder() + "/libtallyleaf-crash-on-tenant.so";
    // A preloaded library comes before the sanitizers' run time.
    const char* asan = std::getenv("ASAN_OPTIONS");
    moreEnvironment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    const fs::path out = folder.path() / "traces";
    auto result = Print({"--all-tenants", "--jobs", "2", "--output", "trace-dir:" + out.string()});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"GOOD1.jsonl", "GOOD2.jsonl", "GOOD3.jsonl", "GOOD4.jsonl",
                                                   "GOOD5.jsonl"}));
    for (const auto& name : FilesIn(out)) EXPECT_TRUE(CompleteTrace(TempFolder::read((out / name).string())));
    EXPECT_NE(result.out.find("Printed 5 of 7 statements"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Failed 2:\n  error 51 (0x800A0033): The worker process printing this report "
                              "was ended by signal 6 (Aborted) before the report was finished"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("    CRASH1, CRASH2\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace tallyleaf::host
