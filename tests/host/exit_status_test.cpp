// The exit status of tallyleaf, end to end through the command: one case
// for each row of the table in README.md and tallyleaf(1), the batch's own
// rows included, and the usage errors, each with what its message says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/batch_runs.h"
#include "support/background_command.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BackgroundCommand;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;

std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

// A folder with its settings and a database of two tenants: T1, who
// prints, and NULLSTART, whose header date cannot be shown (error 94).
class Scene {
public:
    // Both members are built before this body runs, so the database file is already there. The
    // registry file makes the scene's folder the apppath, which is where property.mdb lies.
    Scene() {
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1) values ('P1', '1 High St');"
            "insert into tenancy (reference, [property code], name, email, [when started], [when ended]) "
            "values ('T1', 'P1', 'Ann Lee', 'ann@example.com', " +
            D(2026, 1, 1) +
            ", 0), ('NULLSTART', 'P1', 'No Start', NULL, NULL, 0);"
            "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values ('T1', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) + ", 100);");
    }

    // Public because the signal test starts its command in the background, without Run, and needs
    // the same settings.
    std::map<std::string, std::string> Environment() const {
        return {{"LC_ALL", "C"},
                {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                {"PRINTWELL_OUTPUT", ""},
                {"PRINTWELL_TRACE", ""},
                {"PRINTWELL_MAIL_FROM", "reports@example.com"}};
    }

    CommandResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), BinaryFolder() + "/tallyleaf");
        return tallyleaf::testing::RunCommand(args, Environment(), folder);
    }

    TempFolder folder;
    // Its initializer calls folder.file, so folder must stay declared above it.
    FixtureDatabase db{folder.file("property.mdb")};
};

// Holds what the report rows share; the year 2026 covers T1's only rent period. It names no
// tenant, so each row adds --tenant, --all-tenants or, to provoke a refusal, neither.
std::vector<std::string> PrintArgs(std::vector<std::string> extra) {
    std::vector<std::string> args{"print", "RentSummary", "--from", "2026-01-01", "--to", "2026-12-31"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The arguments come from a function and not a plain list because they hold paths inside the
// scene's folder, which exists only once the test has made its Scene.
struct StatusRow {
    const char* name;
    std::function<void(Scene&)> prepare;  // changes to the scene before the run
    std::function<std::vector<std::string>(const Scene&)> args;
    int status;
    std::string says;  // in standard error ("" for nothing in particular)
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const StatusRow& row, std::ostream* out) { *out << row.name; }

// Each row's name becomes part of a test's name, so it must be unique and made of letters and
// digits only.
std::vector<StatusRow> Rows() {
    auto nothing = [](Scene&) {};
    return {
        {"Printed", nothing,
         [](const Scene& s) {
             return PrintArgs({"--tenant", "T1", "--output", "pdf:" + s.folder.file("t1.pdf")});
         },
         0, ""},
        {"Sent", [](Scene& s) { fs::create_directory(s.folder.file("outbox")); },
         [](const Scene& s) {
             return PrintArgs({"--tenant", "T1", "--output", "email-outbox:" + s.folder.file("outbox")});
         },
         0, ""},
        {"Error", nothing,
         [](const Scene& s) {
             // A run-time error inside the report gives 1, whereas a report that declines to
             // print, as in the refused rows below, gives 3.
             return PrintArgs({"--tenant", "NULLSTART", "--output", "pdf:" + s.folder.file("n.pdf")});
         },
         1, "tallyleaf: error 94 (0x800A005E): Invalid use of Null"},
        {"Usage", nothing,
         [](const Scene&) {
             // Written out in full, because PrintArgs would put a valid --from in front of the bad
             // one.
             return std::vector<std::string>{"print", "RentSummary", "--tenant",
                                             "T1",    "--from",      "2026-13-01"};
         },
         2, "--from \"2026-13-01\" is not a date"},
        {"RefusedByTheReport", nothing,
         [](const Scene& s) {
             return PrintArgs({"--tenant", "NOBODY", "--output", "pdf:" + s.folder.file("nobody.pdf")});
         },
         3, "Tallyleaf: Cant find tenant record."},
        {"RefusedWithoutATenant", nothing,
         [](const Scene& s) {
             return PrintArgs({"--output", "pdf:" + s.folder.file("none.pdf")});
         },
         3, "Tallyleaf: A tenant selection is required."},
        {"MissingDatabase", [](Scene& s) { fs::remove(s.db.path()); },
         [](const Scene& s) {
             // A database that is gone counts as a refusal with status 3, not as an error with
             // status 1.
             return PrintArgs({"--tenant", "T1", "--output", "pdf:" + s.folder.file("m.pdf")});
         },
         3, "Could not find file"},
        {"CorruptDatabase", [](Scene& s) { s.folder.write("property.mdb", std::string(4096, '\x5a')); },
         [](const Scene& s) {
             // The file exists but is no database. The status is the same as for a missing file,
             // so only the message tells the two apart.
             return PrintArgs({"--tenant", "T1", "--output", "pdf:" + s.folder.file("c.pdf")});
         },
         3, "Start ADO"},
        {"NoSuchReportDefinition", nothing,
         [](const Scene&) {
             // The misspelt report name is the point of this row; correcting it would make the
             // report print.
             return std::vector<std::string>{"print", "RentSumary", "--tenant", "T1", "--from", "2026-01-01"};
         },
         4, "there is no report definition \"RentSumary\""},
        {"BatchAllPrinted", [](Scene& s) { s.db.Exec("delete from tenancy where reference = 'NULLSTART'"); },
         [](const Scene& s) {
             // The row deletes NULLSTART beforehand because its error 94 would turn the status of
             // the whole batch into 1. Only T1 is left.
             return PrintArgs({"--all-tenants", "--output", "trace-dir:" + s.folder.file("out")});
         },
         0, ""},
        {"BatchOneRefused",
         [](Scene& s) {
             // NOPROPERTY refers to property P9, which no row of the property table has, so its
             // report is refused while T1's prints. One refusal is enough to make the batch end
             // with 3.
             s.db.Exec(
                 "delete from tenancy where reference = 'NULLSTART';"
                 "insert into tenancy (reference, [property code], name, [when started], [when ended]) "
                 "values ('NOPROPERTY', 'P9', 'Nobody', 0, 0)");
         },
         [](const Scene& s) {
             return PrintArgs({"--all-tenants", "--output", "trace-dir:" + s.folder.file("out")});
         },
         3, ""},
        {"BatchOneFailed",
         [](Scene& s) {
             // NULLSTART stays this time, so the batch has one report printed, one failed and one
             // refused. The failure outranks the refusal: the status is 1 and not 3.
             s.db.Exec(
                 "insert into tenancy (reference, [property code], name, [when started], [when ended]) "
                 "values ('NOPROPERTY', 'P9', 'Nobody', 0, 0)");
         },
         [](const Scene& s) {
             return PrintArgs({"--all-tenants", "--output", "trace-dir:" + s.folder.file("out")});
         },
         1, ""},
    };
}

class ExitStatusTest : public ::testing::TestWithParam<StatusRow> {};

TEST_P(ExitStatusTest, TellsWhatBecameOfTheReport) {
    const StatusRow& row = GetParam();
    Scene scene;
    // Changes the scene before the command starts; each row has a scene of its own, so a deleted
    // database or tenant does not reach the next row.
    row.prepare(scene);
    const CommandResult result = scene.Run(row.args(scene));
    EXPECT_EQ(result.exitCode, row.status) << result.out << result.err;
    // Every string contains the empty one, so for rows without a text only the status counts.
    EXPECT_THAT(result.err, HasSubstr(row.says));
    // A report that was not printed left no file.
    if (row.status != 0) {
        // These are the file names the single-report rows write to. A new row that ends in a PDF
        // has to add its name here, or a leftover file would go unnoticed.
        for (const char* file : {"t1.pdf", "n.pdf", "nobody.pdf", "none.pdf", "m.pdf", "c.pdf"})
            EXPECT_FALSE(fs::exists(scene.folder.file(file))) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitStatusTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<StatusRow>& info) { return info.param.name; });

// SIGINT and SIGTERM: a batch stopped by either finishes the running
// reports, sums up and exits with 128 + the signal.
TEST(ExitStatusSignalTest, ABatchStoppedByASignalSaysWhich) {
    // SIGINT is 2 and SIGTERM is 15, so the expected statuses are 130 and 143.
    for (const int signal : {SIGINT, SIGTERM}) {
        Scene scene;
        scene.db.Exec("delete from tenancy where reference = 'NULLSTART'");
        // With 3000 tenants and a single job the batch has far more to do than it can finish
        // before the signal arrives.
        tallyleaf::testing::AddOnePeriodTenants(scene.db, 3000);
        const fs::path out = scene.folder.path() / "out";
        BackgroundCommand batch({BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--all-tenants",
                                 "--jobs", "1", "--output", "trace-dir:" + out.string()},
                                scene.Environment(), scene.folder);
        // Signalling too early could hit the process before it has set up its handling and kill it
        // outright. The result is only checked after Wait, so that a failed assertion does not
        // leave the batch running.
        const bool atWork = tallyleaf::testing::WaitUntilBatchIsAtWork(out);
        batch.Signal(signal);
        const int status = batch.Wait();
        ASSERT_TRUE(atWork) << batch.Err();
        // WEXITSTATUS means something only for a process that exited by itself, so this has to be
        // asserted first. A batch killed by the signal fails here.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << signal << ", without its summary";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_THAT(batch.Out(), HasSubstr("Interrupted: "));
    }
}

// Every usage error exits 2 (CLI11's own too, not 105 to 109), and says
// what is wrong: the option, the value, what it takes.
TEST(ExitStatusUsageTest, EveryUsageErrorExitsTwoAndSaysWhatIsWrong) {
    // Some rows hold values that are valid alone and clash together: --from after --to, --from
    // beside --param DATEFROM, --all-tenants beside --tenant. Likewise trace: serves a single
    // report, but a batch needs trace-dir:.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"print", "RentSummary", "--tenant", "T1", "--from", "2026-02-30"},
         "--from \"2026-02-30\" is not a date"},
        {{"print", "RentSummary", "--tenant", "T1", "--to", "yesterday"}, "--to \"yesterday\" is not a date"},
        {{"print", "RentSummary", "--tenant", "T1", "--from", "2026-12-31", "--to", "2026-01-01"},
         "--from 2026-12-31 lies after --to 2026-01-01"},
        {{"print", "RentSummary", "--all-tenants", "--where-active-on", "2026-13-01", "--output",
          "trace-dir:x"},
         "--where-active-on \"2026-13-01\" is not a date"},
        {{"print", "RentSummary", "--tenant", "T1", "--output", "pfd:x.pdf"},
         "--output \"pfd:x.pdf\" is not an output the report engine knows"},
        {{"print", "RentSummary", "--tenant", "T1", "--param", "novalue"}, "--param needs NAME=VALUE"},
        {{"print", "RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--param", "DATEFROM=2026-02-01"},
         "the parameter 'DATEFROM' is given twice, by --from and by --param DATEFROM=2026-02-01"},
        {{"print", "RentSummary", "--all-tenants", "--output", "trace:x.jsonl"}, "is not a batch output"},
        {{"print", "RentSummary", "--all-tenants"}, "--all-tenants needs --output"},
        {{"print", "RentSummary", "--all-tenants", "--tenant", "T1", "--output", "trace-dir:x"}, "excludes"},
        {{"print", "RentSummary", "--jobs", "4"}, "requires"},
        {{"print", "RentSummary", "--all-tenants", "--jobs", "0", "--output", "trace-dir:x"}, "--jobs"},
        {{"print"}, "REPORT is required"},
        {{"print", "RentSummary", "--colour"}, "--colour"},
        {{"prnt", "RentSummary"}, "there is no command 'prnt'. The commands are: print, "},
        {{}, "a command is needed: print, "},
    };
    Scene scene;
    for (const auto& c : cases) {
        const CommandResult result = scene.Run(c.args);
        // The rows have no names, so the joined arguments identify the failing one; for the row
        // without arguments this stays empty.
        std::string line;
        for (const auto& arg : c.args) line += " " + arg;
        EXPECT_EQ(result.exitCode, 2) << line << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.says)) << line;
    }
}

}  // namespace
}  // namespace tallyleaf::host
