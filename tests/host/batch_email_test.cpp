// The e-mail route through the tallyleaf command, as a property manager uses
// it: address lists, messages and attachments named after the tenant, the
// text from a template, tenants without an address listed apart, a trial
// run to one's own address, and a batch that stops trying once the SMTP
// server cannot be reached. Against the outbox and a real SMTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "host/batch_runs.h"
#include "printwell/process.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/mail_message.h"
#include "support/run_command.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FilesIn;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::MessageHeader;
using tallyleaf::testing::MessageText;
using tallyleaf::testing::SaveAttachment;
using tallyleaf::testing::SmtpServer;
using tallyleaf::testing::TempFolder;

// Each test gets a fixture of its own with a fresh folder, database and settings, so nothing
// carries over from one test to the next. A test first adds its tenants, then runs the real
// command through Print as a separate process, and judges it by exit code, standard output and
// error, and the messages found in an outbox folder or at the SMTP server.
class EmailRouteTest : public ::testing::Test {
protected:
    // The members are already built when this runs, so db can take the rows at once. The registry
    // file gives the command this folder as its application path, the folder that holds
    // property.mdb. The property P1 has to exist because AddTenant puts every tenancy under it.
    void SetUp() override {
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', "
            "'Northside', NULL);");
    }

    // A tenancy with one monthly period; `email` is SQL (NULL, or a quoted text).
    void AddTenant(const std::string& code, const std::string& name, const std::string& email) {
        // Code and name pass through Quoted, but `email` goes into the statement as it stands, so
        // a caller can pass NULL and must bring the quotes for a text. The one period, 1 to 31
        // January 2026, lies within the --from and --to dates that Print gives, so the statement
        // has something to show.
        db.Exec(
            "insert into tenancy (reference, [property code], name, email, [when started], [when ended]) "
            "values (" +
            Quoted(code) + ", 'P1', " + Quoted(name) + ", " + email + ", " +
            FixtureDatabase::Day(2026, 1, 1) +
            ", 0);"
            "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values (" +
            Quoted(code) + ", " + FixtureDatabase::Day(2026, 1, 1) + ", " +
            FixtureDatabase::Day(2026, 1, 31) + ", 100);");
    }

    // Makes an SQL text literal by doubling each apostrophe: O'BRIEN01 becomes 'O''BRIEN01'.
    // Without that, the apostrophe would end the literal early and the insert would fail.
    static std::string Quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }

    // Runs `tallyleaf print RentSummary` for the year 2026 with the test's own arguments after the
    // common ones. It does not check the exit code, since several tests expect a failure.
    CommandResult Print(std::vector<std::string> extra) {
        std::vector<std::string> args{BinaryFolder() + "/tallyleaf",
                                      "print",
                                      "RentSummary",
                                      "--from",
                                      "2026-01-01",
                                      "--to",
                                      "2026-12-31"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::map<std::string, std::string> environment{
            {"LC_ALL", "C"},
            {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
            {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
            {"PRINTWELL_OUTPUT", ""},
            {"PRINTWELL_TRACE", ""},
            {"PRINTWELL_MAIL_FROM", "Accounts <accounts@example.com>"},
            {"PRINTWELL_MAIL_BODY_FILE", ""}};
        // Comes after the defaults so that a test's value wins: PRINTWELL_MAIL_BODY_FILE replaces
        // the entry above, while PRINTWELL_SMTP_URL, which has no default here, is added.
        for (const auto& [name, value] : environment_) environment[name] = value;
        return tallyleaf::testing::RunCommand(args, environment, folder);
    }

    // The messages of the outbox, by the tenant code their name starts with.
    std::map<std::string, std::string> OutboxByTenant(const fs::path& outbox) {
        // The key is the code as it appears in the file name, so the tenant A/B is found under
        // A_B. A second message for the same code would replace the first, so the size of the map
        // counts tenants with a message, not files.
        std::map<std::string, std::string> messages;
        // The date, time and six-character ending have fixed lengths, so the greedy group takes
        // all that stands before them, even a code with hyphens in it.
        // RentSummary-T1-20260102-030405-aB3dE6.eml gives T1.
        const std::regex name("RentSummary-(.+)-[0-9]{8}-[0-9]{6}-[A-Za-z0-9]{6}\\.eml");
        for (const auto& file : FilesIn(outbox)) {
            std::smatch match;
            // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used
            // in a function that returns one. A name that does not fit fails the test, leaves
            // `match` empty and is passed over, and the other files are still read.
            EXPECT_TRUE(std::regex_match(file, match, name)) << file;
            if (!match.empty()) messages[match[1]] = (outbox / file).string();
        }
        return messages;
    }

    // Returns the attachment's file name, which is what the tests compare. Every call passes the
    // same path, a.pdf, so do not count on the contents saved by an earlier call.
    std::string Attachment(const std::string& message) {
        return SaveAttachment(message, folder.file("a.pdf"));
    }

    // Must stay above db: members are built in the order they are declared and db's path comes
    // from this folder. They are destroyed in reverse, so the database goes before its folder.
    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
    // Settings for the command that a test adds or changes before calling Print. They stay in
    // force for every later Print of the same test.
    std::map<std::string, std::string> environment_;
};

// The five tenants cover the forms an address field can take: a list with a display name, a single
// address, a trailing comma, NULL, and separators with nothing between them. The last two both
// count as having no address, which makes 3 of 5 sent. The codes with an apostrophe and a slash
// test the file names.
TEST_F(EmailRouteTest, AnOutboxBatchNamesEachMessageAfterItsTenantAndReachesEveryAddress) {
    AddTenant("T1", "Ann Smith", "'ann@example.com; Bob Smith <bob@example.com>'");
    AddTenant("O'BRIEN01", "Seán O'Brien", "'sean@example.com'");
    AddTenant("A/B", "Carl Weiss", "'carl@example.com,'");
    AddTenant("NOADDR1", "Dan Null", "NULL");
    AddTenant("NOADDR2", "Eve Blank", "' ; '");
    environment_["PRINTWELL_MAIL_BODY_FILE"] =
        folder.write("body.txt", "Dear {name|tenant},\n\nyour {report} for {code} is attached.\n");
    const fs::path outbox = folder.path() / "outbox";
    auto result = Print({"--all-tenants", "--jobs", "2", "--output", "email-outbox:" + outbox.string()});
    // Tenants without an address are no failures.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Sent 3 of 5 statements"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("No e-mail address (nothing sent, not a failure) 2:\n    NOADDR1, NOADDR2\n"),
              std::string::npos)
        << result.out;
    // The search is case-sensitive, so the words "not a failure" in the line checked above do not
    // match; only a "Failed" section would.
    EXPECT_EQ(result.out.find("Failed"), std::string::npos) << result.out;

    const auto messages = OutboxByTenant(outbox);
    // An ASSERT, since the at() calls below would throw if a tenant's message were not there.
    ASSERT_EQ(messages.size(), 3u) << result.out;
    EXPECT_EQ(MessageHeader(messages.at("T1"), "To"), "ann@example.com, bob@example.com");
    EXPECT_EQ(MessageHeader(messages.at("O'BRIEN01"), "To"), "sean@example.com");
    // The comma at the end of the field adds no empty recipient. The slash cannot stand in a file
    // name, so the code shows as A_B here and in the attachment's name.
    EXPECT_EQ(MessageHeader(messages.at("A_B"), "To"), "carl@example.com");
    EXPECT_EQ(Attachment(messages.at("T1")), "RentSummary-T1.pdf");
    EXPECT_EQ(Attachment(messages.at("O'BRIEN01")), "RentSummary-O'BRIEN01.pdf");
    EXPECT_EQ(Attachment(messages.at("A_B")), "RentSummary-A_B.pdf");
    EXPECT_EQ(MessageHeader(messages.at("T1"), "Subject"), "Rent Summary");
    EXPECT_EQ(MessageHeader(messages.at("T1"), "From"), "Accounts <accounts@example.com>");
    // The text of the message carries the code and name as the database has them, apostrophes
    // included.
    EXPECT_EQ(MessageText(messages.at("O'BRIEN01")),
              "Dear Seán O'Brien,\n\nyour RentSummary for O'BRIEN01 is attached.\n");
}

TEST_F(EmailRouteTest, OneBadAddressFailsItsTenantSayingWhichAndTheOthersGo) {
    AddTenant("T1", "Ann Smith", "'ann@example.com'");
    AddTenant("T2", "Bob Jones", "'bob@example.com; jones.example.com'");
    const fs::path outbox = folder.path() / "outbox";
    auto result = Print({"--all-tenants", "--output", "email-outbox:" + outbox.string()});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Failed 1:\n  error 20011 (0x800A4E2B): The recipient e-mail address "
                              "\"jones.example.com\" (in \"bob@example.com; jones.example.com\")"),
              std::string::npos)
        << result.out;
    // The one message is T1's; T2 has none, not even to its good address.
    EXPECT_EQ(OutboxByTenant(outbox).size(), 1u);
}

TEST_F(EmailRouteTest, AnSmtpBatchDeliversEveryMessageToARealServer) {
    AddTenant("T1", "Ann Smith", "'ann@example.com; bob@example.com'");
    AddTenant("T2", "Carl Weiss", "'carl@example.com'");
    AddTenant("T3", "Dan Null", "NULL");
    SmtpServer server(folder.file("smtp"), {"plain"});
    ASSERT_TRUE(server.Ready());
    environment_["PRINTWELL_SMTP_URL"] = server.Url();
    auto result = Print({"--all-tenants", "--jobs", "2", "--output", "email-smtp"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Sent 2 of 3 statements to email-smtp"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("No e-mail address (nothing sent, not a failure) 1:\n    T3\n"),
              std::string::npos)
        << result.out;
    ASSERT_EQ(server.Messages().size(), 2u);
    // Two workers may deliver in either order, so the envelopes are compared as a set. Each lists
    // the sender first and then the recipients: T1's two addresses share one envelope, which is
    // why two tenants make two messages and not three.
    std::set<std::vector<std::string>> envelopes{server.Envelope(1), server.Envelope(2)};
    EXPECT_EQ(envelopes, (std::set<std::vector<std::string>>{
                             {"accounts@example.com", "ann@example.com", "bob@example.com"},
                             {"accounts@example.com", "carl@example.com"}}));
    std::set<std::string> attachments{Attachment(server.Message(1)), Attachment(server.Message(2))};
    EXPECT_EQ(attachments, (std::set<std::string>{"RentSummary-T1.pdf", "RentSummary-T2.pdf"}));
}

// A trial run: every message to one's own address, the tenants' addresses
// still checked, and said so on standard error and in the summary.
TEST_F(EmailRouteTest, ATrialRunSendsEveryMessageToTheTrialAddress) {
    AddTenant("T1", "Ann Smith", "'ann@example.com; bob@example.com'");
    AddTenant("T2", "Carl Weiss", "'carl@example.com'");
    AddTenant("T3", "Dan Null", "NULL");
    AddTenant("T4", "Eve Bad", "'eve@'");
    SmtpServer server(folder.file("smtp"), {"plain"});
    ASSERT_TRUE(server.Ready());
    environment_["PRINTWELL_SMTP_URL"] = server.Url();
    auto result = Print({"--all-tenants", "--output", "email-smtp", "--email-to", "me@example.org"});
    // T4 fails although its message would have gone to the trial address, so a trial run brings
    // bad addresses to light before the real one.
    EXPECT_EQ(result.exitCode, 1) << "T4's address is refused, as in the real run\n" << result.out;
    EXPECT_NE(result.err.find("trial run: every e-mail goes to me@example.org"), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("Trial run: every message went to me@example.org, not to the tenants' own "
                              "addresses.\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("No e-mail address (nothing sent, not a failure) 1:\n    T3\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\"eve@\""), std::string::npos) << result.out;
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Messages are numbered from 1. T1 has two addresses of its own, yet its message has the trial
    // address as its sole recipient.
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(server.Envelope(n), (std::vector<std::string>{"accounts@example.com", "me@example.org"}));
        EXPECT_EQ(MessageHeader(server.Message(n), "To"), "me@example.org");
    }

    // One report: the same.
    server.Messages();
    // The code is typed in lower case on purpose; the tenant is still found as T2.
    auto one = Print({"--tenant", "t2", "--output", "email-smtp", "--email-to", "me@example.org"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.err.find("trial run: every e-mail goes to me@example.org"), std::string::npos) << one.err;
    // The server keeps what it received earlier: two messages from the batch and this one make
    // three.
    ASSERT_EQ(server.Messages().size(), 3u);
    EXPECT_EQ(server.Envelope(3), (std::vector<std::string>{"accounts@example.com", "me@example.org"}));
    EXPECT_EQ(Attachment(server.Message(3)), "RentSummary-T2.pdf") << "the code as the database has it";
}

// Without a server, a batch of 40 stops after 3 failures in a row (the
// workers' reports already running end as well), and sums up the rest on
// one line.
TEST_F(EmailRouteTest, ABatchWhoseServerCannotBeReachedStopsTryingAndGroupsTheRest) {
    // Two digits with a leading zero make the order of the codes as text the same as their order
    // as numbers, T01 to T40. The summary's range "to T40" depends on that.
    for (int i = 1; i <= 40; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "T%02d", i);
        AddTenant(code, "Tenant " + std::to_string(i), "'t" + std::to_string(i) + "@example.com'");
    }
    AddTenant("T00", "No Address", "NULL");
    // Nothing listens on a port that was just found free, so each attempt to connect fails.
    environment_["PRINTWELL_SMTP_URL"] = "smtp://127.0.0.1:" + std::to_string(printwell::testing::FreePort());
    auto result = Print({"--all-tenants", "--jobs", "2", "--output", "email-smtp"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("the output failed 3 times in a row; starting no more reports"),
              std::string::npos)
        << result.err;
    // All failures must stand under one message, with their codes in a single list such as "T01,
    // T02, T03". The reason in brackets is left open, as its wording may vary.
    const std::regex failed(
        "Failed ([0-9]+):\n  error 20014 \\(0x800A4E2E\\): The SMTP server smtp://127.0.0.1:[0-9]+ "
        "cannot be reached \\([^)]*\\); nothing was sent\\. Check PRINTWELL_SMTP_URL and that "
        "the server is running\\.\n    (T[0-9, T]+)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.out, match, failed)) << result.out;
    // Taken out as a number now, because `match` is used again for the "Not sent" line.
    const int failures = std::stoi(match[1]);
    EXPECT_GE(failures, 3);
    EXPECT_LE(failures, 4) << "3 in a row, and the other worker's report already running";
    // The count and the first code depend on how many reports had failed by then. With 3 failures
    // 37 are not sent, with 4 it is 36; either way the two add up to the 40 tenants with an
    // address.
    const std::regex notSent(
        "Not sent ([0-9]+) \\((T[0-9]+) to T40, in the order listed\\): the run stopped after "
        "the output failed 3 times in a row \\(see Failed above\\); these were not tried\\.\n");
    ASSERT_TRUE(std::regex_search(result.out, match, notSent)) << result.out;
    // T00 has no address and is listed apart; it comes first.
    EXPECT_EQ(std::stoi(match[1]) + failures, 40) << result.out;
    EXPECT_NE(result.out.find("No e-mail address (nothing sent, not a failure) 1:\n    T00\n"),
              std::string::npos);
    // Guards the grouping: with a line for each tenant that was not tried, the summary would run
    // to more than 36 lines.
    EXPECT_LE(std::count(result.out.begin(), result.out.end(), '\n'), 8) << result.out;
}

TEST_F(EmailRouteTest, OneReportIsNamedAfterItsTenantAndToldApartWithoutAnAddress) {
    AddTenant("O'BRIEN01", "Seán O'Brien", "'sean@example.com; mary@example.com'");
    AddTenant("NOADDR", "Dan Null", "NULL");
    const fs::path outbox = folder.path() / "outbox";
    // The batch tests name an outbox that does not exist yet; here the folder is there beforehand.
    fs::create_directory(outbox);
    auto result = Print({"--tenant", "o'brien01", "--output", "email-outbox:" + outbox.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto messages = OutboxByTenant(outbox);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Attachment(messages.at("O'BRIEN01")), "RentSummary-O'BRIEN01.pdf");
    EXPECT_EQ(MessageHeader(messages.at("O'BRIEN01"), "To"), "sean@example.com, mary@example.com");

    // The same lack of an address that a batch lists apart and ends with 0 is an error for a
    // single report, since nothing at all was sent.
    result = Print({"--tenant", "NOADDR", "--output", "email-outbox:" + outbox.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(
        result.err.find("tallyleaf: error 20011 (0x800A4E2B): The report RentSummary for NOADDR (Dan Null) "
                        "has no e-mail address to go to; nothing was sent."),
        std::string::npos)
        << result.err;

    // This tenant has good addresses, so the failure can come only from the text file that is not
    // there. The error names the setting as well as the path.
    environment_["PRINTWELL_MAIL_BODY_FILE"] = folder.file("no-such-text.txt");
    result = Print({"--tenant", "O'BRIEN01", "--output", "email-outbox:" + outbox.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("error 20010 (0x800A4E2A): PRINTWELL_MAIL_BODY_FILE names " +
                              folder.file("no-such-text.txt") + ", which cannot be read"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(OutboxByTenant(outbox).size(), 1u) << "nothing more was written";
}

TEST_F(EmailRouteTest, ATrialAddressNeedsAnEmailOutput) {
    AddTenant("T1", "Ann Smith", "'ann@example.com'");
    // The four cases are a PDF file, no --output at all, a batch into a PDF folder, and an e-mail
    // output with a blank trial address. The expected hint differs between one report and a batch,
    // as the lists of e-mail outputs are not the same.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--tenant", "T1", "--output", "pdf:" + folder.file("a.pdf"), "--email-to", "me@example.org"},
         "--output email-smtp, email-outbox:DIR or email-sendmail"},
        {{"--tenant", "T1", "--email-to", "me@example.org"}, "--output email-smtp"},
        {{"--all-tenants", "--output", "pdf-dir:" + folder.file("pdfs"), "--email-to", "me@example.org"},
         "--output email-outbox:DIR or email-smtp"},
        {{"--tenant", "T1", "--output", "email-smtp", "--email-to", " "}, "needs an address"},
    };
    for (const auto& [args, expected] : cases) {
        auto result = Print(args);
        // Exit code 2 marks a command line that is refused, as against 1 for a run that failed.
        // The last case needs no server for this reason.
        EXPECT_EQ(result.exitCode, 2) << args.back() << result.err;
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
    }
    // The first case named this file; its absence shows that the command was refused before the
    // report was written.
    EXPECT_FALSE(fs::exists(folder.file("a.pdf")));
}

}  // namespace
}  // namespace tallyleaf::host
