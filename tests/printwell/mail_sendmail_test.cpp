// The sendmail route: the program gets the message with -t -i, and a
// program that fails or is missing is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mail_fixture.h"
#include "platform/error.h"
#include "printwell/errors.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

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

}  // namespace
}  // namespace printwell
