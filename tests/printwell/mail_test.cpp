// The e-mail routes: the address check, the message and its PDF attachment,
// and real delivery into an outbox folder, through a sendmail program and to
// an SMTP server on loopback.
#include "printwell/mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "process.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Extracts the message's PDF attachment (with Python's e-mail parser, an
// independent reader) into `pdf`; gives the attachment's file name.
std::string SaveAttachment(const std::string& message, const std::string& pdf) {
    return testing::Run(
        "/usr/bin/python3 -c '"
        "import email, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == \"application/pdf\":\n"
        "        open(sys.argv[2], \"wb\").write(p.get_payload(decode=True))\n"
        "        print(p.get_filename(), end=\"\")\n"
        "' '" +
        message + "' '" + pdf + "'");
}

TEST(MailAddressTest, AcceptsOneMailboxAndGivesItsAddress) {
    EXPECT_EQ(CheckAddress("ann@example.com", "recipient"), "ann@example.com");
    EXPECT_EQ(CheckAddress("Ann Example <ann@example.com>", "recipient"), "ann@example.com");
    EXPECT_EQ(CheckAddress(" ann.example+rent@mail.example.co.uk ", "recipient"),
              "ann.example+rent@mail.example.co.uk");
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
        definition_ = testing::WriteFile(folder_.file("RentSummary.rdn"), testing::kFixtureDefinition);
        outbox_ = folder_.file("outbox");
        std::filesystem::create_directory(outbox_);
    }

    // A one-page report, finished by e-mail in `mode`.
    std::shared_ptr<Report> Send(std::int32_t mode,
                                 const std::string& address = "Ann Example <ann@example.com>") {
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
        for (auto& entry : std::filesystem::directory_iterator(outbox_))
            names.push_back(entry.path().filename());
        return names;
    }

    // The checks every delivered message must pass.
    void ExpectTheReport(const std::string& message) {
        const std::string text = testing::ReadFile(message);
        EXPECT_THAT(text, HasSubstr("To: ann@example.com"));
        EXPECT_THAT(text, HasSubstr("Subject: Rent Summary"));
        EXPECT_THAT(text, HasSubstr("From: Tallyleaf Reports <reports@example.com>"));
        EXPECT_THAT(text, HasSubstr("Please find the report RentSummary attached"));
        const std::string pdf = folder_.file("attachment.pdf");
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

TEST(MailMessageTest, ASubjectCannotAddHeaders) {
    Mail mail;
    mail.from = "reports@example.com";
    mail.to = "ann@example.com";
    mail.subject = "Rent Summary\r\nBcc: eve@example.com";
    mail.attachmentName = "RentSummary.pdf";
    mail.attachment = "%PDF-1.5";
    const std::string message = ComposeMessage(mail, false);
    EXPECT_THAT(message, HasSubstr("Subject: Rent Summary  Bcc: eve@example.com\n"));
    EXPECT_THAT(message, Not(HasSubstr("\nBcc:")));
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
    const std::string received = folder_.file("received.eml"), arguments = folder_.file("arguments");
    const std::string program =
        testing::WriteFile(folder_.file("fake-sendmail"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments +
                                                              "'\ncat > '" + received + "'\n");
    ::chmod(program.c_str(), 0755);
    settings_.mail.sendmail = program;
    auto report = Send(modes::kEmailSendmail);
    EXPECT_TRUE(report->Finished());
    EXPECT_EQ(testing::ReadLines(arguments), (std::vector<std::string>{"-t", "-i"}));
    ExpectTheReport(received);
}

TEST_F(MailTest, ASendmailThatFailsOrIsMissingIsReported) {
    const std::string program = testing::WriteFile(
        folder_.file("refusing-sendmail"), "#!/bin/sh\ncat > /dev/null\necho 'queue is full' >&2\nexit 75\n");
    ::chmod(program.c_str(), 0755);
    const std::pair<std::string, std::vector<const char*>> cases[] = {
        {program, {"exit status 75", "queue is full"}},
        {folder_.file("no-such-sendmail"), {"Cannot run", "PRINTWELL_SENDMAIL"}},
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
// Its third argument: "plain"; "refuse" (every recipient is refused);
// "login USER PASSWORD" (a login is required); "tls CERT KEY" (STARTTLS is
// offered and required before mail).
const char* kSmtpServer = R"(
import logging, ssl, sys
logging.disable(logging.CRITICAL)
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
port, keep, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class Keep:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if mode == "refuse":
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        with open(keep, "wb") as out:
            out.write(envelope.original_content)
        with open(keep + ".envelope", "w") as out:
            out.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        return "250 Message accepted"
def check(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == sys.argv[4].encode() and auth_data.password == sys.argv[5].encode()
    return AuthResult(success=ok, handled=False)
options = {}
if mode == "login":
    options = dict(authenticator=check, auth_required=True, auth_require_tls=False)
if mode == "tls":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    options = dict(tls_context=context, require_starttls=True)
controller = Controller(Keep(), hostname="127.0.0.1", port=port, **options)
controller.start()
print("ready", flush=True)
sys.stdin.read()
controller.stop()
)";

class SmtpTest : public MailTest {
protected:
    // Starts the server; the report's URL points at it.
    void Serve(std::vector<std::string> mode) {
        const int port = testing::FreePort();
        const std::string script = testing::WriteFile(folder_.file("smtp.py"), kSmtpServer);
        std::vector<std::string> argv = {"/usr/bin/python3",   "-W",     "ignore", script,
                                         std::to_string(port), received_};
        argv.insert(argv.end(), mode.begin(), mode.end());
        server_ = std::make_unique<testing::Process>(argv);
        ASSERT_EQ(server_->ReadLine(), "ready");
        settings_.mail.smtpUrl = "smtp://127.0.0.1:" + std::to_string(port);
    }

    std::string received_ = folder_.file("smtp.eml");
    std::unique_ptr<testing::Process> server_;
};

TEST_F(SmtpTest, DeliversToARealServer) {
    Serve({"plain"});
    auto report = Send(modes::kEmailSmtp);
    EXPECT_TRUE(report->Finished());
    EXPECT_EQ(testing::ReadLines(received_ + ".envelope"),
              (std::vector<std::string>{"reports@example.com", "ann@example.com"}));
    ExpectTheReport(received_);
}

TEST_F(SmtpTest, LogsInWithThePasswordFromItsFile) {
    Serve({"login", "reports", "s3cret-from-file"});
    settings_.mail.smtpUser = "reports";
    settings_.mail.smtpPasswordFile = testing::WriteFile(folder_.file("password"), "s3cret-from-file\n");
    Send(modes::kEmailSmtp);
    ExpectTheReport(received_);
}

TEST_F(SmtpTest, AWrongPasswordOrARefusedRecipientIsAnErrorAndNothingIsDelivered) {
    Serve({"login", "reports", "s3cret-from-file"});
    settings_.mail.smtpUser = "reports";
    settings_.mail.smtpPasswordFile = testing::WriteFile(folder_.file("password"), "wrong-guess\n");
    try {
        Send(modes::kEmailSmtp);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kEmailFailed);
        EXPECT_THAT(e.description(), AllOf(HasSubstr(settings_.mail.smtpUrl), Not(HasSubstr("wrong-guess"))));
    }
    server_.reset();
    Serve({"refuse"});
    settings_.mail.smtpUser.clear();
    try {
        Send(modes::kEmailSmtp);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kEmailFailed);
        EXPECT_THAT(e.description(), AllOf(HasSubstr("ann@example.com"), HasSubstr("550")));
    }
    EXPECT_FALSE(std::filesystem::exists(received_));
}

TEST_F(SmtpTest, UsesStartTlsWhenTheServerOffersIt) {
    // A certificate for 127.0.0.1 that the report is told to trust.
    const std::string certificate = folder_.file("cert.pem"), key = folder_.file("key.pem");
    testing::Run(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + certificate + "' 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(certificate));
    Serve({"tls", certificate, key});  // refuses mail until STARTTLS
    settings_.mail.smtpCaFile = certificate;
    Send(modes::kEmailSmtp);
    ExpectTheReport(received_);
}

TEST_F(MailTest, SmtpFailuresNameTheServerAndNeverTheSecret) {
    const std::string passwordFile = testing::WriteFile(folder_.file("password"), "hunter2-secret\n");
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
