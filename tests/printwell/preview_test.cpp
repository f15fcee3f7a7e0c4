// The terminal preview, driven through a pseudo-terminal by a scripted key
// sequence: the report runs in a child process whose terminal is the pty,
// and waits for Finished the way the component does (the message pump and
// a short sleep). "p" in the preview reruns the report from inside that
// wait, and both runs end once the preview is closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cups_server.h"
#include "platform/clock.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::engines::ReportEvents;

constexpr auto kPatience = std::chrono::seconds(30);  // a hung preview fails the test, never blocks it

struct RerunSink : ReportEvents {
    std::function<void()> rerun;
    void PrintToPrinterButton() override { rerun(); }
};

void WaitUntilFinished(Report& report) {
    while (!report.Finished()) {
        tallyleaf::platform::RunPendingMessages();
        tallyleaf::platform::WaitForMessages(0.01);
    }
}

void PrintRun(Report& report, const std::string& definition, const std::string& title) {
    report.LoadDefinition(definition);
    report.GetSection("Header")->GetField("Title")->SetText(title);
    report.PrintSection("Header");
    report.PrintSection("PageHeader");
    for (int i = 1; i <= 40; ++i) {  // two pages
        report.GetSection("Detail")->GetField("Item")->SetText("line " + std::to_string(i));
        report.PrintSection("Detail");
    }
    report.EndReport();
}

// The child: a previewed run whose print key reruns the report to a PDF,
// or to the printer "office" when `toPrinter`.
[[noreturn]] void ChildReport(const std::string& definition, const std::string& trace, const std::string& pdf,
                              bool toPrinter) {
    int status = 0;
    try {
        OutputSettings settings;
        settings.mode = modes::kPreview;
        settings.previewForm = PreviewForm::Terminal;  // even on a desktop
        settings.tracePath = trace;
        settings.pdfPath = pdf;
        settings.printerQueue = "office";
        auto report = CreateReport(settings);
        auto sink = std::make_shared<RerunSink>();
        sink->rerun = [&] {
            report->SetOutputMode(toPrinter ? modes::kPrinter : modes::kPdfFile);
            PrintRun(*report, definition, "printed run");
            WaitUntilFinished(*report);
        };
        report->Advise(sink);
        PrintRun(*report, definition, "previewed run");
        WaitUntilFinished(*report);
    } catch (...) {
        status = 3;
    }
    std::_Exit(status);
}

class PreviewTest : public ::testing::Test {
protected:
    void Start(bool toPrinter) {
        definition_ = testing::WriteFile(folder_.file("fixture.rdn"), testing::kFixtureDefinition);
        trace_ = folder_.file("run.jsonl");
        pdf_ = folder_.file("printed.pdf");
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        child_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
        ASSERT_GE(child_, 0);
        if (child_ == 0) ChildReport(definition_, trace_, pdf_, toPrinter);
        deadline_ = std::chrono::steady_clock::now() + kPatience;
    }

    void TearDown() override { Stop(); }

    void Stop() {
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (terminal_ >= 0) ::close(terminal_);
    }

    // Reads the terminal until `text` appears after what was seen before.
    bool See(const std::string& text) {
        while (std::chrono::steady_clock::now() < deadline_) {
            if (auto at = screen_.find(text, seen_); at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            pollfd ready{terminal_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t count = ::read(terminal_, buffer, sizeof buffer);
            if (count <= 0) return false;  // the child has gone
            screen_.append(buffer, static_cast<std::size_t>(count));
        }
        return false;
    }

    void Press(const std::string& keys) {
        ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // The child's exit status, or -1 when it did not end in time.
    int ExitStatus() {
        while (std::chrono::steady_clock::now() < deadline_) {
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            See("\x01never");  // keep draining the terminal
        }
        return -1;
    }

    std::vector<nlohmann::json> Ends() {
        std::vector<nlohmann::json> ends;
        for (const std::string& line : testing::ReadLines(trace_)) {
            auto event = nlohmann::json::parse(line);
            if (event["event"] == "end") ends.push_back(event);
        }
        return ends;
    }

    testing::TempFolder folder_;
    std::string definition_, trace_, pdf_;
    pid_t child_ = -1;
    int terminal_ = -1;
    bool exited_ = false;
    std::string screen_;
    std::size_t seen_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

TEST_F(PreviewTest, PagesThroughPrintsFromThePreviewAndEndsBothRunsWhenClosed) {
    Start(false);
    ASSERT_TRUE(See("previewed run"));
    ASSERT_TRUE(See("Page 1 of 2  p print"));
    Press("n");
    ASSERT_TRUE(See("Page 2 of 2  p print"));
    Press("\x1b[5~");  // PgUp
    ASSERT_TRUE(See("Page 1 of 2  p print"));
    Press("p");
    ASSERT_TRUE(See("written to " + pdf_)) << screen_.substr(seen_);
    // The rerun has finished inside the first run's wait, which goes on;
    // the preview still takes keys.
    Press("\x1b[6~");  // PgDn
    ASSERT_TRUE(See("Page 2 of 2  p print"));
    EXPECT_EQ(::waitpid(child_, nullptr, WNOHANG), 0);
    Press("q");
    EXPECT_EQ(ExitStatus(), 0);

    auto ends = Ends();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0]["outputMode"], modes::kPreview);
    EXPECT_EQ(ends[1]["outputMode"], modes::kPdfFile);
    auto pages = testing::PdfPages(pdf_);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_THAT(pages[0], ::testing::HasSubstr("printed run"));
}

TEST_F(PreviewTest, ThePrintKeyRerunsTheReportToThePrinter) {
    // A real CUPS server to print to, named to the child before it starts.
    testing::CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    testing::ScopedCupsServer server(cups.Address());
    Start(true);
    ASSERT_TRUE(See("Page 1 of 2  p print"));
    Press("p");
    ASSERT_TRUE(See("Sent to office (job ")) << screen_.substr(seen_);
    Press("q");
    EXPECT_EQ(ExitStatus(), 0);
    const std::string printed = testing::WriteFile(folder_.file("office.pdf"), cups.PrintedFile());
    auto pages = testing::PdfPages(printed);
    ASSERT_EQ(pages.size(), 2u) << cups.Log();
    EXPECT_THAT(pages[0], ::testing::HasSubstr("printed run"));
    auto ends = Ends();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1]["outputMode"], modes::kPrinter);
}

TEST_F(PreviewTest, EscapeClosesThePreviewAndTheRunEnds) {
    Start(false);
    ASSERT_TRUE(See("Page 1 of 2  p print"));
    Press("\x1b");
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(Ends().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    // The terminal is given back as it was: alternate screen left, cursor shown.
    EXPECT_TRUE(See("\x1b[?25h\x1b[?1049l"));
}

}  // namespace
}  // namespace printwell
