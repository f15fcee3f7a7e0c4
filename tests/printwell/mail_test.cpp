// The e-mail routes: the address check, the message and its PDF attachment,
// and real delivery into an outbox folder, through a sendmail program and to
// an SMTP server on loopback.
#include "printwell/mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "process.h"
#include "support.h"

namespace printwell {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using tallyleaf::platform::Error;

// Extracts the message's PDF attachment (with Python's e-mail parser, an
// independent reader) into `pdf`; gives the attachment's file name.
std::string SaveAttachment(const std::string& message, const std::string& pdf) {
    return testing::Run("/usr/bin/python3 -c '"
                        "import email, sys\n"
                        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
                        "for p in m.walk():\n"
                        "    if p.get_content_type() == \"application/pdf\":\n"
                        "        open(sys.argv[2], \"wb\").write(p.get_payload(decode=True))\n"
                        "        print(p.get_filename(), end=\"\")\n"
                        "' '" + message + "' '" + pdf + "'");
}

TEST(MailAddressTest, AcceptsOneMailboxAndGivesItsAddress) {
    EXPECT_EQ(CheckAddress("ann@example.com", "recipient"), "ann@example.com");
    EXPECT_EQ(CheckAddress("Ann Example <ann@example.com>", "recipient"), "ann@example.com");
    EXPECT_EQ(CheckAddress(" ann.example+rent@mail.example.co.uk ", "recipient"), "ann.example+rent@mail.example.co.uk");
}

TEST(MailAddressTest, RefusesWhatIsNotOneAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "is empty"},
        {"   ", "is empty"},
        {"ann", "not a valid address"},
        {"ann@", "is not"},
        {"@example.com", "is not"},
        {"ann@@example.com", "is not"},
        {"ann@example.com, bob@example.com", "not one address"},
        {"ann@example.com\r\nBcc: eve@example.com", "control characters"},
        {"Tenants: ann@example.com, bob@example.com;", "group"},
    };
    for (auto [text, why] : cases) {
        try {
            CheckAddress(text, "recipient");
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kBadEmailAddress) << text;
            EXPECT_THAT(e.description(), AllOf(HasSubstr(why), HasSubstr("nothing was sent"))) << text;
        }
    }
}

class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = testing::WriteFile(folder_.File("RentSummary.rdn"), testing::kFixtureDefinition);
        outbox_ = folder_.File("outbox");
        std::filesystem::create_directory(outbox_);
    }

    // A one-page report, finished by e-mail in `mode`.
    std::shared_ptr<Report> Send(std::int32_t mode, const std::string& address = "Ann Example <ann@example.com>") {
        settings_.mode = mode;
        auto report = CreateReport(settings_);
        report->LoadDefinition(definition_);
        report->GetSection("Header")->GetField("Title")->SetText("Rent Summary for Ann");
        report->PrintSection("Header");
        report->SetEmailAddress(address);
        report->SetEmailSubject("Rent Summary");
        report->EndReport();
        return report;
    }

    std::vector<std::string> Outbox() {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(outbox_)) names.push_back(entry.path().filename());
        return names;
    }

    // The checks every delivered message must pass.
    void ExpectTheReport(const std::string& message) {
        const std::string text = testing::ReadFile(message);
        EXPECT_THAT(text, HasSubstr("To: ann@example.com"));
        EXPECT_THAT(text, HasSubstr("Subject: Rent Summary"));
        EXPECT_THAT(text, HasSubstr("From: Tallyleaf Reports <reports@example.com>"));
        EXPECT_THAT(text, HasSubstr("Please find the report RentSummary attached"));
        const std::string pdf = folder_.File("attachment.pdf");
        EXPECT_EQ(SaveAttachment(message, pdf), "RentSummary.pdf");
        auto pages = testing::PdfPages(pdf);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_THAT(pages[0], HasSubstr("Rent Summary for Ann"));
    }

    testing::TempFolder folder_;
    std::string definition_, outbox_;
    OutputSettings settings_ = [] {
        OutputSettings settings;
        settings.mail.from = "Tallyleaf Reports <reports@example.com>";
        return settings;
    }();
};

TEST_F(MailTest, OutboxReceivesOneCompleteMessageUnderAUniqueName) {
    settings_.outboxFolder = outbox_;
    auto report = Send(modes::kEmailOutbox);
    EXPECT_TRUE(report->Finished());
    Send(modes::kEmailOutbox);
    auto names = Outbox();
    ASSERT_EQ(names.size(), 2u);  // nothing hidden left behind, no name used twice
    for (const std::string& name : names) {
        EXPECT_THAT(name, ::testing::MatchesRegex("RentSummary-[0-9]{8}-[0-9]{6}-.*\\.eml"));
        const std::string text = testing::ReadFile(outbox_ + "/" + name);
        EXPECT_THAT(text, HasSubstr("\r\n"));  // RFC 5322 line ends
        ExpectTheReport(outbox_ + "/" + name);
    }
}

TEST_F(MailTest, ABadAddressSendsNothing) {
    settings_.outboxFolder = outbox_;
    for (const char* address : {"", "not an address"}) {
        try {
            Send(modes::kEmailOutbox, address);
            ADD_FAILURE() << "sent to \"" << address << "\"";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kBadEmailAddress);
        }
    }
    EXPECT_TRUE(Outbox().empty());
}

TEST_F(MailTest, AnOutboxThatCannotBeWrittenIsNamed) {
    for (const std::string& folder : {std::string("/proc/no-such-outbox"), std::string()}) {
        settings_.outboxFolder = folder;
        try {
            Send(modes::kEmailOutbox);
            ADD_FAILURE() << "no error for \"" << folder << "\"";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kEmailFailed);
            EXPECT_THAT(e.description(), HasSubstr(folder.empty() ? "email-outbox:DIR" : folder));
        }
    }
}

TEST_F(MailTest, SendmailGetsTheMessageWithDashTAndDashI) {
    const std::string received = folder_.File("received.eml"), arguments = folder_.File("arguments");
    const std::string program = testing::WriteFile(
        folder_.File("fake-sendmail"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments + "'\ncat > '" + received + "'\n");
    ::chmod(program.c_str(), 0755);
    settings_.mail.sendmail = program;
    auto report = Send(modes::kEmailSendmail);
    EXPECT_TRUE(report->Finished());
    EXPECT_EQ(testing::ReadLines(arguments), (std::vector<std::string>{"-t", "-i"}));
    ExpectTheReport(received);
}

TEST_F(MailTest, ASendmailThatFailsOrIsMissingIsReported) {
    const std::string program = testing::WriteFile(
        folder_.File("refusing-sendmail"), "#!/bin/sh\ncat > /dev/null\necho 'queue is full' >&2\nexit 75\n");
    ::chmod(program.c_str(), 0755);
    const std::pair<std::string, std::vector<const char*>> cases[] = {
        {program, {"exit status 75", "queue is full"}},
        {folder_.File("no-such-sendmail"), {"Cannot run", "PRINTWELL_SENDMAIL"}},
    };
    for (const auto& [sendmail, texts] : cases) {
        settings_.mail.sendmail = sendmail;
        try {
            Send(modes::kEmailSendmail);
            ADD_FAILURE() << "no error for " << sendmail;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kEmailFailed);
            for (const char* text : texts) EXPECT_THAT(e.description(), HasSubstr(text));
        }
    }
}

// An SMTP server (Python's aiosmtpd) that keeps the one message it gets.
const char* kSmtpServer = R"(
import sys
from aiosmtpd.controller import Controller
class Keep:
    async def handle_DATA(self, server, session, envelope):
        with open(sys.argv[2], "wb") as out:
            out.write(envelope.original_content)
        with open(sys.argv[2] + ".envelope", "w") as out:
            out.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        return "250 Message accepted"
controller = Controller(Keep(), hostname="127.0.0.1", port=int(sys.argv[1]))
controller.start()
print("ready", flush=True)
sys.stdin.read()
controller.stop()
)";

TEST_F(MailTest, SmtpDeliversToARealServer) {
    const int port = testing::FreePort();
    const std::string script = testing::WriteFile(folder_.File("smtp.py"), kSmtpServer);
    const std::string received = folder_.File("smtp.eml");
    testing::Process server({"/usr/bin/python3", script, std::to_string(port), received});
    ASSERT_EQ(server.ReadLine(), "ready");
    settings_.mail.smtpUrl = "smtp://127.0.0.1:" + std::to_string(port);
    auto report = Send(modes::kEmailSmtp);
    EXPECT_TRUE(report->Finished());
    EXPECT_EQ(testing::ReadLines(received + ".envelope"),
              (std::vector<std::string>{"reports@example.com", "ann@example.com"}));
    ExpectTheReport(received);
}

TEST_F(MailTest, SmtpFailuresNameTheServerAndNeverTheSecret) {
    const std::string passwordFile = testing::WriteFile(folder_.File("password"), "hunter2-secret\n");
    const int closedPort = testing::FreePort();
    const std::pair<std::string, const char*> cases[] = {
        {"smtp://127.0.0.1:" + std::to_string(closedPort), "smtp://127.0.0.1:"},
        {"smtp://ann:hunter2-secret@127.0.0.1:" + std::to_string(closedPort), "must not hold a password"},
        {"http://127.0.0.1/", "must start with smtp://"},
        {"", "PRINTWELL_SMTP_URL"},
    };
    settings_.mail.smtpUser = "ann";
    settings_.mail.smtpPasswordFile = passwordFile;
    for (const auto& [url, why] : cases) {
        settings_.mail.smtpUrl = url;
        try {
            Send(modes::kEmailSmtp);
            ADD_FAILURE() << "no error for " << url;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kEmailFailed);
            EXPECT_THAT(e.description(), AllOf(HasSubstr(why), Not(HasSubstr("hunter2")))) << url;
        }
    }
}

}  // namespace
}  // namespace printwell
