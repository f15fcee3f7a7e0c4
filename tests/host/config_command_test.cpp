// tallyleaf config and tallyleaf tenants, as users run them: every setting
// the component reads with its value, store, file and the reason for the
// store; a setting written where the component then reads it (a report
// prints from it), and removed again; a user who may not change the
// machine-wide file writing into the virtual store; the tenancies as the
// component lists them; and the codes of the --help examples are the
// sample database's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "support/fixture_database.h"
#include "support/program_for_user.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/unprivileged_user.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// Every test starts from its own database and registry file, and each command is a separate
// process that learns of them through its environment. State passes from one Run to the next only
// through these files: what a config set writes is what the following show or print finds.
class ConfigCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before the database file is made in it, so db_ is a pointer
        // filled in here and not a member built along with the fixture.
        fs::create_directory(data());
        db_ = std::make_unique<FixtureDatabase>(data() + "/property.mdb");
        // T1 has 0 as its end date and T0 ended on 30 June 2025 and has no e-mail address. The
        // tenants test depends on both: the 0 is listed as "-" and the NULL address as an empty
        // column.
        db_->Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1) values ('P1', '1 High St');"
            "insert into tenancy (reference, [property code], name, email, [when started], [when ended]) "
            "values ('T1', 'P1', 'Ann Lee', 'ann@example.com', " +
            FixtureDatabase::Day(2026, 1, 1) + ", 0), ('T0', 'P1', 'Bo Old', NULL, " +
            FixtureDatabase::Day(2020, 1, 1) + ", " + FixtureDatabase::Day(2025, 6, 30) + ");");
        // ReportLogo is stored but apppath is not, so a test that needs the database must set
        // apppath to data() first.
        folder_.write("registry.reg",
                      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Configure]\r\n"
                      "\"ReportLogo\"=\"<Default>\"\r\n");
    }

    std::string data() const { return folder_.file("data"); }
    std::string machineFile() const { return folder_.file("registry.reg"); }

    // The order of the two inserts matters: the program goes in front of its arguments, then
    // before goes in front of the program. With before = {"setpriv", ...} the command becomes
    // setpriv ... tallyleaf config set ...; with before empty the program runs directly. An empty
    // userFile stands for user.reg in folder_.
    CommandResult Run(std::vector<std::string> args, const std::string& userFile = {},
                      std::vector<std::string> before = {}) const {
        args.insert(args.begin(), program_);
        args.insert(args.begin(), before.begin(), before.end());
        // The command is given scratch_ and not folder_, because one test takes the write
        // permission off folder_ while commands run and hands scratch_ to the other user.
        return tallyleaf::testing::RunCommand(
            args,
            {{"LC_ALL", "C"},
             {"TALLYLEAF_REGISTRY", machineFile()},
             {"TALLYLEAF_USER_REGISTRY", userFile.empty() ? folder_.file("user.reg") : userFile},
             {"PRINTWELL_OUTPUT", "trace:" + folder_.file("trace.jsonl")},
             {"PRINTWELL_TRACE", ""}},
            scratch_);
    }

    // No --output is passed, so the report goes where PRINTWELL_OUTPUT points, to trace.jsonl in
    // folder_. It prints only while apppath leads to data(); otherwise the exit code is 3.
    CommandResult PrintT1() const {
        return Run({"print", "RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"});
    }

    // Members are destroyed in reverse order, so db_ goes before the folder that holds its file.
    // Keep folder_ declared first.
    TempFolder folder_, scratch_;
    // Not const: the test with the unprivileged user points it at another path before its runs.
    std::string program_ = BinaryFolder() + "/tallyleaf";
    std::unique_ptr<FixtureDatabase> db_;
};

// Covers the ways a setting can get its value: written by config set (apppath), present in the
// file from the start (ReportLogo), a fixed default (Networkable), and a default worked out from
// another setting (DatabaseLocation).
TEST_F(ConfigCommandTest, ShowListsEverySettingWithItsValueStoreFileAndWhy) {
    ASSERT_EQ(Run({"config", "set", "Settings", "apppath", data()}).exitCode, 0);
    const CommandResult shown = Run({"config", "show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings";
    EXPECT_THAT(shown.out,
                HasSubstr("Settings are read from the machine-wide store: the store test's value under "
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Test was written to " +
                          machineFile() + " and read back unchanged"));
    EXPECT_THAT(shown.out, HasSubstr("Settings/apppath = " + data() + "\n  from the machine-wide store: " +
                                     machineFile() + ", " + key + "\n"));
    // For a setting no store holds, the text still names the file and key where it would be, so a
    // user knows where to put it.
    EXPECT_THAT(shown.out,
                HasSubstr("Settings/Networkable = 0\n  the default: no store holds it (it would be in " +
                          machineFile() + ", " + key + ")\n"));
    // The default of DatabaseLocation follows apppath, as the database's reader takes it.
    EXPECT_THAT(shown.out,
                HasSubstr("Settings/DatabaseLocation = " + data() + "/property.mdb\n  the default"));
    // "<Default>" is the literal text stored by SetUp, not a mark for a missing value, so the line
    // must name the store and not say "the default".
    EXPECT_THAT(shown.out,
                HasSubstr("Configure/ReportLogo = <Default>\n  from the machine-wide store: " +
                          machineFile() + ", HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Configure\n"));
}

// What config set writes, the report reads; what unset removes, it no
// longer reads.
TEST_F(ConfigCommandTest, SetAndUnsetChangeWhatTheComponentReads) {
    // Section and key are given in the wrong case on purpose. They are matched without regard to
    // case, and both the output and the file use the component's own spelling, Settings and
    // apppath.
    const CommandResult set = Run({"config", "set", "settings", "APPPATH", data()});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_THAT(set.out, HasSubstr("Settings/apppath = " + data() + "\n  from the machine-wide store"));
    EXPECT_THAT(TempFolder::read(machineFile()), HasSubstr("\"apppath\"=\"" + data() + "\""));
    // The name Ann Lee exists only in the database under data(), so finding it in the trace proves
    // that the report followed the new apppath.
    const CommandResult printed = PrintT1();
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_THAT(TempFolder::read(folder_.file("trace.jsonl")), HasSubstr("Ann Lee"));

    const CommandResult unset = Run({"config", "unset", "Settings", "apppath"});
    ASSERT_EQ(unset.exitCode, 0) << unset.err;
    // With the value gone, apppath falls back to the folder of the program itself.
    EXPECT_THAT(unset.out, HasSubstr("Settings/apppath = " + BinaryFolder() + "\n  the default"));
    // The name must vanish from the file altogether; an entry left with an empty value would fail
    // here.
    EXPECT_THAT(TempFolder::read(machineFile()), Not(HasSubstr("apppath")));
    // No database in the component folder: refused.
    EXPECT_EQ(PrintT1().exitCode, 3);
    // Removing what is not set does nothing.
    EXPECT_EQ(Run({"config", "unset", "Settings", "apppath"}).exitCode, 0);
}

TEST_F(ConfigCommandTest, NamesAndValuesItDoesNotTakeAreUsageErrors) {
    // The rows go from a misspelt key, a known key under the wrong section, a value of the wrong
    // type and a missing value to a missing and an unknown action. Each must exit with 2 and name
    // the mistake.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"config", "set", "Settings", "appath", "/x"},
         "the component reads no setting Settings appath; it reads Settings apppath, Settings Networkable, "
         "Settings DatabaseLocation, Configure ReportLogo"},
        {{"config", "unset", "Options", "apppath"}, "the component reads no setting Options apppath"},
        {{"config", "set", "Settings", "Networkable", "yes"},
         "Settings/Networkable takes a number, not \"yes\""},
        {{"config", "set", "Settings", "apppath"}, "SECTION KEY VALUE"},
        {{"config"}, "say what to do: show, set, unset"},
        {{"config", "list"}, "there is no 'list'; say one of: show, set, unset"},
    };
    for (const auto& c : cases) {
        const CommandResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.says << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.says));
    }
    // The refused key must not have reached the file. The check cannot be confused by the real
    // name, as "appath" is not contained in "apppath".
    EXPECT_THAT(TempFolder::read(machineFile()), Not(HasSubstr("appath")));
}

// A user who may not change the machine-wide file (setpriv when the tests
// run as root): config show says why the machine-wide store still serves,
// set writes the user's virtual store (the file stays as it was), and the
// administrator's value cannot be removed by the user.
TEST_F(ConfigCommandTest, AUserWhoMayNotChangeTheMachineFileWritesTheVirtualStore) {
    using tallyleaf::testing::kNobody;
    // Replaces the file from SetUp: now apppath is the administrator's value and ReportLogo is
    // absent, so a ReportLogo seen later can only come from the set below.
    folder_.write("registry.reg",
                  "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n"
                  "\"apppath\"=\"" +
                      data() + "\"\r\n");
    const std::string administrators = TempFolder::read(machineFile());
    const std::string home = folder_.file("home");
    // Made while folder_ can still be written to; once its mode is 0555, an ordinary user cannot
    // create entries in it.
    fs::create_directory(home);
    tallyleaf::testing::GiveTo(home, kNobody);
    tallyleaf::testing::GiveTo(scratch_.str(), kNobody);
    // The other user must be able to pass through folder_ to reach the registry file and home.
    // Then the file loses its write permission, and last the folder does: with a writable folder
    // the file could still be replaced by renaming a new one over it.
    fs::permissions(folder_.path(), fs::perms(0755));
    fs::permissions(machineFile(), fs::perms(0444));
    fs::permissions(folder_.path(), fs::perms(0555));
    // Must stay alive until the last Run below, as program_ may point into it.
    TempFolder programCopy;
    program_ = tallyleaf::testing::ProgramForAnotherUser(programCopy);
    std::vector<std::string> asNobody;
    // Root is not held back by permission bits, so the commands have to run as another user.
    // Without root, asNobody stays empty and the modes set above stop the test's own user.
    if (tallyleaf::testing::RunningAsRoot())
        asNobody = {"setpriv", "--reuid=" + std::to_string(kNobody.uid),
                    "--regid=" + std::to_string(kNobody.gid), "--clear-groups"};
    const std::string userFile = home + "/user.reg";
    // The virtual store lies beside the user's file, its name derived from it: user.reg gives
    // user.virtual-store.reg.
    const std::string virtualStore = home + "/user.virtual-store.reg";

    const CommandResult set =
        Run({"config", "set", "Configure", "ReportLogo", "/srv/logo.png"}, userFile, asNobody);
    const CommandResult shown = Run({"config", "show"}, userFile, asNobody);
    const CommandResult unset = Run({"config", "unset", "Settings", "apppath"}, userFile, asNobody);
    // All three commands run before the first assertion, and the permission is given back here,
    // because a failing ASSERT leaves the test at once and would leave a read-only folder that an
    // ordinary user cannot empty.
    fs::permissions(folder_.path(), fs::perms(0755));
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_THAT(
        set.out,
        HasSubstr("Configure/ReportLogo = /srv/logo.png\n  from this user's virtual store: " + virtualStore));
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out,
                HasSubstr(machineFile() + " cannot be written by this user, so the store test's value"));
    // The virtual store now exists but holds only ReportLogo, so apppath is still read from the
    // machine-wide file.
    EXPECT_THAT(shown.out, HasSubstr("Settings/apppath = " + data() +
                                     "\n  from the machine-wide store: " + machineFile()));
    // Status 1 and not 2: the names are valid, but the removal could not be done.
    EXPECT_EQ(unset.exitCode, 1) << unset.out;
    EXPECT_THAT(unset.err, HasSubstr("Cannot remove Settings/apppath: its value is in " + machineFile() +
                                     ", which this user may not change"));
    EXPECT_EQ(TempFolder::read(machineFile()), administrators);
}

TEST_F(ConfigCommandTest, TenantsAreListedByTheComponent) {
    ASSERT_EQ(Run({"config", "set", "Settings", "apppath", data()}).exitCode, 0);
    const CommandResult all = Run({"tenants"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // The rows come in order of code although T1 was inserted first. Columns are padded to their
    // widest entry plus two spaces, so T0's line ends in two spaces where its address would be.
    EXPECT_EQ(all.out,
              "CODE  NAME     PROPERTY  START       END         E-MAIL\n"
              "T0    Bo Old   P1        01/01/2020  06/30/2025  \n"
              "T1    Ann Lee  P1        01/01/2026  -           ann@example.com\n");
    // On this day T0 has been over for a year, while T1 has no end and still counts as active.
    const CommandResult running = Run({"tenants", "--where-active-on", "2026-06-30"});
    ASSERT_EQ(running.exitCode, 0) << running.err;
    EXPECT_THAT(running.out, HasSubstr("T1 "));
    EXPECT_THAT(running.out, Not(HasSubstr("T0 ")));
    // The date is well formed but February has no 30th day. It is a usage error with status 2,
    // unlike the database that cannot be opened below, which gives 1.
    const CommandResult badDate = Run({"tenants", "--where-active-on", "2026-02-30"});
    EXPECT_EQ(badDate.exitCode, 2);
    EXPECT_THAT(badDate.err, HasSubstr("--where-active-on \"2026-02-30\" is not a date"));
    // config set accepts a folder that does not exist; the mistake shows only when a command needs
    // the database.
    ASSERT_EQ(Run({"config", "set", "Settings", "apppath", folder_.file("nowhere")}).exitCode, 0);
    const CommandResult missing = Run({"tenants"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("Cannot list the tenancies: the database could not be opened"));
}

// Every tenant code the --help texts use is one of the sample database's.
TEST(HelpExamplesTest, UseTenantCodesOfTheSampleDatabase) {
    TempFolder folder;
    const std::map<std::string, std::string> environment{
        {"LC_ALL", "C"},
        {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
        {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")}};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), BinaryFolder() + "/tallyleaf");
        return tallyleaf::testing::RunCommand(args, environment, folder);
    };
    ASSERT_EQ(run({"sample-db", folder.file("property.mdb"), "--tenants", "200"}).exitCode, 0);
    // Points the component at the folder that holds the new property.mdb, so that tenants lists
    // the sample database.
    ASSERT_EQ(run({"config", "set", "Settings", "apppath", folder.str()}).exitCode, 0);
    const CommandResult tenants = run({"tenants"});
    ASSERT_EQ(tenants.exitCode, 0) << tenants.err;
    std::set<std::string> codes;
    std::istringstream lines(tenants.out);
    // The code is the text before the first space: "T1    Ann Lee" gives T1. A line without a
    // space would go in whole, and the heading adds CODE.
    for (std::string line; std::getline(lines, line);) codes.insert(line.substr(0, line.find(' ')));
    // The examples: the lines that run the command.
    std::string help;
    // Only lines indented by two spaces that start with the command count as examples, so an
    // option's description that mentions --tenant is not taken for one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"print", "--help"}}) {
        std::istringstream text(run(args).out);
        for (std::string line; std::getline(text, line);)
            if (line.starts_with("  tallyleaf ")) help += line + "\n";
    }
    // The code may be quoted or bare: --tenant "T1" --from and --tenant T1 --from both give T1.
    const std::regex tenant("--tenant \"?([^\" ]+)\"?");
    int examples = 0;
    for (std::sregex_iterator it(help.begin(), help.end(), tenant), end; it != end; ++it, ++examples)
        EXPECT_TRUE(codes.count((*it)[1].str())) << (*it)[1].str() << " is no tenant of the sample database";
    // Without a minimum the test would pass with nothing checked if the layout of the help changed
    // and no example was found.
    EXPECT_GE(examples, 3);
}

}  // namespace
}  // namespace tallyleaf::host
