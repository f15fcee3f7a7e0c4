// The batch's outputs and file names: --output parsing, safe and unique
// names from tenant codes, and the staging name beside the final one.
#include "host/batch_output.h"

#include <gtest/gtest.h>

namespace tallyleaf::host {
namespace {

TEST(SafeFileStems, MakesCodesSafeAndUnique) {
    struct Case {
        std::vector<std::string> codes;
        std::vector<std::string> stems;
    };
    const Case cases[] = {
        {{"SMITH01", "O'BRIEN01"}, {"SMITH01", "O'BRIEN01"}},
        {{"a/b", "c\\d", "tab\there", "bell\x07", "del\x7f"}, {"a_b", "c_d", "tab_here", "bell_", "del_"}},
        {{".profile", "..", "...x", "a.b"}, {"_profile", "__", "___x", "a.b"}},
        {{""}, {"_"}},
        // A changed code never takes the name of a code that is safe as it is.
        {{"A/B", "A_B"}, {"A_B-2", "A_B"}},
        {{"x/1", "x\\1", "X_1"}, {"x_1-2", "x_1-3", "X_1"}},
        {{"AB", "ab"}, {"AB", "ab-2"}},
        {{"Zoë/1"}, {"Zoë_1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileStems(c.codes), c.stems) << c.codes.front();
}

TEST(SafeFileStems, CutsLongCodesOutsideAUtf8Sequence) {
    std::string code = std::string(199, 'a') + "é" + "tail";
    auto stem = SafeFileStems({code}).front();
    EXPECT_EQ(stem, std::string(199, 'a'));
    EXPECT_EQ(SafeFileStems({std::string(300, 'b')}).front(), std::string(200, 'b'));
}

TEST(ParseBatchOutput, KnowsTheBatchOutputs) {
    struct Case {
        const char* text;
        BatchOutput::Kind kind;
        const char* folder;
        const char* engine;  // the engine's destination for a report written to "F"
    };
    const Case cases[] = {
        {"pdf-dir:out", BatchOutput::Kind::PdfFolder, "out", "pdf:F"},
        {"trace-dir:/tmp/t", BatchOutput::Kind::TraceFolder, "/tmp/t", "trace:F"},
        {"email-outbox:box", BatchOutput::Kind::EmailOutbox, "box", "email-outbox:box"},
        {"email-smtp", BatchOutput::Kind::EmailSmtp, "", "email-smtp"},
        {"printer", BatchOutput::Kind::Printer, "", "printer"},
        {"printer:office", BatchOutput::Kind::Printer, "", "printer:office"},
        // One file for the whole run: each report hands its pages back.
        {"pdf:all.pdf", BatchOutput::Kind::PdfFile, "", "output mode 5"},
    };
    for (const auto& c : cases) {
        std::string problem;
        auto output = ParseBatchOutput(c.text, problem);
        ASSERT_TRUE(output) << c.text << ": " << problem;
        EXPECT_EQ(output->kind, c.kind) << c.text;
        EXPECT_EQ(output->folder, c.folder) << c.text;
        EXPECT_EQ(output->file, c.kind == BatchOutput::Kind::PdfFile ? "all.pdf" : "") << c.text;
        EXPECT_EQ(platform::ReportDestinationText(output->Destination("F")), c.engine) << c.text;
        // The batch flushes the files it writes in groups.
        EXPECT_EQ(output->Destination("F").syncFiles, !output->WritesFiles()) << c.text;
    }
    for (const char* bad : {"pdf:", "pdf", "trace:x.jsonl", "pdf-dir",
                            "pdf-dir:", "trace-dir:", "email-smtp:x", "preview", ""}) {
        std::string problem;
        EXPECT_FALSE(ParseBatchOutput(bad, problem)) << bad;
        EXPECT_NE(problem, "") << bad;
    }
}

TEST(BatchOutput, StagesInAHiddenFolderOfTheWorker) {
    std::string problem;
    auto pdf = *ParseBatchOutput("pdf-dir:out", problem);
    EXPECT_EQ(pdf.FinalPath("T1"), "out/T1.pdf");
    EXPECT_EQ(pdf.StagingFolder("box", 4242, 3), "out/.tallyleaf-staging-box-4242-3");
    EXPECT_EQ(pdf.StagingPath(pdf.StagingFolder("box", 4242, 3), "T1"),
              "out/.tallyleaf-staging-box-4242-3/T1.pdf");
    using Owner = BatchOutput::StagingOwner;
    EXPECT_EQ(BatchOutput::StagingFolderOwner(".tallyleaf-staging-box-4242-3"), (Owner{"box", 4242}));
    // A host name may hold dashes (a Kubernetes pod's does).
    EXPECT_EQ(BatchOutput::StagingFolderOwner(".tallyleaf-staging-month-end-2-x7k-1-0"),
              (Owner{"month-end-2-x7k", 1}));
    EXPECT_EQ(BatchOutput::StagingFolderOwner(pdf.StagingFolder("a-1", 7, 12).substr(4)), (Owner{"a-1", 7}));
    for (const char* other :
         {"T1.pdf", ".tallyleaf-staging-", ".tallyleaf-staging--1", ".tallyleaf-staging-4242-3",
          ".tallyleaf-staging-box-4x-1", ".tallyleaf-staging-box-42-", ".tallyleaf-staging--42-1"})
        EXPECT_FALSE(BatchOutput::StagingFolderOwner(other)) << other;
    auto trace = *ParseBatchOutput("trace-dir:out", problem);
    EXPECT_EQ(trace.FinalPath("T1"), "out/T1.jsonl");
}

}  // namespace
}  // namespace tallyleaf::host
