// Report destinations in the user's words: each form gives its output and
// its path or queue and reads back as the same words; refused words say
// what is wrong, name what the user typed and list the forms.
#include "platform/report_destination.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallyleaf::platform {
namespace {

using ::testing::HasSubstr;

TEST(ReportDestinationTest, EachFormGivesItsOutputAndReadsBack) {
    // A form fills the path or the queue, or neither, but not both. The unused one must stay
    // empty.
    struct Case {
        const char* text;
        ReportOutput output;
        const char* path;
        const char* queue;
        const char* written;  // ReportDestinationText of the result
    };
    // Only the first colon separates the form from its argument, so pdf:C:odd:name.pdf gives the
    // path C:odd:name.pdf.
    const Case cases[] = {
        {"preview", ReportOutput::Preview, "", "", "preview"},
        {"preview:/tmp/p.pdf", ReportOutput::Preview, "/tmp/p.pdf", "", "preview:/tmp/p.pdf"},
        {"printer", ReportOutput::Printer, "", "", "printer"},
        {"printer:office", ReportOutput::Printer, "", "office", "printer:office"},
        {"pdf:out/r.pdf", ReportOutput::PdfFile, "out/r.pdf", "", "pdf:out/r.pdf"},
        {"pdf:C:odd:name.pdf", ReportOutput::PdfFile, "C:odd:name.pdf", "", "pdf:C:odd:name.pdf"},
        {"trace:t.jsonl", ReportOutput::TraceFile, "t.jsonl", "", "trace:t.jsonl"},
        {"email-smtp", ReportOutput::EmailSmtp, "", "", "email-smtp"},
        {"email-outbox:/var/out", ReportOutput::EmailOutbox, "/var/out", "", "email-outbox:/var/out"},
        {"email-sendmail", ReportOutput::EmailSendmail, "", "", "email-sendmail"},
    };
    for (const auto& c : cases) {
        std::string problem;
        // The second argument says where the words came from and includes its own separator. It is
        // put in front of the text as it is, giving for example "--output printer:office" in
        // givenAs.
        auto destination = ParseReportDestination(c.text, "--output ", problem);
        ASSERT_TRUE(destination) << c.text << ": " << problem;
        // Success leaves the problem text empty, so it can be printed only when there is one.
        EXPECT_EQ(problem, "");
        EXPECT_EQ(destination->output, c.output) << c.text;
        EXPECT_EQ(destination->path, c.path) << c.text;
        EXPECT_EQ(destination->printerQueue, c.queue) << c.text;
        EXPECT_TRUE(destination->syncFiles) << c.text;
        EXPECT_EQ(destination->givenAs, std::string("--output ") + c.text);
        EXPECT_EQ(ReportDestinationText(*destination), c.written);
        EXPECT_EQ(IsEmailOutput(destination->output), std::string(c.text).starts_with("email")) << c.text;
    }
}

TEST(ReportDestinationTest, RefusedWordsNameWhatWasTypedAndTheForms) {
    // Form names are matched in full and by case, which refuses PDF: and pdf-dir:. A bare preview
    // or printer is valid, but a colon with nothing after it is not, since it announces an
    // argument.
    const std::pair<const char*, const char*> cases[] = {
        {"fax", "is not an output the report engine knows"},
        {"", "is not an output the report engine knows"},
        {"pdf", "needs a file path after \"pdf:\""},
        {"pdf:", "needs a file path after \"pdf:\""},
        {"trace:", "needs a file path"},
        {"preview:", "needs a file path"},
        {"printer:", "needs a queue name"},
        {"email-outbox", "needs a folder"},
        {"email-smtp:host", "takes nothing after \"email-smtp\""},
        {"email-sendmail:x", "takes nothing after"},
        {"PDF:x.pdf", "is not an output"},
        {"pdf-dir:out", "is not an output"},
    };
    for (auto [text, why] : cases) {
        // Two kinds of source, an option and an environment variable, show that the message
        // repeats whichever prefix the caller gave.
        for (const char* given : {"--output ", "PRINTWELL_OUTPUT="}) {
            std::string problem;
            EXPECT_FALSE(ParseReportDestination(text, given, problem)) << text;
            EXPECT_THAT(problem, HasSubstr(why)) << text;
            // Searching backwards from position 0 can match only at the very start, so the message
            // must begin with the source and the quoted words, such as --output "fax".
            EXPECT_EQ(problem.rfind(std::string(given) + "\"" + text + "\" ", 0), 0u) << problem;
            EXPECT_THAT(problem, HasSubstr(std::string(ReportDestinationForms()))) << text;
        }
    }
}

}  // namespace
}  // namespace tallyleaf::platform
