// tallyleaf print --all-tenants --output pdf:FILE on a sample database: one
// PDF with every printed statement in the order the tenants are listed,
// each on pages of its own that look exactly like the tenant's own PDF
// ("Page 1 of N" counting that statement's pages), a bookmark per tenant
// with its code and name (read back with qpdf), the same bytes on every run
// with SOURCE_DATE_EPOCH, and no file at all from a run that was stopped or
// killed before the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "host/batch_output.h"
#include "host/batch_runs.h"
#include "support/background_command.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BackgroundCommand;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FilesIn;
using tallyleaf::testing::ShellQuote;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;

// What a shell command writes on standard output; the test fails when it
// does not succeed.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

int PageCount(const std::string& pdf) {
    std::smatch match;
    const std::string info = Shell("pdfinfo " + ShellQuote(pdf));
    if (!std::regex_search(info, match, std::regex(R"(\nPages:\s+(\d+))"))) {
        ADD_FAILURE() << "no page count in\n" << info;
        return 0;
    }
    return std::stoi(match[1].str());
}

// The text of each page, as pdftotext lays it out.
std::vector<std::string> PageTexts(const std::string& pdf) {
    const std::string text = Shell("pdftotext -layout " + ShellQuote(pdf) + " -");
    std::vector<std::string> pages;
    std::string page;
    for (char c : text) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else {
            page += c;
        }
    }
    return pages;
}

struct Bookmark {
    std::string title;
    int page = 0;  // counted from 1
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

std::ostream& operator<<(std::ostream& out, const Bookmark& bookmark) {
    return out << "\"" << bookmark.title << "\" on page " << bookmark.page;
}

// The outline entries at the top level, in their order, as qpdf reads them.
std::vector<Bookmark> Bookmarks(const std::string& pdf) {
    const auto json = nlohmann::json::parse(Shell("qpdf --json --json-key=outlines " + ShellQuote(pdf)));
    std::vector<Bookmark> bookmarks;
    for (const auto& entry : json.at("outlines")) {
        EXPECT_TRUE(entry.at("kids").empty()) << entry.dump();
        bookmarks.push_back({entry.at("title").get<std::string>(), entry.at("destpageposfrom1").get<int>()});
    }
    return bookmarks;
}

// Page `page` (from 1) drawn by pdftoppm at 60 dpi, as PPM bytes.
std::string PageImage(const std::string& pdf, int page, const TempFolder& scratch) {
    const std::string stem = scratch.file("page-image");
    Shell("pdftoppm -r 60 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
          ShellQuote(pdf) + " " + ShellQuote(stem));
    std::string image = TempFolder::read(stem + ".ppm");
    fs::remove(stem + ".ppm");
    return image;
}

struct Tenant {
    std::string code, name;
};

class ConsolidatedPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(
            Run({"sample-db", folder.file("property.mdb"), "--tenants", "14", "--years", "2", "--seed", "16"})
                .exitCode,
            0);
        ASSERT_EQ(Run({"config", "set", "Settings", "apppath", folder.str()}).exitCode, 0);
    }

    CommandResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), BinaryFolder() + "/tallyleaf");
        return tallyleaf::testing::RunCommand(args, Environment(), folder);
    }

    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> environment{{"LC_ALL", "C"},
                                                       {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                                       {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                                                       {"PRINTWELL_OUTPUT", ""},
                                                       {"PRINTWELL_TRACE", ""},
                                                       {"SOURCE_DATE_EPOCH", "1767225600"}};
        return environment;
    }

    std::vector<std::string> PrintArgs(const std::string& output, const std::string& jobs = "3") {
        return {"print",  "RentSummary", "--all-tenants", "--from", "2025-01-01", "--to", "2026-12-31",
                "--jobs", jobs,          "--output",      output};
    }

    void Sql(const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folder.file("property.mdb").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The tenancies in the order `tallyleaf tenants` lists them (the
    // batch's order), with their names from the database.
    std::vector<Tenant> Tenants() {
        const CommandResult listed = Run({"tenants"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        std::vector<Tenant> tenants;
        std::istringstream lines(listed.out);
        std::string line;
        std::getline(lines, line);  // the column titles
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(folder.file("property.mdb").c_str(), &db), SQLITE_OK);
        while (std::getline(lines, line)) {
            Tenant tenant{line.substr(0, line.find(' ')), ""};
            sqlite3_stmt* query = nullptr;
            sqlite3_prepare_v2(db, "select name from tenancy where reference = ?", -1, &query, nullptr);
            sqlite3_bind_text(query, 1, tenant.code.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0))
                tenant.name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            sqlite3_finalize(query);
            tenants.push_back(tenant);
        }
        sqlite3_close(db);
        return tenants;
    }

    // Every tenant's own PDF, as a pdf-dir run writes it.
    std::map<std::string, std::string> OwnPdfs(const std::vector<Tenant>& tenants, int exitCode = 0) {
        const fs::path each = folder.path() / "each";
        const CommandResult run = Run(PrintArgs("pdf-dir:" + each.string()));
        EXPECT_EQ(run.exitCode, exitCode) << run.out << run.err;
        std::vector<std::string> codes;
        for (const Tenant& tenant : tenants) codes.push_back(tenant.code);
        const std::vector<std::string> stems = SafeFileStems(codes);
        std::map<std::string, std::string> pdfs;
        for (std::size_t i = 0; i < codes.size(); ++i) pdfs[codes[i]] = (each / (stems[i] + ".pdf")).string();
        return pdfs;
    }

    TempFolder folder;
};

TEST_F(ConsolidatedPdfTest, HoldsEveryStatementInTenantOrderEachWithItsOwnPagesAndBookmark) {
    const std::vector<Tenant> tenants = Tenants();
    ASSERT_EQ(tenants.size(), 14u);
    const std::map<std::string, std::string> own = OwnPdfs(tenants);
    const std::string all = folder.file("month.pdf");
    const CommandResult run = Run(PrintArgs("pdf:" + all));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Printed 14 of 14 statements to " + all + " in "));
    EXPECT_EQ(FilesIn(folder.path()).count(".month.pdf.tallyleaf-partial-0"), 0u);

    const std::vector<std::string> pages = PageTexts(all);
    ASSERT_EQ(static_cast<int>(pages.size()), PageCount(all));
    std::vector<Bookmark> expected;
    int first = 1;
    bool sawALongerStatement = false;
    for (const Tenant& tenant : tenants) {
        SCOPED_TRACE(tenant.code);
        const std::vector<std::string> itsOwn = PageTexts(own.at(tenant.code));
        ASSERT_FALSE(itsOwn.empty());
        expected.push_back({tenant.code + " " + tenant.name, first});
        const int count = static_cast<int>(itsOwn.size());
        sawALongerStatement = sawALongerStatement || count > 1;
        for (int page = 0; page < count; ++page) {
            ASSERT_LT(first - 1 + page, static_cast<int>(pages.size()));
            const std::string& there = pages[first - 1 + page];
            EXPECT_EQ(there, itsOwn[page]) << "page " << first + page;
            EXPECT_THAT(there,
                        HasSubstr(" Page " + std::to_string(page + 1) + " of " + std::to_string(count)));
        }
        EXPECT_THAT(pages[first - 1], HasSubstr(tenant.name));
        first += count;
    }
    EXPECT_TRUE(sawALongerStatement) << "no statement of the sample runs over a page";
    EXPECT_EQ(static_cast<int>(pages.size()), first - 1) << "the pages are the statements' pages, no more";
    EXPECT_EQ(Bookmarks(all), expected);

    // The pages look exactly like the tenant's own: the first statement's
    // first page, every page of a statement over several pages, the last page.
    const auto image = [&](const std::string& pdf, int page) { return PageImage(pdf, page, folder); };
    EXPECT_EQ(image(all, 1), image(own.at(tenants.front().code), 1));
    for (std::size_t t = 0; t < tenants.size(); ++t) {
        const int count = PageCount(own.at(tenants[t].code));
        if (count < 2) continue;
        for (int page = 1; page <= count; ++page)
            EXPECT_EQ(image(all, expected[t].page + page - 1), image(own.at(tenants[t].code), page))
                << tenants[t].code << " page " << page;
        break;
    }
    const std::string& last = own.at(tenants.back().code);
    EXPECT_EQ(image(all, PageCount(all)), image(last, PageCount(last)));
}

TEST_F(ConsolidatedPdfTest, WithASourceDateEpochEveryRunGivesTheSameBytesWhateverTheWorkers) {
    const std::string one = folder.file("one.pdf"), many = folder.file("many.pdf"),
                      again = folder.file("again.pdf");
    ASSERT_EQ(Run(PrintArgs("pdf:" + one, "1")).exitCode, 0);
    ASSERT_EQ(Run(PrintArgs("pdf:" + many, "5")).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a second later
    ASSERT_EQ(Run(PrintArgs("pdf:" + again, "5")).exitCode, 0);
    const std::string bytes = TempFolder::read(one);
    EXPECT_EQ(TempFolder::read(many), bytes);
    EXPECT_EQ(TempFolder::read(again), bytes);
    EXPECT_THAT(Shell("pdfinfo -isodates " + ShellQuote(one)), HasSubstr("2026-01-01T00:00:00"));
}

// A tenant refused by the report and one whose report fails have no pages;
// the others' statements are in the file in order, and the summary and the
// exit status say which were left out.
TEST_F(ConsolidatedPdfTest, RefusedAndFailedTenantsAreLeftOutAndNamed) {
    std::vector<Tenant> tenants = Tenants();
    ASSERT_GE(tenants.size(), 5u);
    const std::string refused = tenants[1].code, failed = tenants[3].code;
    Sql("update tenancy set [property code] = 'NO-SUCH' where reference = '" + refused + "'");
    Sql("update tenancy set [when started] = NULL where reference = '" + failed + "'");
    const std::map<std::string, std::string> own = OwnPdfs(tenants, 1);
    const std::string all = folder.file("month.pdf");
    const CommandResult run = Run(PrintArgs("pdf:" + all));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Printed " + std::to_string(tenants.size() - 2) + " of " +
                                   std::to_string(tenants.size()) + " statements to " + all));
    EXPECT_THAT(run.out,
                HasSubstr("Refused 1:\n  Tallyleaf: Cant find tenant record.\n    " + refused + "\n"));
    EXPECT_THAT(run.out, HasSubstr("Failed 1:\n  error 94 (0x800A005E): Invalid use of Null"));
    EXPECT_THAT(run.out, HasSubstr("    " + failed + "\n"));

    std::vector<Bookmark> expected;
    int first = 1;
    for (const Tenant& tenant : tenants) {
        if (tenant.code == refused || tenant.code == failed) continue;
        expected.push_back({tenant.code + " " + tenant.name, first});
        first += PageCount(own.at(tenant.code));
    }
    EXPECT_EQ(Bookmarks(all), expected);
    EXPECT_EQ(PageCount(all), first - 1);
}

// A worker process that crashes in the midst of a statement (a preloaded
// library aborts it when the database is asked for a CRASH tenant's rows)
// fails that tenant alone: its turn passes, and the file holds the others.
TEST_F(ConsolidatedPdfTest, ATenantWhoseWorkerCrashedIsLeftOutAndTheFileWritten) {
    std::vector<Tenant> tenants = Tenants();
    ASSERT_GE(tenants.size(), 4u);
    const std::string crashed = "CRASH" + tenants[2].code;
    Sql("update tenancy set reference = '" + crashed + "' where reference = '" + tenants[2].code + "'");
    tenants = Tenants();
    const std::map<std::string, std::string> own = OwnPdfs(tenants);  // before the library is preloaded
    std::map<std::string, std::string> crashing = Environment();
    crashing["LD_PRELOAD"] = BinaryFolder() + "/libtallyleaf-crash-on-tenant.so";
    // A preloaded library comes before the sanitizers' run time.
    const char* asan = std::getenv("ASAN_OPTIONS");
    crashing["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    const std::string all = folder.file("month.pdf");
    std::vector<std::string> args = PrintArgs("pdf:" + all, "3");
    args.insert(args.begin(), BinaryFolder() + "/tallyleaf");
    const CommandResult run = tallyleaf::testing::RunCommand(args, crashing, folder);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Printed " + std::to_string(tenants.size() - 1) + " of " +
                                   std::to_string(tenants.size()) + " statements to " + all));
    EXPECT_THAT(run.out, HasSubstr("The worker process printing this report was ended by signal 6"));
    EXPECT_THAT(run.out, HasSubstr("    " + crashed + "\n"));
    std::vector<Bookmark> expected;
    int first = 1;
    for (const Tenant& tenant : tenants) {
        if (tenant.code == crashed) continue;
        expected.push_back({tenant.code + " " + tenant.name, first});
        first += PageCount(own.at(tenant.code));
    }
    EXPECT_EQ(Bookmarks(all), expected);
    EXPECT_EQ(PageCount(all), first - 1);
}

// Nothing printed, nothing written: an earlier file keeps its contents.
TEST_F(ConsolidatedPdfTest, ARunThatPrintsNothingWritesNoFile) {
    Sql("update tenancy set [property code] = 'NO-SUCH'");
    const std::string all = folder.file("month.pdf");
    folder.write("month.pdf", "last month's");
    const CommandResult run = Run(PrintArgs("pdf:" + all));
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Printed 0 of 14 statements to " + all));
    EXPECT_THAT(run.out, HasSubstr("Not written: " + all +
                                   " (a file of that name is left as it was): no statement was printed.\n"));
    EXPECT_EQ(TempFolder::read(all), "last month's");
    EXPECT_EQ(FilesIn(folder.path()).count(".month.pdf.tallyleaf-partial-0"), 0u);
}

// A file its folder cannot take, or a setting its date needs that is
// wrong, stops the run before any report, with the reason.
TEST_F(ConsolidatedPdfTest, AFileThatCannotBeMadeStopsTheRunBeforeAnyReport) {
    const struct {
        std::string file, epoch, message;
    } cases[] = {
        {folder.file("no-such-folder/month.pdf"), "1767225600",
         "Cannot write the PDF file " + folder.file("no-such-folder/month.pdf")},
        {folder.file("month.pdf"), "next tuesday",
         "error 20010 (0x800A4E2A): SOURCE_DATE_EPOCH=\"next tuesday\""},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> environment = Environment();
        environment["SOURCE_DATE_EPOCH"] = c.epoch;
        std::vector<std::string> args = PrintArgs("pdf:" + c.file);
        args.insert(args.begin(), BinaryFolder() + "/tallyleaf");
        const CommandResult run = tallyleaf::testing::RunCommand(args, environment, folder);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(run.out, "") << "no summary: no report ran";
        EXPECT_FALSE(fs::exists(c.file));
    }
}

// The disk fills while the file is written (a file size limit stands in
// for it): the run starts no more tenants, the file does not appear, an
// earlier one is left as it was, nothing is left behind, and the run
// exits 1 with the cause; with one worker and with worker processes.
TEST_F(ConsolidatedPdfTest, AFileThatCannotBeWrittenToTheEndFailsTheRunAndLeavesNoFile) {
    ASSERT_EQ(Run({"sample-db", folder.file("property.mdb"), "--tenants", "300", "--years", "2", "--force"})
                  .exitCode,
              0);
    const std::string all = folder.file("month.pdf");
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("--jobs " + jobs);
        folder.write("month.pdf", "last month's");
        std::string command =
            "trap '' XFSZ; ulimit -f 200; exec " + ShellQuote(BinaryFolder() + "/tallyleaf");
        for (const std::string& arg : PrintArgs("pdf:" + all, jobs)) command += " " + ShellQuote(arg);
        const CommandResult run =
            tallyleaf::testing::RunCommand({"/bin/bash", "-c", command}, Environment(), folder);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr("Printed 0 of 300 statements to " + all));
        EXPECT_THAT(run.out, HasSubstr("Not written: " + all +
                                       " (a file of that name is left as it was): error 20009 (0x800A4E29): "
                                       "Cannot write the PDF file " +
                                       all + ": File too large."));
        EXPECT_THAT(run.out, HasSubstr(", since the file could not be written.\n"));
        EXPECT_EQ(TempFolder::read(all), "last month's");
        for (const auto& name : FilesIn(folder.path())) EXPECT_FALSE(name.starts_with(".month.pdf")) << name;
    }
}

// A bigger run, stopped while its pages are being written: SIGTERM lets the
// running reports finish and sums up, but the file is not complete, so it
// does not appear, an earlier one is left as it was, and nothing else is
// left behind. SIGKILL leaves no file either; what it could not remove is
// taken away by the next run.
TEST_F(ConsolidatedPdfTest, AStoppedOrKilledRunLeavesNoFile) {
    ASSERT_EQ(Run({"sample-db", folder.file("property.mdb"), "--tenants", "1500", "--years", "1", "--force"})
                  .exitCode,
              0);
    const std::string all = folder.file("month.pdf");
    const auto partial = [&] {
        for (const auto& name : FilesIn(folder.path()))
            if (name.starts_with(".month.pdf.tallyleaf-partial-")) return folder.path() / name;
        return fs::path();
    };
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        folder.write("month.pdf", "last month's");
        std::vector<std::string> args = PrintArgs("pdf:" + all, "2");
        args.insert(args.begin(), BinaryFolder() + "/tallyleaf");
        BackgroundCommand batch(args, Environment(), folder);
        bool writing = false;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
             !writing && std::chrono::steady_clock::now() < deadline;) {
            std::error_code error;
            const fs::path file = partial();
            writing = !file.empty() && fs::file_size(file, error) > 0 && !error;
            if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(writing) << batch.Err();
        batch.Signal(signal);
        const int status = batch.Wait();
        EXPECT_EQ(TempFolder::read(all), "last month's");
        if (signal == SIGTERM) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal, without its summary";
            EXPECT_EQ(WEXITSTATUS(status), 143) << batch.Out() << batch.Err();
            EXPECT_THAT(batch.Out(), HasSubstr("Printed 0 of 1500 statements to " + all));
            EXPECT_THAT(batch.Out(), HasSubstr("Not written: " + all +
                                               " (a file of that name is left as it was): the run stopped "
                                               "before every tenant's statement was in it.\n"));
            EXPECT_THAT(batch.Out(), HasSubstr("Interrupted: "));
            EXPECT_EQ(partial(), fs::path());
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
        }
    }
    // The next run of the same file removes what the killed one left.
    const CommandResult next = Run(PrintArgs("pdf:" + all, "4"));
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_EQ(Bookmarks(all).size(), 1500u);
    EXPECT_EQ(partial(), fs::path());
}

}  // namespace
}  // namespace tallyleaf::host
