// The e-mail's text: placeholders replaced, unknown ones and stray braces
// refused with their line, and a template file that cannot be used named
// with its setting.
#include "printwell/mail_body.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "printwell/errors.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Runs ExpandMailBody on texts in memory and ReadMailBodyTemplate on real files in a temporary
// folder. Accepted input is compared with the whole expected text. Refused input must throw an
// Error, whose number and parts of whose description are checked; the ADD_FAILURE after the call
// catches a refusal that never came. The values here are the report, the recipient's name and the
// code, in that order.
const MailBodyValues kAnn{"RentSummary", "Ann O'Brien", "O'BRIEN01"};

TEST(MailBodyTest, ReplacesThePlaceholders) {
    // Placeholder names match in any case, and the text after "|" is dropped when there is a
    // value. Doubled braces stand for one: "{{{name}}}" reads as "{", the placeholder and "}".
    const std::pair<const char*, const char*> cases[] = {
        {"Dear {name},\n\nyour {report} ({code}) is attached.\n",
         "Dear Ann O'Brien,\n\nyour RentSummary (O'BRIEN01) is attached.\n"},
        {"{NAME} {Report} {cOdE}", "Ann O'Brien RentSummary O'BRIEN01"},
        {"Dear {name|tenant},", "Dear Ann O'Brien,"},
        {"{{name}} and }} and {{", "{name} and } and {"},
        {"{{{name}}}", "{Ann O'Brien}"},
        {"no placeholder at all", "no placeholder at all"},
        {"", ""},
    };
    for (const auto& [text, body] : cases) EXPECT_EQ(ExpandMailBody(text, kAnn, "test"), body) << text;
    // Without a name from the host: empty, or the text after "|".
    const MailBodyValues nobody{"RentSummary", "", ""};
    // The second {name} has no text to fall back on and leaves nothing, hence the bare ", ."
    // before the "-" that stands in for the code.
    EXPECT_EQ(ExpandMailBody("Dear {name|tenant}, {name}.{code|-}", nobody, "test"), "Dear tenant, .-");
    EXPECT_EQ(ExpandMailBody(kStandardMailBody, nobody, "test"),
              "Please find the report RentSummary attached as a PDF file.\n");
}

TEST(MailBodyTest, RefusesWhatIsNoPlaceholderNamingTheLine) {
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"Dear {tenant},", {"line 1", "{tenant} is not a placeholder"}},
        {"Hello\n\nDear {nme|you},", {"line 3", "{nme|you}"}},
        {"Dear {name,\nyours", {"line 1", "\"{\" is not closed"}},
        {"a } b", {"line 1", "\"}\" closes no placeholder"}},
        {"{}", {"{} is not a placeholder"}},
        {"x\n{report", {"line 2", "not closed"}},
    };
    for (const auto& [text, expected] : cases) {
        try {
            ExpandMailBody(text, kAnn, "PRINTWELL_MAIL_BODY_FILE=/etc/body.txt");
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kBadSetting) << text;
            // The source passed as third argument must come back in the message. So must
            // "{report}" with its closing brace, even for a text that never contains it.
            EXPECT_THAT(e.description(), AllOf(HasSubstr("PRINTWELL_MAIL_BODY_FILE=/etc/body.txt"),
                                               HasSubstr("nothing was sent"), HasSubstr("{report}")))
                << text;
            for (const char* part : expected) EXPECT_THAT(e.description(), HasSubstr(part)) << text;
        }
    }
}

TEST(MailBodyTest, ReadsTheTemplateFileWithItsLineEndsMadeLf) {
    testing::TempFolder folder;
    // Both "\r\n" and a lone "\r" must become one "\n".
    const std::string file = testing::WriteFile(folder.file("body.txt"), "Dear {name},\r\nline two\rthree\n");
    EXPECT_EQ(ReadMailBodyTemplate(file), "Dear {name},\nline two\nthree\n");
}

TEST(MailBodyTest, ATemplateFileThatCannotBeUsedNamesTheSettingAndTheFile) {
    testing::TempFolder folder;
    // In UTF-8 the byte E4 opens a three-byte sequence, and "u" cannot continue it.
    const std::string notUtf8 = testing::WriteFile(folder.file("latin1.txt"), "Sehr geehrte Fr\xe4u");
    // 65 * 1024 is 66,560 bytes, 1,024 more than the limit of 65,536.
    const std::string large = testing::WriteFile(folder.file("large.txt"), std::string(65 * 1024, 'x'));
    const std::pair<std::string, const char*> cases[] = {
        {folder.file("missing.txt"), "cannot be read"},
        {folder.str(), "is not a file"},
        {notUtf8, "is not UTF-8 text"},
        {large, "larger than 64 KiB"},
    };
    for (const auto& [path, why] : cases) {
        try {
            ReadMailBodyTemplate(path);
            ADD_FAILURE() << "read " << path;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kBadSetting) << path;
            EXPECT_THAT(e.description(),
                        AllOf(HasSubstr("PRINTWELL_MAIL_BODY_FILE names " + path), HasSubstr(why),
                              HasSubstr("nothing was sent"), HasSubstr("unset PRINTWELL_MAIL_BODY_FILE")))
                << path;
        }
    }
}

}  // namespace
}  // namespace printwell
