// Faults in everything a report run stands on, injected one at a time into
// an otherwise working setup, and what follows from each: the messages the
// user sees (the host writes message boxes to standard error), whether the
// host gets an error (exit status 1 and "tallyleaf: error N ...") or a normal
// return, that every error reaching the host says what to do, and that the
// fault leaves nothing half-written behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "support/fixture_database.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

std::string RegistryText(const std::string& key, const std::string& values) {
    return "REGEDIT4\r\n\r\n[" + key + "]\r\n" + values;
}
const std::string kMachineSettings = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings";
const std::string kUserSettings =
    "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillbrook\\Settings";

// Nothing is escaped here, so neither name nor value may hold a quote or a backslash. The folder
// paths passed in use forward slashes.
std::string Quoted(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\r\n";
}

// Bytes that are no format at all, the same on every run.
std::string Garbage(std::size_t size, unsigned seed) {
    // The standard fixes the sequence mt19937 yields for a given seed, so a check can call Garbage
    // again with the same arguments and compare byte for byte instead of keeping a copy.
    std::mt19937 random(seed);
    // These 10 bytes give the text a short first line that is certainly no registry or database
    // header. Garbage(2000, 7) is these 10 plus 1990 random bytes; a size below 10 still returns
    // all 10.
    std::string bytes = "\x01 garbage\n";
    while (bytes.size() < size) bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

// One run's world: a property database with one tenant, the registry files,
// the folder the component and its definitions are loaded from, the output.
struct Scene {
    // The members below are already initialised when this body runs, so the folder exists and the
    // database is open. The rent period and the payment both fall in January 2026, inside the
    // range that Print asks for, so an undisturbed run has something to report.
    Scene() {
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
            ", 100);"
            "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
            "values "
            "(11, 'T1', 'RENT', 100, " +
            D(2026, 1, 3) + ", 'jan');");
        // Points apppath at the scene's own folder, where property.mdb lies. Cases that need other
        // settings write registry.reg again in inject and so replace this text completely.
        folder.write("registry.reg", RegistryText(kMachineSettings, Quoted("apppath", folder.str())));
    }

    std::string File(const std::string& name) const { return folder.file(name); }
    std::string DatabasePath() const { return folder.file("property.mdb"); }
    std::string LogPath() const {
        // errMMMYY.log of this month; this process keeps the C locale's month names.
        std::time_t now = std::time(nullptr);
        // For a run in January 2026 the result is errJan26.log in the scene folder, which is where
        // the log goes while apppath still points there.
        std::tm local{};
        localtime_r(&now, &local);
        char month[16];
        std::strftime(month, sizeof month, "%b%y", &local);
        return folder.file(std::string("err") + month + ".log");
    }

    // A component folder of its own, copied from the build, for faults in
    // what it holds (a missing engine library, a broken definition).
    void CopyComponentFolder(bool withEngine) {
        // Print starts the program from componentFolder, so changing it here makes the next run
        // use the copy, and a case can then damage files without touching the build. Call it once
        // per scene and before Print: copy_file fails when the target exists.
        componentFolder = folder.file("bin");
        fs::create_directories(componentFolder);
        std::vector<std::string> files{"tallyleaf",       "libtallyleaf-host.so",
                                       "libtallyleaf.so", "libtallyleaf-platform.so",
                                       "RentSummary.rdn", "reportlogo.bmp"};
        // Leaving the engine library out is itself a fault: the copied program then has no engine
        // beside it.
        if (withEngine) files.push_back("libprintwell.so");
        for (const auto& file : files)
            fs::copy_file(BinaryFolder() + "/" + file, componentFolder + "/" + file);
    }

    // With output empty, the trace file is the output itself. With output set, PRINTWELL_TRACE
    // names the same file instead, so Events works for printer, mail and PDF runs too.
    CommandResult Print() {
        return tallyleaf::testing::RunCommand(
            {componentFolder + "/tallyleaf", "print", "RentSummary", "--tenant", "T1", "--from", "2026-01-01",
             "--to", "2026-12-31"},
            {{"LC_ALL", "C"},
             {"TALLYLEAF_REGISTRY", registry},
             {"TALLYLEAF_USER_REGISTRY", userRegistry},
             {"PRINTWELL_OUTPUT", output.empty() ? "trace:" + trace() : output},
             {"PRINTWELL_TRACE", output.empty() ? "" : trace()},
             {"CUPS_SERVER", cupsServer},
             {"PRINTWELL_SMTP_URL", smtpUrl}},
            folder);
    }

    // No report file, message or temporary file was left in the folder.
    bool OnlyTheTraceIsLeft() const {
        // Looks through subfolders as well and stops at the first match. The database, registry
        // files, logs and captured command output are expected here and do not count; .tmp counts
        // anywhere in a name, not just at its end.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".pdf") || name.ends_with(".eml") || name.find(".tmp") != std::string::npos) {
                ADD_FAILURE() << "left behind: " << entry.path();
                return false;
            }
        }
        return true;
    }

    std::string trace() const { return folder.file("trace.jsonl"); }
    // One JSON object per line, returned in file order, which is why callers can take back() as
    // the last event. A line cut off halfway makes json::parse throw, and that fails the test.
    std::vector<json> Events() const {
        std::vector<json> events;
        std::istringstream lines(TempFolder::read(trace()));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) events.push_back(json::parse(line));
        return events;
    }

    // Declaration order matters: the database and the registry paths are built from folder, so it
    // must come first. Destruction runs the other way, so the database object goes before the
    // folder does.
    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
    std::string registry = folder.file("registry.reg");
    // The constructor writes no such file. Cases that make the machine store unusable write it
    // themselves to supply apppath.
    std::string userRegistry = folder.file("user.reg");
    std::string componentFolder = BinaryFolder();
    std::string output;  // PRINTWELL_OUTPUT; the trace file when empty
    // The message expected by PrinterQueueDown quotes the CUPS address, so the two must change
    // together.
    std::string cupsServer = "127.0.0.1:1", smtpUrl = "smtp://127.0.0.1:1";  // nothing listens there
};

// How a run ends for the host and for the report.
enum class Outcome {
    // Checked as exit status 0, a last trace event "end" that is not cancelled, and at least one
    // printed Header section. Messages may still have been shown on the way.
    Printed,   // normal return; the report was printed to the end
    // Checked as exit status 3, a last trace event "end" with cancelled set, and no Header section
    // printed.
    Refused,   // normal return; the run stopped with a message and was cancelled
    // The number in these messages appears twice: the low 16 bits of the hexadecimal code equal
    // the decimal error. 0x800A01AD ends in 0x01AD, which is 429, and 0x800A4E22 ends in 0x4E22,
    // which is 20002.
    HostError  // the error reached the host
};

// The test uses the members in this sequence: inject, then during around the command, then outcome
// and userSees, then afterwards. Cases are brace lists in declaration order, so trailing members
// can be dropped, but a case that sets during must also spell out afterwards, even if empty.
struct FaultCase {
    const char* name;
    std::function<void(Scene&)> inject;
    Outcome outcome;
    // Each part must follow the end of the one before it. An empty list is a stricter demand:
    // standard error must then be completely empty.
    std::vector<std::string> userSees;  // in standard error, in this order
    // Checks after the run: nothing half-written, nothing lost.
    std::function<void(Scene&)> afterwards = [](Scene&) {};
    // Runs around the command, for faults that must last while it runs.
    std::function<void(Scene&, const std::function<void()>&)> during =
        [](Scene&, const std::function<void()>& run) { run(); };
};

// GoogleTest finds this by argument lookup and shows the case name in its output; without it a
// FaultCase would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The command runs only when during calls the function it is given. If during returns early,
// result keeps its default contents, so the caller must check for a skip or failure before reading
// it.
void PrintWith(FaultCase& c, Scene& scene, CommandResult& result) {
    c.during(scene, [&] { result = scene.Print(); });
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    // The search resumes after each match, so a part listed twice needs two occurrences. In "ab
    // ab" the parts "ab", "ab" match at 0 and then, from position 2, at 3.
    std::size_t at = 0;
    for (const auto& part : parts) {
        auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << part << "\" in:\n" << text;
        at = found + part.size();
    }
}

// A write transaction held by another connection for as long as it lives.
class Writer {
public:
    // The transaction is open and holds a change once the constructor returns. If either statement
    // fails it throws, and db_, already set, closes the connection. Destroying a Writer without
    // Commit rolls the change back, since closing a SQLite connection ends its open transaction
    // that way.
    Writer(const std::string& path, const char* begin) {
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        db_.reset(raw);
        Exec(begin);
        Exec("update tenancy set name = 'Ann Changed' where reference = 'T1'");
    }
    void Commit() { Exec("commit"); }

private:
    void Exec(const char* sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
        // The text must be copied before sqlite3_free releases it. SQLite leaves message null on
        // success, and freeing null does nothing.
        std::string text = message ? message : "";
        sqlite3_free(message);
        if (rc != SQLITE_OK) throw std::runtime_error("writer: " + text);
    }
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// Uses a connection of its own, so it sees only what has been committed. Read-only mode keeps it
// from creating a database that is not there. A query without rows gives an empty string.
std::string ReadValue(const std::string& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The statement has to go before db does: sqlite3_close refuses to close a connection that
    // still has an unfinalized statement.
    sqlite3_finalize(statement);
    return value;
}

// A tmpfs of one 4 KiB page mounted for the length of a run: room for less
// than the report's PDF (about 14 KiB with the engine's unhinted fonts).
class SmallDisk {
public:
    explicit SmallDisk(std::string path) : path_(std::move(path)) {
        fs::create_directories(path_);
        // Mounting needs privileges, so failure is recorded rather than thrown, and the caller
        // decides by asking mounted().
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=4k") == 0;
    }
    ~SmallDisk() {
        // Unmounting discards what the tmpfs held and uncovers the empty folder beneath, so its
        // contents must be checked while the object is alive.
        if (mounted_) ::umount(path_.c_str());
    }
    // A copy would unmount the same path a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

const std::string kFileNotFoundAdvice =
    "Check that the database file is there, or correct the apppath or DatabaseLocation setting.";
const std::string kNoDatabaseOpen = "424 - Object required: no database is open";

// The returned cases outlive this function, so lambdas using the helpers below capture them by
// value; a reference capture would dangle once Cases returns.
std::vector<FaultCase> Cases() {
    // Settings that put the database somewhere other than the log folder.
    auto settingsWithLogFolder = [](Scene& s, const std::string& logFolder) {
        s.folder.write("registry.reg",
                       RegistryText(kMachineSettings, Quoted("apppath", logFolder) +
                                                          "\"Networkable\"=dword:00000001\r\n" +
                                                          Quoted("DatabaseLocation", s.DatabasePath())));
        // The missing table gives the same two messages in each log folder case, and the report
        // still prints.
        s.db.Exec("drop table glcodes");  // an error to log
    };
    auto tableMissing = std::vector<std::string>{
        "Data Create Set: General Errors...",
        "3078 - The database engine cannot find the input table or query 'glcodes'. Make sure it exists"};
    auto databaseUnchanged = [](Scene& s) {
        // Written by the test before the run and not touched by it.
        EXPECT_EQ(TempFolder::read(s.DatabasePath()), TempFolder::read(s.File("database.before")));
    };
    // Call this last in inject, once the damage is done: the comparison is with the damaged file,
    // not with the working one.
    auto keepCopy = [](Scene& s) { fs::copy_file(s.DatabasePath(), s.File("database.before")); };

    return {
        {"LogFolderMissing", [=](Scene& s) { settingsWithLogFolder(s, s.File("no/such/folder")); },
         Outcome::Printed, tableMissing, [](Scene& s) { EXPECT_FALSE(fs::exists(s.File("no"))); }},
        {"LogFolderUnwritable", [=](Scene& s) { settingsWithLogFolder(s, "/proc"); }, Outcome::Printed,
         tableMissing},
        {"TableMissingIsLogged", [](Scene& s) { s.db.Exec("drop table glcodes"); }, Outcome::Printed,
         tableMissing,
         [](Scene& s) {
             std::string log = TempFolder::read(s.LogPath());
             EXPECT_THAT(log, HasSubstr(" General Errors...\r\n\r\n3078 - The database engine cannot find"));
             EXPECT_THAT(log, Not(HasSubstr("Data Create Set"))) << "the context is not logged";
         }},
        {"RentPeriodsTableMissing",
         [](Scene& s) { s.db.Exec("drop table rent_periods"); },
         Outcome::Printed,
         {"Data Create Set: General Errors...",
          "3078 - The database engine cannot find the input table or query "
          "'rent_periods'. Make sure it exists"}},
        {"RegistryFileUnwritable",
         [](Scene& s) {
             // No file can be created under /proc, even by root, so the fault also holds where the
             // tests run as root and permission bits would not stop a write.
             s.registry = "/proc/tallyleaf-fault-test/registry.reg";
             // Without this the run would have no apppath, would not find the database and would
             // end as Refused.
             s.folder.write("user.reg", RegistryText(kUserSettings, Quoted("apppath", s.folder.str())));
         },
         Outcome::Printed,
         {},
         [](Scene& s) {
             // The per-user store served the settings and took the class registrations.
             std::string user = TempFolder::read(s.userRegistry);
             EXPECT_THAT(user, HasSubstr(Quoted("apppath", s.folder.str())));
             EXPECT_THAT(user, HasSubstr("[HKEY_CURRENT_USER\\Software\\Classes\\Printwell.Report\\CLSID]"));
         }},
        {"RegistryFileIsAFolder",
         [](Scene& s) {
             // A folder under the registry file's name can be neither read nor replaced as a file,
             // so settings must come from the user store again. The check after the run makes sure
             // nothing was put inside it.
             s.registry = s.File("registry-folder");
             fs::create_directory(s.registry);
             s.folder.write("user.reg", RegistryText(kUserSettings, Quoted("apppath", s.folder.str())));
         },
         Outcome::Printed,
         {},
         [](Scene& s) { EXPECT_TRUE(fs::is_empty(s.registry)); }},
        // Changed: the store test used to rewrite such a file with REGEDIT4
        // in front. A file whose first line is not a registry header is not
        // a registry file: it is never changed and its settings are not read.
        {"RegistryFileWithGarbageAroundTheSettings",
         [](Scene& s) {
             // Saved separately so that the check afterwards can rebuild the expected file. The
             // settings after the garbage are well formed, and the run is still refused, which
             // shows that the first line alone decides.
             std::string garbage = Garbage(2000, 7);
             s.folder.write("garbage", garbage);
             s.folder.write(
                 "registry.reg",
                 garbage + "\r\n" + RegistryText(kMachineSettings, Quoted("apppath", s.folder.str())));
         },
         Outcome::Refused,
         {"tallyleaf: ",
          "registry.reg is not a registry file: its first line is neither REGEDIT4 nor Windows "
          "Registry Editor Version 5.00",
          "Start ADO: General Errors...", "Tallyleaf: Cant find tenant record."},
         [](Scene& s) {
             EXPECT_EQ(TempFolder::read(s.registry),
                       TempFolder::read(s.File("garbage")) + "\r\n" +
                           RegistryText(kMachineSettings, Quoted("apppath", s.folder.str())))
                 << "not a byte changed";
         }},
        {"RegistryFileWithABrokenLine",
         [](Scene& s) {
             s.folder.write("registry.reg",
                            RegistryText(kMachineSettings,
                                         Quoted("apppath", s.folder.str()) + "\"Networkable\"=dword:zz\r\n"));
         },
         Outcome::Printed,
         {"registry.reg:5: dword: takes 1 to 8 hexadecimal digits, such as dword:0000000a; the line is "
          "ignored "
          "and kept as it is until it is corrected: \"Networkable\"=dword:zz\n"},
         [](Scene& s) {
             EXPECT_THAT(TempFolder::read(s.registry), HasSubstr("\r\n\"Networkable\"=dword:zz\r\n"));
         }},
        {"RegistryFileAllGarbage",
         // Not a registry file: it is said so, and left alone; no setting
         // comes from it, so the database is looked for in the component folder.
         [](Scene& s) { s.folder.write("registry.reg", Garbage(3000, 11)); },
         Outcome::Refused,
         {"registry.reg is not a registry file", "Start ADO: General Errors...",
          "3024 - Could not find file '" + BinaryFolder() + "/property.mdb'. " + kFileNotFoundAdvice,
          "Tallyleaf: No networking enabled, using " + BinaryFolder() + "/property.mdb", kNoDatabaseOpen,
          "Tallyleaf: Cant find tenant record."},
         [](Scene& s) {
             EXPECT_EQ(TempFolder::read(s.registry), Garbage(3000, 11)) << "not a byte changed";
         }},
        {"DatabaseMissing",
         [](Scene& s) { fs::remove(s.DatabasePath()); },
         Outcome::Refused,
         {"Start ADO: General Errors...", "3024 - Could not find file", kFileNotFoundAdvice,
          "Tallyleaf: No networking enabled, using", "Data Create Set: General Errors...", kNoDatabaseOpen,
          "Correct the database settings or the database file", "Tallyleaf: Cant find tenant record."},
         [](Scene& s) {
             // SQLite's default open creates a missing file, so a plain open in the program would
             // leave one here.
             EXPECT_FALSE(fs::exists(s.DatabasePath())) << "no empty database was made in its place";
         }},
        {"DatabaseCorrupt",
         [=](Scene& s) {
             // The first bytes are not SQLite's header, which gives "Unrecognized database
             // format", unlike the truncated file below.
             s.folder.write("property.mdb", Garbage(20000, 3));
             keepCopy(s);
         },
         Outcome::Refused,
         {"Start ADO: General Errors...", "3343 - Unrecognized database format",
          "restore it from a backup copy", kNoDatabaseOpen, "Tallyleaf: Cant find tenant record."},
         databaseUnchanged},
        {"DatabaseTruncatedMidFile",
         [=](Scene& s) {
             std::string whole = TempFolder::read(s.DatabasePath());
             // Half of more than 8192 bytes leaves over 4096, so SQLite's 100-byte header survives
             // and the file is reported as damaged rather than unrecognized. A failure here leaves
             // only this lambda; the test body checks for it after inject.
             ASSERT_GT(whole.size(), 8192u);
             s.folder.write("property.mdb", whole.substr(0, whole.size() / 2));
             keepCopy(s);
         },
         Outcome::Refused,
         {"Start ADO: General Errors...", "3049 - Cannot open database", "the file is damaged",
          "Restore it from a backup copy.", kNoDatabaseOpen, "Tallyleaf: Cant find tenant record."},
         databaseUnchanged},
        {"DatabaseLockedByAnotherWriter",
         [](Scene&) {},
         Outcome::Refused,
         {"Start ADO: General Errors...", "3045 - Could not use", "file already in use",
          "try again when it has finished", kNoDatabaseOpen, "Tallyleaf: Cant find tenant record."},
         [](Scene& s) {
             EXPECT_EQ(ReadValue(s.DatabasePath(), "select name from tenancy where reference = 'T1'"),
                       "Ann Changed")
                 << "the writer's change is kept";
         },
         [](Scene& s, const std::function<void()>& run) {
             // An exclusive transaction keeps other connections from even reading, so the lock
             // must span the whole run; that is why the fault sits in during and inject is empty.
             Writer writer(s.DatabasePath(), "begin exclusive");
             run();
             writer.Commit();
         }},
        {"DatabaseWithAnUncommittedWrite",
         [](Scene&) {},
         Outcome::Printed,
         {},
         [](Scene& s) {
             for (const auto& e : s.Events()) {
                 // The loop alone would pass without a Header event, but the test body already
                 // requires one for a Printed outcome.
                 if (e["event"] == "print" && e["section"] == "Header") {
                     EXPECT_EQ(e["fields"]["Name"], "Ann Lee") << "the report reads what was committed";
                 }
             }
             EXPECT_EQ(ReadValue(s.DatabasePath(), "select name from tenancy where reference = 'T1'"),
                       "Ann Changed");
         },
         [](Scene& s, const std::function<void()>& run) {
             // An immediate transaction reserves the right to write but still lets others read, so
             // the report goes through with the last committed name while the change is pending.
             // Commit comes after the program has exited.
             Writer writer(s.DatabasePath(), "begin immediate");
             run();
             writer.Commit();
         }},
        {"EngineNotRegistered",
         [](Scene& s) { s.CopyComponentFolder(false); },
         Outcome::HostError,
         {"tallyleaf: error 429 (0x800A01AD): ActiveX component can't create object 'Printwell.Report': the "
          "class "
          "is not registered. Register its library with 'tallyleaf register LIBRARY'."}},
        {"EngineLibraryMissing",
         [](Scene& s) {
             // With no engine in the program's folder, the registration written below is what
             // leads to a library: the class name gives the class identifier, and that gives a
             // path which does not exist. The error number matches EngineNotRegistered, but the
             // reason and the advice differ.
             s.CopyComponentFolder(false);
             s.folder.write(
                 "registry.reg",
                 RegistryText(kMachineSettings, Quoted("apppath", s.folder.str())) +
                     "\r\n[HKEY_CLASSES_ROOT\\Printwell.Report\\CLSID]\r\n@=\"{6F1C2B9E-4A53-4E8D-9B27-"
                     "3C5D8E1A7F42}\"\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{6F1C2B9E-4A53-4E8D-9B27-"
                     "3C5D8E1A7F42}"
                     "\\InprocServer32]\r\n@=\"/nonexistent/libprintwell.so\"\r\n");
         },
         Outcome::HostError,
         {"tallyleaf: error 429 (0x800A01AD): ActiveX component can't create object 'Printwell.Report': "
          "library",
          "cannot be loaded", "Check that the file exists, or register the library again."}},
        {"DefinitionMalformed",
         [](Scene& s) {
             s.CopyComponentFolder(true);
             fs::remove(s.componentFolder + "/RentSummary.rdn");
             std::ofstream(s.componentFolder + "/RentSummary.rdn") << "[page\nsize = \"A4\"\n";
         },
         Outcome::HostError,
         {"tallyleaf: error 20002 (0x800A4E22): Report definition", "RentSummary.rdn, line 1",
          "Correct the definition file."},
         [](Scene& s) {
             for (const auto& e : s.Events())
                 EXPECT_EQ(e["event"], "load") << "nothing printed after the failed load";
         }},
        {"PrinterQueueDown",
         [](Scene& s) { s.output = "printer:Office"; },
         Outcome::HostError,
         {"tallyleaf: error 20012 (0x800A4E2C): Cannot print: the CUPS server at 127.0.0.1:1 cannot be "
          "reached",
          "Check that CUPS is running, or set CUPS_SERVER."},
         [](Scene& s) { EXPECT_TRUE(s.OnlyTheTraceIsLeft()); }},
        {"SmtpServerDown",
         [](Scene& s) { s.output = "email-smtp"; },
         Outcome::HostError,
         {"tallyleaf: error 20014 (0x800A4E2E): The SMTP server", "cannot be reached",
          "nothing was sent. Check PRINTWELL_SMTP_URL"},
         [](Scene& s) {
             EXPECT_TRUE(s.OnlyTheTraceIsLeft());
             auto events = s.Events();
             ASSERT_FALSE(events.empty());
             // The trace is complete although the host gets an error: the report ran to its end
             // and only the delivery failed.
             EXPECT_EQ(events.back()["event"], "end");
             EXPECT_EQ(events.back()["outputMode"], 6) << "the e-mail route was taken";
         }},
        {"DiskFullWhileWritingThePdf",
         [](Scene& s) { s.output = "pdf:" + s.File("small/report.pdf"); },
         Outcome::HostError,
         {"tallyleaf: error 20009 (0x800A4E29): Cannot write the PDF file", "No space left on device",
          "and that the disk is not full."},
         [](Scene&) {},
         [](Scene& s, const std::function<void()>& run) {
             SmallDisk disk(s.File("small"));
             // GTEST_SKIP returns from this lambda only. The test body asks IsSkipped() so that it
             // does not judge a run that never took place.
             if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
             run();
             // Checked here and not in afterwards, because the tmpfs is gone as soon as disk goes
             // out of scope.
             EXPECT_TRUE(fs::is_empty(s.File("small"))) << "no partial PDF and no temporary file";
         }},
    };
}

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjectionTest, UserSeesWhatWentWrongAndNothingIsHalfWritten) {
    // A copy, because GetParam returns a const reference and PrintWith takes the case as
    // non-const.
    FaultCase c = GetParam();
    Scene scene;
    c.inject(scene);
    // A fatal assertion inside inject ends only that lambda, so without this line the command
    // would run on a setup that was never finished.
    if (HasFatalFailure()) return;
    CommandResult result;
    PrintWith(c, scene, result);
    if (IsSkipped() || HasFatalFailure()) return;

    if (c.outcome == Outcome::HostError) {
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr("tallyleaf: error ")) << "the error reaches the host";
    } else {
        // A normal return to the host: 0 when printed, 3 when a message box
        // refused the run.
        EXPECT_EQ(result.exitCode, c.outcome == Outcome::Refused ? 3 : 0) << result.err;
        // The match is case-sensitive: message boxes begin with "Tallyleaf:" and registry warnings
        // with "tallyleaf: " and a path, so neither is taken for an error that reached the host.
        EXPECT_THAT(result.err, Not(HasSubstr("tallyleaf: error")));
    }
    if (c.userSees.empty()) {
        EXPECT_EQ(result.err, "") << "no message at all";
    } else {
        // A failed match ends only the helper, so the trace checks and afterwards still run and
        // can add detail.
        ExpectInOrder(result.err, c.userSees);
    }

    // HostError is left out because its trace may stop early; a definition that fails to load
    // leaves no "end" event.
    if (c.outcome == Outcome::Printed || c.outcome == Outcome::Refused) {
        auto events = scene.Events();
        ASSERT_FALSE(events.empty()) << result.err;
        EXPECT_EQ(events.back()["event"], "end");
        EXPECT_EQ(events.back()["cancelled"], c.outcome == Outcome::Refused);
        bool printedHeader = false;
        for (const auto& e : events)
            printedHeader = printedHeader || (e["event"] == "print" && e["section"] == "Header");
        EXPECT_EQ(printedHeader, c.outcome == Outcome::Printed);
    }
    // Runs while scene is alive, so the folder and its files can still be examined.
    c.afterwards(scene);
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores. Cases() is evaluated when the tests are registered, before a Scene exists, so
// work on files belongs inside the lambdas.
INSTANTIATE_TEST_SUITE_P(Faults, FaultInjectionTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tallyleaf::host
