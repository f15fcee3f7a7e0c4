// PRINTWELL_OUTPUT and PRINTWELL_TRACE: each value and the mode and
// destination it gives, and the values that are refused; likewise the
// other engine settings, PRINTWELL_PRINTER_OPTIONS among them.
#include "printwell/output_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_environment.h"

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

struct AcceptedCase {
    const char* value;
    PrintOptions options;
};

TEST(PrinterOptionsTest, AcceptedValuesGiveTheOptionsInCupsSpelling) {
    const AcceptedCase cases[] = {
        {nullptr, {}},
        {"", {}},
        {"  \t ", {}},
        {"copies=2 sides=two-sided-long-edge media=A4",
         {{"copies", "2"}, {"sides", "two-sided-long-edge"}, {"media", "A4"}}},
        {"  media=letter\tCOPIES=9999  ", {{"media", "Letter"}, {"copies", "9999"}}},
        {"sides=Two-Sided-Short-Edge", {{"sides", "two-sided-short-edge"}}},
        {"sides=one-sided copies=1", {{"sides", "one-sided"}, {"copies", "1"}}},
        {"media=iso_a5_148x210mm", {{"media", "iso_a5_148x210mm"}}},
        {"media=NA_LEGAL_8.5x14in", {{"media", "na_legal_8.5x14in"}}},
        {"copies=007", {{"copies", "7"}}},
    };
    for (const auto& c : cases) {
        OutputSettings settings;
        ParsePrinterOptions(c.value, settings);
        const std::string value = c.value ? c.value : "(unset)";
        EXPECT_EQ(settings.printerOptionsProblem, "") << value;
        EXPECT_EQ(settings.printerOptions, c.options) << value;
        EXPECT_EQ(settings.problem, "") << value;
    }
}

TEST(PrinterOptionsTest, RefusedValuesNameTheSettingWhyAndTheAcceptedForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"copies=0", "copies=0 is not a number of copies from 1 to 9999"},
        {"copies=10000", "copies=10000 is not a number of copies from 1 to 9999"},
        {"copies=two", "copies=two is not a number of copies"},
        {"copies=-1", "copies=-1 is not a number of copies"},
        {"copies=", "copies= is not a number of copies"},
        {"copies=99999999999999999999", "is not a number of copies"},
        {"sides=duplex", "sides=duplex is not one-sided, two-sided-long-edge or two-sided-short-edge"},
        {"media=A7", "media=A7 is not a paper size the engine knows"},
        {"media=iso_a4", "media=iso_a4 is not a paper size"},
        {"media=iso_a4_210x297", "is not a paper size"},
        {"colour=mono", "\"colour\" is not an option the engine passes to the printer"},
        {"page-ranges=1-2", "\"page-ranges\" is not an option the engine passes"},
        {"copies 2", "\"copies\" is not NAME=VALUE"},
        {"=2", "\"=2\" is not NAME=VALUE"},
        {"copies=2 COPIES=3", "copies is given twice"},
        {"copies=2,sides=one-sided", "is not a number of copies"},
    };
    for (auto [value, why] : cases) {
        OutputSettings settings;
        ParsePrinterOptions(value, settings);
        EXPECT_THAT(settings.printerOptionsProblem,
                    HasSubstr(std::string("PRINTWELL_PRINTER_OPTIONS=\"") + value + "\": "))
            << value;
        EXPECT_THAT(settings.printerOptionsProblem, HasSubstr(why)) << value;
        EXPECT_THAT(settings.printerOptionsProblem,
                    HasSubstr("copies=N (1 to 9999), sides=one-sided, two-sided-long-edge or "
                              "two-sided-short-edge, media=A4, A3, A5, A6, Letter, Legal, Executive, "
                              "Tabloid or a PWG size name such as iso_a4_210x297mm"))
            << value;
        EXPECT_TRUE(settings.printerOptions.empty()) << value;
        // Only the printer is concerned: other outputs still work.
        EXPECT_EQ(settings.problem, "") << value;
    }
}

TEST(PrinterOptionsTest, TheEnvironmentIsReadWithTheOtherSettings) {
    tallyleaf::testing::ScopedEnvironment environment(tallyleaf::testing::ScopedEnvironment::Values{
        {"PRINTWELL_PRINTER_OPTIONS", "media=A3 copies=4"}, {"PRINTWELL_OUTPUT", "printer:office"}});
    const OutputSettings settings = ReadOutputSettings();
    EXPECT_EQ(settings.mode, modes::kPrinter);
    EXPECT_EQ(settings.printerOptions, (PrintOptions{{"media", "A3"}, {"copies", "4"}}));
}

}  // namespace
}  // namespace printwell
