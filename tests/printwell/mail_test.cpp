// The e-mail message: the address check, the message and its headers, and a
// bad address sending nothing whatever the route.
#include "printwell/mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail_fixture.h"
#include "platform/error.h"
#include "printwell/errors.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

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

TEST(MailMessageTest, ASubjectCannotAddHeaders) {
    Mail mail;
    mail.from = "reports@example.com";
    mail.to = {"ann@example.com"};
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

}  // namespace
}  // namespace printwell
