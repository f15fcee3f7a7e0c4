// The outbox route: complete messages under unique names, and a folder
// that cannot be written named in the error.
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

}  // namespace
}  // namespace printwell
