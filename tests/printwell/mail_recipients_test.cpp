// Whom an e-mailed report goes to and what it is called: address lists as
// people write them, the recipient the host names (attachment, outbox file,
// the message's text), a trial run's address, and what a refusal is due
// to, as the host's channel is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail_fixture.h"
#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/mail.h"
#include "printwell/mail_addresses.h"
#include "printwell/report_mail.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using tallyleaf::platform::FailureCause;
using tallyleaf::platform::ReportStatus;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Pieces = std::vector<std::string>;

// Tests the address and file name functions on their own, then whole reports sent to the outbox
// through the MailTest fixture. The sending tests set the recipient, template or trial address in
// settings_, call Send, and compare the message from TheMessage with what LastOutcome says.
// Refusals go through Refused, which checks the error, the recorded outcome and that the outbox is
// empty. As TheMessage expects exactly one file and Refused none, a test that sends more than once
// has to clear the outbox in between.
TEST(MailAddressListTest, SplitsAListAsWindowsMailClientsWriteIt) {
    const std::pair<const char*, Pieces> cases[] = {
        {"ann@example.com", {"ann@example.com"}},
        {"ann@example.com; bob@example.com", {"ann@example.com", "bob@example.com"}},
        {"ann@example.com,bob@example.com", {"ann@example.com", "bob@example.com"}},
        {"  ann@example.com  ;\tbob@example.com ,carl@example.com ",
         {"ann@example.com", "bob@example.com", "carl@example.com"}},
        // Outlook leaves a separator at the end; blanks between two are nothing.
        {"ann@example.com; ", {"ann@example.com"}},
        {"ann@example.com;; ,bob@example.com", {"ann@example.com", "bob@example.com"}},
        {"\"Example, Ann\" <ann@example.com>; Bob <bob@example.com>",
         {"\"Example, Ann\" <ann@example.com>", "Bob <bob@example.com>"}},
        {"\"a \\\" ; b\" <ann@example.com>", {"\"a \\\" ; b\" <ann@example.com>"}},
        {"ann@example.com (Ann; flat 2), bob@example.com",
         {"ann@example.com (Ann; flat 2)", "bob@example.com"}},
        {"<ann,x@example.com>", {"<ann,x@example.com>"}},
        {"", {}},
        {" ; , ;", {}},
    };
    // Pieces are trimmed but keep their display names and comments. Separators inside quotes,
    // parentheses or angle brackets do not split, and an escaped quote does not end a quoted name.
    for (const auto& [text, pieces] : cases) EXPECT_EQ(SplitAddressList(text), pieces) << text;
}

TEST(MailAddressListTest, ChecksEveryAddressAndRefusesTheListForOneBad) {
    EXPECT_EQ(CheckAddressList("Ann <ann@example.com>; bob@example.com", "recipient"),
              (Pieces{"ann@example.com", "bob@example.com"}));
    // An address given twice goes once; the domain's case does not matter,
    // the mailbox's might.
    EXPECT_EQ(CheckAddressList("ann@example.com, ann@EXAMPLE.com; Ann@example.com", "recipient"),
              (Pieces{"ann@example.com", "Ann@example.com"}));
    EXPECT_EQ(JoinAddresses({"ann@example.com", "bob@example.com"}), "ann@example.com, bob@example.com");
    // The bad address stands between two good ones in the first case, so neither a good start nor
    // a good end may save the list. The message quotes both the piece and the whole list. " ; "
    // splits into no pieces at all and is refused as empty.
    const std::pair<const char*, std::vector<const char*>> refused[] = {
        {"ann@example.com; bob@; carl@example.com",
         {"\"bob@\" (in \"ann@example.com; bob@; carl@example.com\")", "is not"}},
        {"ann@example.com, not an address", {"\"not an address\" (in", "is not"}},
        {" ; ", {"is empty"}},
    };
    for (const auto& [text, parts] : refused) {
        try {
            CheckAddressList(text, "recipient");
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kBadEmailAddress) << text;
            EXPECT_THAT(e.description(), HasSubstr("nothing was sent")) << text;
            for (const char* part : parts) EXPECT_THAT(e.description(), HasSubstr(part)) << text;
        }
    }
}

TEST(MailFileStemTest, NamesTheReportAndTheRecipientsCodeSafely) {
    EXPECT_EQ(MailFileStem("RentSummary", {}), "RentSummary");
    EXPECT_EQ(MailFileStem("RentSummary", {"SMITH01", "Ann Smith"}), "RentSummary-SMITH01");
    // The slash and the colon become "_", while the apostrophe stays.
    EXPECT_EQ(MailFileStem("RentSummary", {"O'BRIEN/01:x", ""}), "RentSummary-O'BRIEN_01_x");
    // Dots are replaced as well, so a code of ".." cannot act as a parent folder in a path.
    EXPECT_EQ(MailFileStem("RentSummary", {"..", ""}), "RentSummary-__");
}

class MailRecipientsTest : public MailTest {
protected:
    // The base class has to run first, because it sets outbox_; before that the path would be
    // empty.
    void SetUp() override {
        MailTest::SetUp();
        settings_.outboxFolder = outbox_;
    }

    // The one message in the outbox.
    std::string TheMessage() {
        const auto names = Outbox();
        // An expectation does not stop the function, so the next line still has to guard front()
        // against an empty outbox.
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : outbox_ + "/" + names.front();
    }

    // Sends and expects a refusal: its number and what it was due to.
    std::string Refused(const std::string& address, std::int32_t number, FailureCause cause) {
        try {
            Send(modes::kEmailOutbox, address);
            ADD_FAILURE() << "sent to " << address;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), number) << address;
            // The outcome must already be in the channel when the error reaches the caller, with
            // the same number as the error.
            const auto outcome = LastOutcome();
            EXPECT_EQ(outcome.status, ReportStatus::Failed) << address;
            EXPECT_EQ(outcome.failureCause, cause) << address << ": " << e.description();
            EXPECT_EQ(outcome.errorNumber, number) << address;
            EXPECT_TRUE(Outbox().empty()) << "nothing is written for a refused message";
            return e.description();
        }
        // Reached when nothing was thrown. The failure is already noted, and the empty text makes
        // a caller's check of the description fail as well.
        return {};
    }
};

TEST_F(MailRecipientsTest, AListReachesEveryRecipientInOneMessage) {
    // The comma in "Flat 2, Carl" belongs to the name, and the semicolon at the end adds no fourth
    // recipient. Three recipients still count as one message.
    Send(modes::kEmailOutbox,
         "Ann Example <ann@example.com>; bob@example.com,  \"Flat 2, Carl\" <carl@example.com>;");
    const std::string message = TheMessage();
    EXPECT_EQ(MessageHeader(message, "To"), "ann@example.com, bob@example.com, carl@example.com");
    EXPECT_EQ(LastOutcome().recipient, "ann@example.com, bob@example.com, carl@example.com");
    EXPECT_EQ(LastOutcome().messages, 1);
}

TEST_F(MailRecipientsTest, OneBadAddressRefusesTheMessageSayingWhich) {
    // The middle address has no "@". The two good ones get nothing either, since Refused expects
    // an empty outbox. The cause is the report, as another report may have a good list.
    const std::string why = Refused("ann@example.com; bob.example.com; carl@example.com",
                                    errors::kBadEmailAddress, FailureCause::Report);
    EXPECT_THAT(why,
                HasSubstr("\"bob.example.com\" (in \"ann@example.com; bob.example.com; carl@example.com\")"));
}

TEST_F(MailRecipientsTest, NoAddressAtAllIsToldApartAndNamesTheRecipient) {
    settings_.recipient = {"SMITH01", "Ann Smith"};
    // The last text is not blank but holds no address, and it must be treated like the blank ones.
    // The error number is the same as for a malformed address, so the failure cause is what tells
    // the two apart.
    for (const char* none : {"", "  ", " ; "}) {
        const std::string why = Refused(none, errors::kBadEmailAddress, FailureCause::NoRecipient);
        EXPECT_THAT(why,
                    AllOf(HasSubstr("The report RentSummary for SMITH01 (Ann Smith) has no e-mail address"),
                          HasSubstr("nothing was sent")))
            << "\"" << none << "\"";
    }
}

TEST_F(MailRecipientsTest, TheAttachmentAndTheOutboxFileAreNamedAfterTheRecipient) {
    settings_.recipient = {"O'BRIEN/01", "Seán O'Brien"};
    Send(modes::kEmailOutbox);
    const std::string message = TheMessage();
    // The outbox file adds date, time and six more characters to the stem so that names do not
    // clash; the attachment is the stem alone. Both use the code and not the name, so the accented
    // letter in "Seán" does not reach them.
    EXPECT_THAT(std::filesystem::path(message).filename().string(),
                MatchesRegex("RentSummary-O'BRIEN_01-[0-9]{8}-[0-9]{6}-[A-Za-z0-9]{6}\\.eml"));
    EXPECT_EQ(SaveAttachment(message, folder_.file("a.pdf")), "RentSummary-O'BRIEN_01.pdf");
    EXPECT_EQ(MessageHeader(message, "Subject"), "Rent Summary");
    EXPECT_EQ(LastOutcome().file, message);
}

TEST_F(MailRecipientsTest, TheTextComesFromTheTemplateWithTheRecipientsName) {
    settings_.recipient = {"O'BRIEN01", "Seán O'Brien"};
    // The template has "\r\n" line ends, while the text read back below is compared with plain
    // "\n".
    settings_.mail.bodyFile = testing::WriteFile(folder_.file("body.txt"),
                                                 "Dear {name|tenant},\r\n\r\nyour {report} ({code}).\r\n");
    Send(modes::kEmailOutbox);
    EXPECT_EQ(MessageText(TheMessage()), "Dear Seán O'Brien,\n\nyour RentSummary (O'BRIEN01).\n");
    // The first message has to go, or TheMessage would find two.
    std::filesystem::remove_all(outbox_);
    std::filesystem::create_directory(outbox_);
    // Without a recipient the name falls back to "tenant", but {code} has no text after a "|" and
    // leaves "()".
    settings_.recipient = {};
    Send(modes::kEmailOutbox);
    EXPECT_EQ(MessageText(TheMessage()), "Dear tenant,\n\nyour RentSummary ().\n");
}

// What every message needs is the output's fault: the next report would
// meet it too.
TEST_F(MailRecipientsTest, AMissingTemplateOrABadSenderIsTheOutputsFault) {
    settings_.mail.bodyFile = folder_.file("no-such-body.txt");
    EXPECT_THAT(Refused("ann@example.com", errors::kBadSetting, FailureCause::Output),
                AllOf(HasSubstr("PRINTWELL_MAIL_BODY_FILE"), HasSubstr("no-such-body.txt")));
    // Clearing the template leaves the sender as the one fault. The number is then the same as for
    // a bad recipient, but the cause is the output.
    settings_.mail.bodyFile.clear();
    settings_.mail.from = "reports@";
    EXPECT_THAT(Refused("ann@example.com", errors::kBadEmailAddress, FailureCause::Output),
                HasSubstr("PRINTWELL_MAIL_FROM"));
}

// A trial run sends to its own address, and still refuses what the real
// run would refuse.
TEST_F(MailRecipientsTest, ATrialRunGoesToTheTrialAddressAndStillChecksTheOwn) {
    settings_.trialEmailAddress = "me@example.org";
    settings_.recipient = {"SMITH01", "Ann Smith"};
    Send(modes::kEmailOutbox, "ann@example.com; bob@example.com");
    const std::string message = TheMessage();
    // The trial address replaces both recipients in the header and in the outcome, while the
    // attachment keeps the real recipient's code.
    EXPECT_EQ(MessageHeader(message, "To"), "me@example.org");
    EXPECT_EQ(SaveAttachment(message, folder_.file("a.pdf")), "RentSummary-SMITH01.pdf");
    EXPECT_EQ(LastOutcome().recipient, "me@example.org");
    // Refused expects an empty outbox, so the message sent above must be removed first.
    std::filesystem::remove(message);
    // The trial address is still valid here, so these two refusals can come only from the report's
    // own address.
    Refused("", errors::kBadEmailAddress, FailureCause::NoRecipient);
    Refused("ann@example.com; bob@", errors::kBadEmailAddress, FailureCause::Report);
    // Now the report's address is good and the trial address is bad. The cause changes to the
    // output, because the setting would spoil the next report too.
    settings_.trialEmailAddress = "me@";
    EXPECT_THAT(Refused("ann@example.com", errors::kBadEmailAddress, FailureCause::Output),
                HasSubstr("trial run's e-mail address \"me@\""));
}

}  // namespace
}  // namespace printwell
