// The SMTP route, against a real server on loopback: delivery, login with
// the password from its file, refused recipients, STARTTLS, and failures
// that name the server but never the secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "mail_fixture.h"
#include "platform/error.h"
#include "printwell/errors.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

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
        EXPECT_THAT(e.description(), HasSubstr("wrong user name or password"));
        EXPECT_THAT(e.description(), HasSubstr(settings_.mail.smtpPasswordFile));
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

// A failure says what is wrong and which setting to change: a login the
// server requires, a certificate that cannot be trusted; a user name without
// a password file is refused before any connection.
TEST_F(SmtpTest, ALoginOrACertificateThatFailsSaysSo) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> says;
    };
    const std::string certificate = folder_.file("cert.pem"), key = folder_.file("key.pem");
    testing::Run(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + certificate + "' 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(certificate));
    const Case cases[] = {
        {"login required",
         [this] {
             Serve({"login", "reports", "s3cret"});
         },
         {"requires a login", "530", "PRINTWELL_SMTP_USER and PRINTWELL_SMTP_PASSWORD_FILE"}},
        {"untrusted certificate",
         [&] {
             Serve({"tls", certificate, key});
         },
         {"certificate of the SMTP server", "cannot be trusted", "PRINTWELL_SMTP_CA_FILE"}},
        {"user without a password file",
         [this] {
             settings_.mail.smtpUrl = "smtp://127.0.0.1:" + std::to_string(testing::FreePort());
             settings_.mail.smtpUser = "reports";
         },
         {"PRINTWELL_SMTP_USER is set (reports) but PRINTWELL_SMTP_PASSWORD_FILE is not"}},
    };
    for (const auto& c : cases) {
        server_.reset();
        settings_.mail.smtpUser.clear();
        settings_.mail.smtpPasswordFile.clear();
        settings_.mail.smtpCaFile.clear();
        c.prepare();
        try {
            Send(modes::kEmailSmtp);
            ADD_FAILURE() << "no error: " << c.name;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kEmailFailed) << c.name;
            for (const auto& part : c.says) EXPECT_THAT(e.description(), HasSubstr(part)) << c.name;
            EXPECT_THAT(e.description(), HasSubstr("nothing was sent")) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(received_));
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
