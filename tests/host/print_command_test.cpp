// tallyleaf print end to end: the host protocol through the real component
// and engine, against small fixture databases, read back from the trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "support/drawn_text.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/program_for_user.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/unprivileged_user.h"

namespace tallyleaf::host {
namespace {

using nlohmann::json;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::TempFolder;

// The result is a std::string, which is what lets the SQL below be joined with plus signs: two
// bare literals on either side of a plus would not compile. Its text goes into the statement as it
// stands, without quotes added here.
std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

// Each test gets a new instance, so a folder, a database and a registry file of its own. A test
// changes the seeded data if it needs to, runs the program as a separate process through Print,
// and then reads what was printed from the trace that process left, through Events and Printed.
class PrintCommandTest : public ::testing::Test {
protected:
    // The amounts are chosen so that one period is settled and one is open: T1 owes 100 for
    // January and 100 for February, and the single payment of 100 on 3 January covers the first.
    // The tests that count rows or compare totals depend on this, so a row added here changes
    // their expected values.
    void SetUp() override {
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', "
            "'Northside', NULL);"
            "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
            "ended]) values "
            "('T1', 'P1', 'Ann Lee', 'ann@example.com', 500, " +
            D(2026, 1, 1) +
            ", 0);"
            "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
            "(1, 'T1', " +
            D(2026, 1, 1) + ", " + D(2026, 1, 31) +
            ", 100),"
            "(2, 'T1', " +
            D(2026, 2, 1) + ", " + D(2026, 2, 28) +
            ", 100);"
            "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
            "values "
            "(11, 'T1', 'RENT', 100, " +
            D(2026, 1, 3) + ", 'jan');");
        // The program finds property.mdb through this setting, so the folder written here must be
        // the one db lies in. A test that moves the database has to write the file again before it
        // calls Print.
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
    }

    // With no output given, the trace is itself the output. With one given, the report goes there
    // and the trace is written beside it through PRINTWELL_TRACE, so Events and Printed work the
    // same for a PDF or an e-mail. Further variables are set by the tests with setenv, which
    // relies on the child inheriting this process's environment.
    CommandResult Print(std::vector<std::string> extra, const std::string& output = "") {
        // The folder is asked for at each call, not kept, so a test can point TALLYLEAF_BIN at
        // another folder and have the next Print run the program from there.
        std::vector<std::string> args{BinaryFolder() + "/tallyleaf", "print"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tallyleaf::testing::RunCommand(
            args,
            {{"LC_ALL", "C"},
             {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
             {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
             {"PRINTWELL_OUTPUT", output.empty() ? "trace:" + trace() : output},
             {"PRINTWELL_TRACE", output.empty() ? "" : trace()}},
            folder);
    }
    std::string trace() const { return folder.file("trace.jsonl"); }
    // The trace holds one JSON object per line, in the order the events happened, so front() and
    // back() are the first and last events of the run. Blank lines are skipped because json::parse
    // throws on empty text, as it does on a line cut short.
    std::vector<json> Events() const {
        std::vector<json> events;
        std::istringstream lines(TempFolder::read(trace()));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) events.push_back(json::parse(line));
        return events;
    }
    std::vector<json> Printed(const std::string& section) const {
        std::vector<json> out;
        // The test of the event's kind must come first: on a const json object, operator[] with a
        // key that is not there is undefined, and an event of another kind need not have a
        // section. Section names are compared with their case, so "Header" and "detail" must be
        // written as the trace has them.
        for (const auto& e : Events())
            if (e["event"] == "print" && e["section"] == section) out.push_back(e["fields"]);
        return out;
    }

    // The order of these two members matters. The database's path is made from the folder, so the
    // folder must be constructed first, and members are destroyed in reverse, so the database
    // object goes before the folder it lies in.
    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
};

TEST_F(PrintCommandTest, PrintsTheRentSummaryOfATenant) {
    auto result = Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // An exit code of 0 is not enough here: a warning that does not stop the report would still
    // show as text on the error stream.
    EXPECT_EQ(result.err, "");
    auto header = Printed("Header");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0]["Name"], "Ann Lee");
    EXPECT_EQ(header[0]["Address2"], "Northside");
    // The seeded address3 is NULL and must arrive as an empty text, neither left out of the fields
    // nor printed as a word.
    EXPECT_EQ(header[0]["Address3"], "");
    EXPECT_EQ(header[0]["period"], "01/01/2026");
    auto detail = Printed("detail");
    ASSERT_EQ(detail.size(), 2u);
    // January's row shows the 100.00 paid on 3 January. February has no payment, so its 100.00
    // stays due, and the footer's total is 0 + 100 = 100.00.
    EXPECT_EQ(detail[0]["paid"], "100.00");
    EXPECT_EQ(detail[1]["due"], "100.00");
    auto footer = Printed("footer");
    ASSERT_EQ(footer.size(), 1u);
    EXPECT_EQ(footer[0]["total"], "100.00");
    auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "load");
    EXPECT_EQ(events.back()["event"], "end");
    EXPECT_EQ(events.back()["cancelled"], false);
}

// A user who may not change the machine-wide registry file (the real thing:
// setpriv when the tests run as root) reads the administrator's apppath
// from it and prints; the file is left as it was, the store test's value
// goes to the user's virtual store and the class registrations to the
// user's own file.
TEST_F(PrintCommandTest, AUserWhoMayNotChangeTheMachineFileReadsTheAdministratorsSettings) {
    namespace fs = std::filesystem;
    using tallyleaf::testing::kNobody;
    // Read before the run, to be compared byte for byte with the file afterwards.
    const std::string administrators = TempFolder::read(folder.file("registry.reg"));
    const std::string home = folder.file("home");
    fs::create_directory(home);
    // The home folder changes owner while the folder around it can still be altered. It is the one
    // place under that folder where the other user can write, so the user's registry files, the
    // cache and the trace are all sent there.
    tallyleaf::testing::GiveTo(home, kNobody);
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(folder.file("registry.reg"), fs::perms(0444));
    // Taking write permission from the file alone would not protect it: whoever may write to the
    // folder can put a new file in its place by renaming. With the folder at 0555 neither way is
    // open.
    fs::permissions(folder.path(), fs::perms(0555));
    std::vector<std::string> args;
    // Root is not held back by permission bits, so as root the run would prove nothing; setpriv
    // drops to the other user first. For an ordinary user the bits set above are enough, and the
    // command starts without a prefix.
    if (tallyleaf::testing::RunningAsRoot()) {
        args = {"setpriv", "--reuid=" + std::to_string(kNobody.uid), "--regid=" + std::to_string(kNobody.gid),
                "--clear-groups"};
    }
    for (const char* arg :
         {"print", "RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"})
        args.push_back(arg);
    // RunCommand gets scratch instead of the fixture's folder, which is read-only by now. Both
    // folders must outlive the run, since programCopy holds the program being started.
    TempFolder scratch, programCopy;
    // The program's path goes in front of the eight report arguments just added and behind
    // whatever precedes them. As root there are 4 + 8 = 12 arguments, so it lands at index 4,
    // after the setpriv options; otherwise there are 8 and it lands at index 0. Adding a report
    // argument means changing the 8.
    args.insert(args.begin() + (args.size() - 8), tallyleaf::testing::ProgramForAnotherUser(programCopy));
    const std::string trace = home + "/trace.jsonl";
    auto result = tallyleaf::testing::RunCommand(args,
                                                 {{"LC_ALL", "C"},
                                                  {"HOME", home},
                                                  {"XDG_CACHE_HOME", home + "/.cache"},
                                                  {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                                  {"TALLYLEAF_USER_REGISTRY", home + "/user.reg"},
                                                  {"PRINTWELL_OUTPUT", "trace:" + trace}},
                                                 scratch);
    // Write permission comes back before the first ASSERT, because a failing ASSERT returns at
    // once and the entries of a read-only folder cannot be deleted by an ordinary user.
    fs::permissions(folder.path(), fs::perms(0755));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no message about the database's path";
    EXPECT_NE(TempFolder::read(trace).find("\"Ann Lee\""), std::string::npos) << "the statement printed";
    EXPECT_EQ(TempFolder::read(folder.file("registry.reg")), administrators);
    EXPECT_NE(
        TempFolder::read(home + "/user.virtual-store.reg")
            .find(
                "[HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Quillbrook\\Test]"),
        std::string::npos);
    EXPECT_NE(TempFolder::read(home + "/user.reg")
                  .find("[HKEY_CURRENT_USER\\Software\\Classes\\Printwell.Report\\CLSID]"),
              std::string::npos);
}

TEST_F(PrintCommandTest, RefusalsShowTheirMessageAndCancel) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const auto& c :
         {Case{{"RentSummary", "--from", "2026-01-01", "--to", "2026-12-31"},
               "Tallyleaf: A tenant selection is required.\n"},
          Case{{"RentSummary", "--tenant", "NOBODY", "--from", "2026-01-01", "--to", "2026-12-31"},
               "Tallyleaf: Cant find tenant record.\n"}}) {
        // The cases share one trace path, so the last case's trace is removed first; the two
        // events counted below can then only be this run's.
        std::remove(trace().c_str());
        auto result = Print(c.args);
        EXPECT_EQ(result.exitCode, 3) << result.err;
        // The whole error stream is compared: the component's message comes first, followed by the
        // command's own line, and nothing else may be there.
        EXPECT_EQ(result.err, c.message + "tallyleaf print: the report ended without printing anything.\n");
        auto events = Events();
        // Two events, the second of them the end, leave no room for a printed section, so a
        // refusal that had already put out a header would fail here.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1]["event"], "end");
        EXPECT_EQ(events[1]["cancelled"], true);
    }
}

TEST_F(PrintCommandTest, ErrorsReachTheHostWithNumberAndHresult) {
    auto missingFrom = Print({"RentSummary", "--tenant", "T1", "--to", "2026-12-31"});
    EXPECT_EQ(missingFrom.exitCode, 1);
    // rfind with a start position of 0 can match only at the beginning, so a result of 0 means the
    // message starts with this text; more may follow it. The HRESULT carries the error number in
    // its low 16 bits: 0x800A0005 for error 5.
    EXPECT_EQ(
        missingFrom.err.rfind("tallyleaf: error 5 (0x800A0005): Invalid procedure call or argument: the "
                              "parameter 'DateFrom' was never set.",
                              0),
        0u)
        << missingFrom.err;
}

// The definition path is the component folder, "/", the name as given and
// ".rdn": a host that keeps its definitions in a folder of their own names
// them with the folder part, below the component folder or beside it.
TEST_F(PrintCommandTest, DefinitionInAnotherFolderPrints) {
    // This folder is made inside the shared binary folder, so the process id keeps test processes
    // that run at the same time from using, and then deleting, each other's copy.
    const std::filesystem::path inside =
        std::filesystem::path(BinaryFolder()) / ("reports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(inside);
    // The cleanup sits in a destructor so that it also runs when an ASSERT below returns early. It
    // must be held in a named variable, as a temporary would delete the folder at once. The
    // error_code form of remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    struct RemovedAtTheEnd {
        std::filesystem::path path;
        ~RemovedAtTheEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{inside};
    std::filesystem::copy_file(BinaryFolder() + "/RentSummary.rdn", inside / "Rent.rdn");
    std::filesystem::create_directories(folder.path() / "defs");
    std::filesystem::copy_file(BinaryFolder() + "/RentSummary.rdn", folder.path() / "defs" / "Rent.rdn");
    // One "../" is added for each part of the binary folder's path, which climbs to the root. For
    // /b/bin the loop sees /b/bin and /b and stops at /, giving "../../". The folder's own path
    // follows without its leading slash, so /tmp/x becomes "../../tmp/x/defs/Rent".
    std::string up;
    for (auto part = std::filesystem::path(BinaryFolder()); part.has_relative_path();
         part = part.parent_path())
        up += "../";
    const struct {
        std::string name;
        std::string loaded;
    } cases[] = {
        {inside.filename().string() + "/Rent", (inside / "Rent.rdn").string()},
        {up + folder.str().substr(1) + "/defs/Rent",
         BinaryFolder() + "/" + up + folder.str().substr(1) + "/defs/Rent.rdn"},
    };
    for (const auto& c : cases) {
        std::remove(trace().c_str());
        auto result = Print({c.name, "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        auto events = Events();
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.front()["event"], "load");
        // Both sides are resolved before they are compared, because the same file can be spelled
        // with or without the climbing "../" parts and through symbolic links.
        EXPECT_EQ(std::filesystem::weakly_canonical(events.front()["path"].get<std::string>()),
                  std::filesystem::weakly_canonical(c.loaded))
            << events.front().dump();
        EXPECT_EQ(Printed("Header").size(), 1u) << c.name;
    }
}

TEST_F(PrintCommandTest, EmailRouteAddressesTheTenantWithTheRentSummarySubject) {
    // The folder is created beforehand and starts empty, so the count of messages further down is
    // the count this run wrote.
    const std::string outbox = folder.file("outbox");
    std::filesystem::create_directories(outbox);
    ::setenv("PRINTWELL_MAIL_FROM", "statements@example.com", 1);
    auto result = Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"},
                        "email-outbox:" + outbox);
    ::unsetenv("PRINTWELL_MAIL_FROM");
    // The sender variable is already unset at this point. Were it unset after this check, a
    // failure would return early and leave it set for later tests in the same process.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "end");
    EXPECT_EQ(events.back()["outputMode"], 7);
    // The address comes from the email column of the seeded tenancy; nothing on the command line
    // names it. It is checked twice, in the engine's closing event and in the message file itself.
    EXPECT_EQ(events.back()["emailAddress"], "ann@example.com");
    EXPECT_EQ(events.back()["emailSubject"], "Rent Summary");
    std::vector<std::string> messages;
    for (const auto& entry : std::filesystem::directory_iterator(outbox)) messages.push_back(entry.path());
    ASSERT_EQ(messages.size(), 1u);
    const std::string message = TempFolder::read(messages[0]);
    EXPECT_NE(message.find("To: ann@example.com"), std::string::npos);
    EXPECT_NE(message.find("Subject: Rent Summary"), std::string::npos);
}

// The shared objects a command run loaded, by file name, as the dynamic
// loader records them (LD_DEBUG=files writes one line per object it maps).
std::set<std::string> LoadedObjects(const TempFolder& folder, const std::string& prefix) {
    std::set<std::string> names;
    // The loader's lines have the form file=NAME [0]; with the number of the link namespace in the
    // brackets. Requiring the brackets and the semicolon keeps other lines of the log from
    // matching.
    const std::regex mapped(R"(file=(\S+) \[[0-9]+\];)");
    for (const auto& entry : std::filesystem::directory_iterator(folder.str())) {
        // The loader adds a dot and the process id to the name in LD_DEBUG_OUTPUT, so one run can
        // leave several files, one per process. Matching the prefix with its dot keeps "loaded-1"
        // from also taking in a file of "loaded-10".
        if (entry.path().filename().string().rfind(prefix + ".", 0) != 0) continue;
        const std::string log = TempFolder::read(entry.path().string());
        // One object can appear in the log many times, as a bare name where it is needed and as a
        // full path where it was found. Cutting each to its file name and collecting them in a set
        // makes count() either 0 or 1.
        for (std::sregex_iterator it(log.begin(), log.end(), mapped), end; it != end; ++it)
            names.insert(std::filesystem::path((*it)[1].str()).filename().string());
    }
    return names;
}

// The e-mail and printer outputs are libraries of their own, loaded only
// when a report goes out that way: a run to a PDF file (or a trace) maps
// neither them nor the large libraries they pull in.
TEST_F(PrintCommandTest, EachOutputLoadsOnlyTheLibrariesItNeeds) {
    std::filesystem::create_directories(folder.file("outbox"));
    const std::vector<std::string> mail{"libprintwell-mail.so", "libgmime-3.0.so.0", "libcurl.so.4"},
        printer{"libprintwell-printer.so", "libcups.so.2"};
    const struct {
        std::string output;
        bool mailLoaded, printerLoaded;
    } cases[] = {{"pdf:" + folder.file("statement.pdf"), false, false},
                 {"trace:" + trace(), false, false},
                 {"email-outbox:" + folder.file("outbox"), true, false},
                 {"printer:no-such-queue", false, true}};
    ::setenv("PRINTWELL_MAIL_FROM", "statements@example.com", 1);
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // nothing listens there: the job fails at once
    ::setenv("LD_DEBUG", "files", 1);
    int run = 0;
    for (const auto& c : cases) {
        // Each run logs under its own prefix, loaded-1 to loaded-4, because all the logs stay in
        // the same folder and a shared name would mix one run's libraries into the next. The
        // loader reads these variables when a program starts, so this test process is not logged
        // itself.
        const std::string prefix = "loaded-" + std::to_string(++run);
        ::setenv("LD_DEBUG_OUTPUT", folder.file(prefix).c_str(), 1);
        const auto result =
            Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"}, c.output);
        // Success is expected exactly where the printer library is not: the three other outputs
        // must exit with 0, while the printer run must fail, having no print server to reach.
        EXPECT_EQ(result.exitCode == 0, !c.printerLoaded) << c.output << ": " << result.err;
        const std::set<std::string> loaded = LoadedObjects(folder, prefix);
        // Without this check a missing or empty log would make each "not loaded" expectation below
        // pass without having tested anything.
        ASSERT_TRUE(loaded.count("libprintwell.so")) << c.output << ": no record of the engine";
        for (const auto& name : mail)
            EXPECT_EQ(loaded.count(name) == 1, c.mailLoaded) << c.output << ": " << name;
        for (const auto& name : printer)
            EXPECT_EQ(loaded.count(name) == 1, c.printerLoaded) << c.output << ": " << name;
    }
    for (const char* name : {"LD_DEBUG", "LD_DEBUG_OUTPUT", "CUPS_SERVER", "PRINTWELL_MAIL_FROM"})
        ::unsetenv(name);
}

// Decoding and coding pictures is a library of its own too: a report whose
// logo the cache folder holds maps neither it nor gdk-pixbuf and openjpeg,
// and prints the same statement as the run that coded the logo.
TEST_F(PrintCommandTest, ALogoTheCacheHoldsIsShownWithoutThePictureLibraries) {
    const std::vector<std::string> pictures{"libprintwell-pictures.so", "libgdk_pixbuf-2.0.so.0",
                                            "libopenjp2.so.7"};
    ::setenv("PRINTWELL_CACHE_DIR", folder.file("cache").c_str(), 1);
    ::setenv("SOURCE_DATE_EPOCH", "1767225600", 1);
    ::setenv("LD_DEBUG", "files", 1);
    std::vector<std::string> statements;
    // The order of the two runs is the test: the cache folder does not exist before the first,
    // which has to code the logo and store it, and the second finds it there. Only the cache and
    // the names of the log and the PDF carry over or differ; SOURCE_DATE_EPOCH fixes the time so
    // that the two files can be equal.
    for (const bool cached : {false, true}) {
        const std::string prefix = cached ? "loaded-cached" : "loaded-first";
        ::setenv("LD_DEBUG_OUTPUT", folder.file(prefix).c_str(), 1);
        const std::string pdf = folder.file(prefix + ".pdf");
        const auto result = Print(
            {"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"}, "pdf:" + pdf);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::set<std::string> loaded = LoadedObjects(folder, prefix);
        ASSERT_TRUE(loaded.count("libprintwell.so")) << prefix << ": no record of the engine";
        for (const auto& name : pictures)
            EXPECT_EQ(loaded.count(name) == 1, !cached) << prefix << ": " << name;
        statements.push_back(TempFolder::read(pdf));
    }
    for (const char* name : {"LD_DEBUG", "LD_DEBUG_OUTPUT", "SOURCE_DATE_EPOCH", "PRINTWELL_CACHE_DIR"})
        ::unsetenv(name);
    // JPXDecode is the PDF filter for JPEG 2000 images, so its name in the file's bytes shows that
    // a picture is embedded. Two statements that both lacked the logo would also be equal, which
    // is why this is checked as well.
    EXPECT_NE(statements[0].find("/JPXDecode"), std::string::npos) << "the logo is not in the statement";
    // Comparing inside EXPECT_TRUE keeps a failure from writing the bytes of two whole PDF files
    // into the test's output, as EXPECT_EQ would.
    EXPECT_TRUE(statements[0] == statements[1]) << "the statements differ";
}

// Without the picture library a logo the cache does not hold is left out,
// once, with a message that names the library and what to do; the
// statement prints.
TEST_F(PrintCommandTest, AMissingPictureLibraryLeavesTheLogoOutAndSaysWhy) {
    const std::string bin = folder.file("bin");
    std::filesystem::create_directories(bin);
    // The run needs a complete program folder that lacks just this library, so the regular files
    // are copied one by one. Test programs and benchmarks are left out because the program does
    // not need them, and the real binary folder stays untouched for other tests.
    for (const auto& entry : std::filesystem::directory_iterator(BinaryFolder())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "libprintwell-pictures.so" && name.rfind("test_", 0) != 0 &&
            name.find("_bench") == std::string::npos)
            std::filesystem::copy_file(entry.path(), bin + "/" + name);
    }
    // This must be read before TALLYLEAF_BIN is changed, since BinaryFolder follows that variable;
    // read later, it would give the copy, and the following tests would look for the program in a
    // folder that is gone.
    const std::string built = BinaryFolder();
    ::setenv("TALLYLEAF_BIN", bin.c_str(), 1);
    ::setenv("PRINTWELL_CACHE_DIR", folder.file("cache").c_str(), 1);
    // The cache folder is new and empty here. With a logo already in it the picture library would
    // not be asked for, and its absence would go unnoticed.
    const auto written =
        Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"},
              "pdf:" + folder.file("statement.pdf"));
    ::setenv("TALLYLEAF_BIN", built.c_str(), 1);
    ::unsetenv("PRINTWELL_CACHE_DIR");
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_NE(written.err.find("reportlogo.bmp is not shown"), std::string::npos) << written.err;
    EXPECT_NE(written.err.find("libprintwell-pictures.so cannot be loaded"), std::string::npos)
        << written.err;
    EXPECT_NE(written.err.find("install it beside libprintwell.so."), std::string::npos) << written.err;
    EXPECT_EQ(written.err.find("gdk-pixbuf can read"), std::string::npos) << written.err;
    // The name is looked for in the text pdftotext extracts, since page content in a PDF is
    // usually compressed and cannot be searched as bytes. The filter name below is part of an
    // object's dictionary, so there the raw file is read.
    EXPECT_NE(tallyleaf::testing::CommandOutput("pdftotext '" + folder.file("statement.pdf") + "' -")
                  .find("Ann Lee"),
              std::string::npos);
    EXPECT_EQ(TempFolder::read(folder.file("statement.pdf")).find("/JPXDecode"), std::string::npos);
}

// An output library missing from the engine's folder stops only its own
// output, with an error that names the file and what to do.
TEST_F(PrintCommandTest, AMissingOutputLibraryIsNamedInItsError) {
    const std::string bin = folder.file("bin");
    std::filesystem::create_directories(bin);
    for (const auto& entry : std::filesystem::directory_iterator(BinaryFolder())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "libprintwell-mail.so" && name.rfind("test_", 0) != 0 &&
            name.find("_bench") == std::string::npos)
            std::filesystem::copy_file(entry.path(), bin + "/" + name);
    }
    std::filesystem::create_directories(folder.file("outbox"));
    ::setenv("PRINTWELL_MAIL_FROM", "statements@example.com", 1);
    const std::string built = BinaryFolder();
    ::setenv("TALLYLEAF_BIN", bin.c_str(), 1);
    const std::vector<std::string> request{"RentSummary", "--tenant", "T1",        "--from",
                                           "2026-01-01",  "--to",     "2026-12-31"};
    // Both runs use the same incomplete folder and the same request and differ only in the output,
    // so the second one succeeding shows that the missing file harms nothing but the mail.
    const auto mailed = Print(request, "email-outbox:" + folder.file("outbox"));
    const auto written = Print(request, "pdf:" + folder.file("statement.pdf"));
    ::setenv("TALLYLEAF_BIN", built.c_str(), 1);
    ::unsetenv("PRINTWELL_MAIL_FROM");
    EXPECT_NE(mailed.exitCode, 0);
    EXPECT_NE(mailed.err.find("libprintwell-mail.so cannot be loaded"), std::string::npos) << mailed.err;
    EXPECT_NE(mailed.err.find("Install it beside libprintwell.so"), std::string::npos) << mailed.err;
    // The failed run must not leave a message behind, not even part of one, that something could
    // later send.
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("outbox")));
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(std::filesystem::exists(folder.file("statement.pdf")));
}

// Data at the edges of what texts and dates hold: Unicode noncharacters in
// a tenant's name and address (which a PDF cannot hold) print as U+FFFD, and
// a period ending on 31 December 9999, the last day there is, prints with
// its payment on that day.
TEST_F(PrintCommandTest, TextsAndDatesAtTheEdgesPrint) {
    // The escapes are UTF-8 for U+FFFE, U+10FFFF, U+FDD0 and U+FFFF, so both three-byte and
    // four-byte forms occur, in the middle and at the end of a text. A hex escape in C++ takes in
    // all hex digits that follow it, so the character after each must not be one: here they are a
    // space, an S, a quote or the next backslash.
    db.Exec(
        "insert into tenancy (reference, [property code], name, email, bond, [when started], [when ended]) "
        "values ('EDGE', 'P1', 'Ann\xEF\xBF\xBE Lee\xF4\x8F\xBF\xBF', NULL, 0, " +
        D(9999, 12, 1) + ", " + D(9999, 12, 31) +
        ");"
        "update property set address1 = '1 High\xEF\xB7\x90St\xEF\xBF\xBF' where code = 'P1';"
        "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
        "(9, 'EDGE', " +
        D(9999, 12, 1) + ", " + D(9999, 12, 31) +
        ", 80);"
        "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
        "values (99, 'EDGE', 'RENT', 30, " +
        FixtureDatabase::Day(9999, 12, 31, 18, 0) + ", 'last evening');");
    const std::string pdf = folder.file("edge.pdf");
    auto result = Print({"RentSummary", "--tenant", "EDGE", "--from", "9999-01-01", "--to", "9999-12-31"},
                        "pdf:" + pdf);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string text =
        tallyleaf::testing::RunCommand({"pdftotext", "-layout", pdf, "-"}, {}, folder).out;
    // U+FFFD in UTF-8. One is expected for each character replaced, not for each byte: the four
    // bytes of U+10FFFF after "Lee" give a single mark.
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_NE(text.find("Ann" + r + " Lee" + r), std::string::npos) << text;
    EXPECT_NE(text.find("1 High" + r + "St" + r), std::string::npos) << text;
    EXPECT_NE(text.find("12/01/9999 to 12/31/9999"), std::string::npos) << text;
    auto detail = Printed("detail");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0]["To"], "12/31/9999");
    EXPECT_EQ(detail[0]["DueDate"], "99");
    EXPECT_EQ(detail[0]["paydate"], "12/31/9999");
    // 80 due less the 30 paid leaves 50.00. The payment is dated 18:00 on the last day, later than
    // the period's end date at midnight, so it counts only if the whole of that day belongs to the
    // period.
    EXPECT_EQ(detail[0]["due"], "50.00");
}

// The folder setting is read whatever its length: a database in a folder
// named by a path longer than 1 KiB is found there. (The path repeats "./",
// since the database engine opens files whose resolved path is at most 512
// bytes.)
TEST_F(PrintCommandTest, AnAppPathLongerThanOneKibibyteIsUsed) {
    const std::filesystem::path data = folder.path() / "data";
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(db.path(), data / "property.mdb");
    // With the original gone, a program that cut the setting short or fell back to the fixture's
    // folder would find no database, so the name in the header can only come from the copy.
    std::filesystem::remove(db.path());  // only the data folder has a database now
    std::string appPath = folder.str();
    // Each round adds two characters that change nothing in where the path leads: 600 rounds give
    // 1200, past 1024 whatever the length of the temporary folder's name, while the resolved path
    // stays just the folder and "/data".
    for (int i = 0; i < 600; ++i) appPath += "/.";
    appPath += "/data";
    ASSERT_GT(appPath.size(), 1024u);
    folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(appPath));
    auto result = Print({"RentSummary", "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto header = Printed("Header");
    ASSERT_EQ(header.size(), 1u) << result.out << result.err << TempFolder::read(trace());
    EXPECT_EQ(header[0]["Name"], "Ann Lee");
}

// PrintReport returns without a word for a missing definition, so the
// command looks first, names the file it looked for and the reports there
// are, and runs nothing.
TEST_F(PrintCommandTest, MissingDefinitionIsNamedWithTheReportsThereAre) {
    struct Case {
        std::string report;
        std::string lookedFor;
        std::string offered;
    };
    std::filesystem::create_directories(folder.path() / "defs");
    // The copies are real definitions, so they could be printed, and their names differ from the
    // report asked for. The text file beside them must not be offered, as it has another
    // extension.
    folder.write("defs/Arrears.rdn", TempFolder::read(BinaryFolder() + "/RentSummary.rdn"));
    folder.write("defs/Zeta.rdn", TempFolder::read(BinaryFolder() + "/RentSummary.rdn"));
    folder.write("defs/.Hidden.rdn", TempFolder::read(BinaryFolder() + "/RentSummary.rdn"));
    folder.write("defs/notes.txt", "not a definition");
    std::string up;
    for (auto part = std::filesystem::path(BinaryFolder()); part.has_relative_path();
         part = part.parent_path())
        up += "../";
    const std::string defs = up + folder.str().substr(1) + "/defs/";
    // The first two rows look in the component folder; the second shows that a name typed with its
    // extension gets another one. In the third the reports offered keep the folder part of the
    // request, so they can be typed as shown.
    const Case cases[] = {
        {"NoSuchReport", BinaryFolder() + "/NoSuchReport.rdn", "RentSummary"},
        {"RentSummary.rdn", BinaryFolder() + "/RentSummary.rdn.rdn", "RentSummary"},
        {defs + "Rent", BinaryFolder() + "/" + defs + "Rent.rdn", defs + "Arrears, " + defs + "Zeta."},
        {defs + ".Hidden", BinaryFolder() + "/" + defs + ".Hidden.rdn", defs + "Arrears, " + defs + "Zeta."},
    };
    for (const auto& c : cases) {
        auto result = Print({c.report, "--tenant", "T1", "--from", "2026-01-01", "--to", "2026-12-31"});
        // The code 4 sets this apart from a report that was refused, which gives 3, and from one
        // that failed with an error, which gives 1.
        EXPECT_EQ(result.exitCode, 4) << c.report;
        EXPECT_NE(result.err.find("there is no report definition \"" + c.report + "\": " + c.lookedFor +
                                  " is not a file"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(" holds: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.offered), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Hidden, "), std::string::npos) << result.err;
        // No trace file means that the engine was not started at all. The loop does not remove the
        // file between cases for that reason: one written by any of them fails the test.
        EXPECT_FALSE(std::filesystem::exists(trace())) << c.report;
    }
}

// An output that fails names what the user typed, not the environment
// variable the command did not use.
TEST_F(PrintCommandTest, AnOutputThatFailsNamesTheOptionAsTyped) {
    // Each output is one that cannot work: nothing can be created under /proc, even by root, and
    // the printer's server does not answer. The expected text repeats the option with its value
    // just as it was given.
    const struct {
        std::string output;
        std::string says;
    } cases[] = {
        {"trace:/proc/tallyleaf-none/run.jsonl", "Check --output trace:/proc/tallyleaf-none/run.jsonl,"},
        {"email-outbox:/proc/tallyleaf-none",
         "The output was given as --output email-outbox:/proc/tallyleaf-none."},
        {"printer:Office", "The output was given as --output printer:Office."},
    };
    for (const auto& c : cases) {
        // The arguments are put together here instead of through Print, because Print passes the
        // output in PRINTWELL_OUTPUT, and this test is about the --output option.
        std::vector<std::string> args{BinaryFolder() + "/tallyleaf",
                                      "print",
                                      "RentSummary",
                                      "--tenant",
                                      "T1",
                                      "--from",
                                      "2026-01-01",
                                      "--to",
                                      "2026-12-31",
                                      "--output",
                                      c.output};
        // PRINTWELL_OUTPUT is set to something else on purpose of the comparison: the option has
        // to win over it, and a message that named the wrong source would then be caught by the
        // last check of the loop.
        auto result = tallyleaf::testing::RunCommand(args,
                                                     {{"LC_ALL", "C"},
                                                      {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                                      {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                                                      {"PRINTWELL_OUTPUT", "preview"},
                                                      {"PRINTWELL_TRACE", ""},
                                                      {"PRINTWELL_MAIL_FROM", "reports@example.com"},
                                                      {"CUPS_SERVER", "127.0.0.1:1"}},
                                                     folder);
        EXPECT_EQ(result.exitCode, 1) << c.output << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("PRINTWELL_OUTPUT"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace tallyleaf::host
