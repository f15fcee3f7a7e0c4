// PRINTWELL_OUTPUT and PRINTWELL_TRACE: each value and the mode and
// destination it gives, and the values that are refused.
#include "printwell/output_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace printwell {
namespace {

using ::testing::HasSubstr;

struct OutputCase {
    const char* value;  // PRINTWELL_OUTPUT, null when unset
    std::int32_t mode;
    std::string OutputSettings::*destination;  // the member that gets the argument, or null
    const char* argument;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << (c.value ? c.value : "(unset)"); }

class OutputSettingsTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputSettingsTest, GivesTheModeAndItsDestination) {
    const OutputCase& c = GetParam();
    OutputSettings settings = ParseOutputSettings(c.value, nullptr);
    EXPECT_EQ(settings.problem, "");
    EXPECT_EQ(settings.mode, c.mode);
    if (c.destination) {
        EXPECT_EQ(settings.*c.destination, c.argument);
    }
    EXPECT_EQ(settings.sideTracePath, "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, OutputSettingsTest,
    ::testing::Values(
        OutputCase{nullptr, modes::kPreview, nullptr, ""}, OutputCase{"", modes::kPreview, nullptr, ""},
        OutputCase{"preview", modes::kPreview, &OutputSettings::previewPath, ""},
        OutputCase{"preview:/tmp/p.pdf", modes::kPreview, &OutputSettings::previewPath, "/tmp/p.pdf"},
        OutputCase{"printer", modes::kPrinter, &OutputSettings::printerQueue, ""},
        OutputCase{"printer:office", modes::kPrinter, &OutputSettings::printerQueue, "office"},
        OutputCase{"pdf:out/r.pdf", modes::kPdfFile, &OutputSettings::pdfPath, "out/r.pdf"},
        OutputCase{"pdf:C:odd:name.pdf", modes::kPdfFile, &OutputSettings::pdfPath, "C:odd:name.pdf"},
        OutputCase{"trace:t.jsonl", modes::kTraceFile, &OutputSettings::tracePath, "t.jsonl"},
        OutputCase{"email-smtp", modes::kEmailSmtp, nullptr, ""},
        OutputCase{"email-outbox:/var/out", modes::kEmailOutbox, &OutputSettings::outboxFolder, "/var/out"},
        OutputCase{"email-sendmail", modes::kEmailSendmail, nullptr, ""}),
    [](const ::testing::TestParamInfo<OutputCase>& info) {
        std::string name = info.param.value ? info.param.value : "unset";
        if (name.empty()) name = "empty";
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(OutputSettingsProblemsTest, RefusedValuesKeepThePreviewAndSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"fax", "is not an output the report engine knows"},
        {"pdf", "needs a file path"},
        {"pdf:", "needs a file path"},
        {"trace:", "needs a file path"},
        {"email-outbox", "needs a folder"},
        {"email-smtp:host", "takes nothing after"},
        {"PDF:x.pdf", "is not an output"},
    };
    for (auto [value, why] : cases) {
        OutputSettings settings = ParseOutputSettings(value, nullptr);
        EXPECT_EQ(settings.mode, modes::kPreview) << value;
        EXPECT_THAT(settings.problem, HasSubstr(why)) << value;
        EXPECT_THAT(settings.problem, HasSubstr(std::string("\"") + value + "\"")) << value;
        EXPECT_EQ(settings.pdfPath, "") << value;
    }
}

TEST(OutputSettingsTest, SourceDateEpochIsWholeSecondsSince1970) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {nullptr, std::nullopt},
        {"0", 0},
        {"1767225600", 1767225600},
        {"253402300799", 253402300799},  // the last second of 9999
        {"253402300800", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1767225600.5", std::nullopt},
        {" 1767225600", std::nullopt},
        {"1e9", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (auto [value, seconds] : cases) {
        OutputSettings settings;
        ParseSourceDateEpoch(value, settings);
        const std::string shown = value ? value : "(unset)";
        EXPECT_EQ(settings.sourceDateEpoch, seconds) << shown;
        // Set but not understood: a problem to report, naming the value.
        if (value && !seconds) {
            EXPECT_THAT(settings.problem, HasSubstr("SOURCE_DATE_EPOCH=\"" + shown + "\"")) << shown;
        } else {
            EXPECT_EQ(settings.problem, "") << shown;
        }
    }
}

TEST(OutputSettingsProblemsTest, TraceIsKeptBesideAnyMode) {
    OutputSettings settings = ParseOutputSettings("pdf:r.pdf", "/tmp/side.jsonl");
    EXPECT_EQ(settings.mode, modes::kPdfFile);
    EXPECT_EQ(settings.sideTracePath, "/tmp/side.jsonl");
}

// A host's destination takes the place of PRINTWELL_OUTPUT and
// PRINTWELL_PDF_SYNC, and so of their problems; PRINTWELL_TRACE stays.
TEST(OutputSettingsProblemsTest, AHostsDestinationReplacesTheOutputSettings) {
    tallyleaf::platform::ReportDestination destination;
    destination.output = tallyleaf::platform::ReportOutput::PdfFile;
    destination.path = "chosen.pdf";
    destination.syncFiles = false;
    OutputSettings settings = ParseOutputSettings("fax", "/tmp/side.jsonl");
    ASSERT_NE(settings.problem, "");
    settings.problem.clear();
    ApplyDestination(destination, settings);
    EXPECT_EQ(settings.mode, modes::kPdfFile);
    EXPECT_EQ(settings.pdfPath, "chosen.pdf");
    EXPECT_FALSE(settings.syncPdf);
    EXPECT_EQ(settings.sideTracePath, "/tmp/side.jsonl");

    ::setenv("PRINTWELL_OUTPUT", "fax", 1);
    ::setenv("PRINTWELL_PDF_SYNC", "maybe", 1);
    EXPECT_NE(ReadOutputSettings().problem, "");
    const OutputSettings chosen = ReadOutputSettings(destination);
    ::unsetenv("PRINTWELL_OUTPUT");
    ::unsetenv("PRINTWELL_PDF_SYNC");
    EXPECT_EQ(chosen.problem, "");
    EXPECT_EQ(chosen.pdfPath, "chosen.pdf");
    EXPECT_FALSE(chosen.syncPdf);
}

}  // namespace
}  // namespace printwell
