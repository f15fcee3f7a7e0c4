// The SMTP route, against a real server on loopback: delivery to one
// recipient or a list, login with the password from its file, refused
// recipients named, STARTTLS, and failures that name the server but never
// the secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "mail_fixture.h"
#include "platform/error.h"
#include "printwell/errors.h"
#include "support/smtp_server.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class SmtpTest : public MailTest {
protected:
    // Starts the server (see tests/support/smtp_server.h for `mode`); the
    // report's URL points at it.
    void Serve(std::vector<std::string> mode) {
        server_.reset();
        server_ =
            std::make_unique<tallyleaf::testing::SmtpServer>(folder_.file("smtp-" + mode.front()), mode);
        ASSERT_TRUE(server_->Ready());
        settings_.mail.smtpUrl = server_->Url();
    }

    // The one message the server took, and its envelope.
    std::string Received() const {
        const auto messages = server_->Messages();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? std::string("(none)") : messages.front();
    }
    std::vector<std::string> Envelope() const { return server_->Envelope(1); }

    std::unique_ptr<tallyleaf::testing::SmtpServer> server_;
};

TEST_F(SmtpTest, DeliversToARealServer) {
    Serve({"plain"});
    auto report = Send(modes::kEmailSmtp);
    EXPECT_TRUE(report->Finished());
    EXPECT_EQ(Envelope(), (std::vector<std::string>{"reports@example.com", "ann@example.com"}));
    ExpectTheReport(Received());
}

TEST_F(SmtpTest, LogsInWithThePasswordFromItsFile) {
    Serve({"login", "reports", "s3cret-from-file"});
    settings_.mail.smtpUser = "reports";
    settings_.mail.smtpPasswordFile = testing::WriteFile(folder_.file("password"), "s3cret-from-file\n");
    Send(modes::kEmailSmtp);
    ExpectTheReport(Received());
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
    Serve({"refuse"});
    settings_.mail.smtpUser.clear();
    try {
        Send(modes::kEmailSmtp);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kEmailFailed);
        EXPECT_THAT(e.description(), AllOf(HasSubstr("ann@example.com"), HasSubstr("550")));
    }
    EXPECT_TRUE(server_->Messages().empty());
}

TEST_F(SmtpTest, AListGoesToEveryRecipientAsOneMessage) {
    Serve({"plain"});
    Send(modes::kEmailSmtp, "Ann Example <ann@example.com>; bob@example.com");
    EXPECT_EQ(Envelope(),
              (std::vector<std::string>{"reports@example.com", "ann@example.com", "bob@example.com"}));
    EXPECT_EQ(MessageHeader(Received(), "To"), "ann@example.com, bob@example.com");
    EXPECT_EQ(LastOutcome().recipient, "ann@example.com, bob@example.com");
}

// One recipient the server refuses refuses the message, named with the
// server's reply; nothing reaches the others.
TEST_F(SmtpTest, ARecipientTheServerRefusesIsNamedAndNothingIsDelivered) {
    Serve({"refuse-one", "bob@example.com"});
    try {
        Send(modes::kEmailSmtp, "ann@example.com; bob@example.com; carl@example.com");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kEmailFailed);
        EXPECT_THAT(e.description(),
                    AllOf(HasSubstr("refused the recipient bob@example.com: 550 5.1.1 No such mailbox here"),
                          HasSubstr("nothing was sent"), Not(HasSubstr("ann@"))));
    }
    EXPECT_EQ(LastOutcome().failureCause, tallyleaf::platform::FailureCause::Report);
    EXPECT_TRUE(server_->Messages().empty());
}

// A server that cannot be reached is the output's fault, with the same
// words every time, so a batch can stop trying and group its tenants.
TEST_F(MailTest, AServerThatCannotBeReachedIsTheOutputsFaultInTheSameWordsEachTime) {
    settings_.mail.smtpUrl = "smtp://127.0.0.1:" + std::to_string(testing::FreePort());
    std::vector<std::string> descriptions;
    for (const char* address : {"ann@example.com", "bob@example.com"}) {
        try {
            Send(modes::kEmailSmtp, address);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kEmailUnreachable);
            descriptions.push_back(e.description());
        }
        EXPECT_EQ(LastOutcome().failureCause, tallyleaf::platform::FailureCause::Output);
    }
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[0], descriptions[1]);
    EXPECT_THAT(descriptions[0], AllOf(HasSubstr(settings_.mail.smtpUrl + " cannot be reached"),
                                       HasSubstr("Connection refused"), HasSubstr("nothing was sent")));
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
    ExpectTheReport(Received());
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
        if (server_) {
            EXPECT_TRUE(server_->Messages().empty()) << c.name;
        }
    }
}

TEST_F(MailTest, SmtpFailuresNameTheServerAndNeverTheSecret) {
    const std::string passwordFile = testing::WriteFile(folder_.file("password"), "hunter2-secret\n");
    const int closedPort = testing::FreePort();
    struct Case {
        std::string url;
        const char* why;
        std::int32_t number;
    };
    // A server that cannot be reached is an error of its own, so a batch
    // can tell it apart.
    const Case cases[] = {
        {"smtp://127.0.0.1:" + std::to_string(closedPort), "cannot be reached", errors::kEmailUnreachable},
        {"smtp://ann:hunter2-secret@127.0.0.1:" + std::to_string(closedPort), "must not hold a password",
         errors::kEmailFailed},
        {"http://127.0.0.1/", "must start with smtp://", errors::kEmailFailed},
        {"", "PRINTWELL_SMTP_URL", errors::kEmailFailed},
    };
    settings_.mail.smtpUser = "ann";
    settings_.mail.smtpPasswordFile = passwordFile;
    for (const auto& [url, why, number] : cases) {
        settings_.mail.smtpUrl = url;
        try {
            Send(modes::kEmailSmtp);
            ADD_FAILURE() << "no error for " << url;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), number) << url;
            EXPECT_THAT(e.description(), AllOf(HasSubstr(why), Not(HasSubstr("hunter2")))) << url;
        }
    }
}

}  // namespace
}  // namespace printwell
