// The preview window inside the test's own process, on an X server of the
// test's own: the engine opens it at EndReport, the test's thread runs its
// events through the message pump as the component's wait does, and the
// window's state (pages drawn, current page, zoom, status bar) is read
// back from the engine. One display and one CUPS server serve the whole
// process, since GTK keeps the display it opened and the printers its CUPS
// backend listed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../cups_server.h"
#include "../support.h"
#include "../virtual_display.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "printwell/report.h"

namespace printwell {
namespace {

using tallyleaf::engines::ReportEvents;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::VirtualDisplay;

// Upper bound for a single wait, not a delay: the waits return as soon as their condition holds,
// so just a failing one takes the full time.
constexpr auto kPatience = std::chrono::seconds(30);

// Borrowed pointers to what DisplayEnvironment owns. They are null before its SetUp and after its
// TearDown, and the tests use them without a check.
VirtualDisplay* display = nullptr;
testing::CupsServer* cups = nullptr;

// The display and the printers, and the environment GTK finds them in, for
// the whole process.
class DisplayEnvironment : public ::testing::Environment {
public:
    // Runs before the first test, so the variables are in place before GTK opens its display or
    // lists printers. The server comes first because its address goes into the environment. If it
    // is not ready, the fatal assertion leaves `display` null, and googletest then runs none of
    // the tests.
    void SetUp() override {
        cupsFolder_ = std::make_unique<testing::TempFolder>();
        cups_ = std::make_unique<testing::CupsServer>(*cupsFolder_);
        ASSERT_TRUE(cups_->Ready()) << cups_->Log();
        cups = cups_.get();
        ::setenv("CUPS_SERVER", cups->Address().c_str(), 1);
        display_ = std::make_unique<VirtualDisplay>();
        display = display_.get();
        ::setenv("DISPLAY", display->Name().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("GTK_A11Y", "none", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        // GTK's settings and recent files stay inside the test.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            ::setenv(variable, cupsFolder_->file(variable).c_str(), 1);
    }
    void TearDown() override {
        // Each global is cleared before its owner is reset, so it never dangles. The folder goes
        // last because the server was built on it.
        display = nullptr;
        display_.reset();
        cups = nullptr;
        cups_.reset();
        cupsFolder_.reset();
    }

private:
    // Declared in order of dependence: members are destroyed in reverse, so the folder outlives
    // the server even when TearDown has not run.
    std::unique_ptr<testing::TempFolder> cupsFolder_;
    std::unique_ptr<testing::CupsServer> cups_;
    std::unique_ptr<VirtualDisplay> display_;
};

// The initialiser registers the environment before main starts the tests. googletest takes
// ownership and deletes the object, so nothing here may free it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// One turn of the event loop on the test's thread. The short wait after the pending messages keeps
// the loops built on this from spinning.
void Pump() {
    tallyleaf::platform::RunPendingMessages();
    tallyleaf::platform::WaitForMessages(0.005);
}

// Runs the window until `done` holds; false when it did not in time.
bool PumpUntil(const std::function<bool()>& done) {
    // The condition is tested before the first pump, so one that already holds runs no events. The
    // deadline is looked at between pumps only: a handler that runs long inside Pump, such as a
    // nested report, is not cut short.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump();
    }
    return true;
}

// Stands in for the component that listens to the report. The count goes up before the handler
// runs, so a handler that throws is still counted.
struct Sink : ReportEvents {
    std::function<void()> onPrint;
    int raised = 0;
    void PrintToPrinterButton() override {
        ++raised;
        if (onPrint) onPrint();
    }
};

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = testing::WriteFile(folder_.file("Statement.rdn"), testing::kFixtureDefinition);
    }

    // A preview report with the window form set explicitly rather than left to the settings'
    // default. The default queue is the name the status bar is later expected to report.
    std::shared_ptr<Report> NewReport(const std::string& queue = "office") {
        OutputSettings settings;
        settings.mode = modes::kPreview;
        settings.previewForm = PreviewForm::Window;
        settings.printerQueue = queue;
        return CreateReport(settings);
    }

    // One run of `lines` detail lines (28 to a page of the fixture).
    void Run(Report& report, int lines, const std::string& title) {
        // Loads the definition afresh, so the same report object can be run again from inside a
        // print event. Field texts are set before their section is printed, since each detail line
        // reuses the same two fields.
        report.LoadDefinition(definition_);
        report.GetSection("Header")->GetField("Title")->SetText(title);
        report.PrintSection("Header");
        report.PrintSection("PageHeader");
        for (int i = 1; i <= lines; ++i) {
            report.GetSection("Detail")->GetField("Item")->SetText("line " + std::to_string(i));
            report.GetSection("Detail")->GetField("Amount")->SetText(std::to_string(i) + ".00");
            report.PrintSection("Detail");
        }
        report.EndReport();
    }

    PreviewWindowState State(const Report& report) {
        // Without a window there is no state, and a default one is returned, so polling conditions
        // can read its fields at any time.
        return report.WindowState().value_or(PreviewWindowState{});
    }

    // Waits twice: until the engine says a page is shown, then until the X server lists the
    // window. Pump is passed along because the window lives on this thread and would not answer
    // while the wait blocked. A failed wait is not fatal here, so callers check the result against
    // 0.
    Window OpenedWindow(Report& report) {
        EXPECT_TRUE(PumpUntil([&] { return State(report).pageShown; }));
        return display->WaitForWindow("Statement \u2013 Print preview", kPatience, Pump);
    }

    // Presses keys and lets the window take them.
    void Press(Window window, const std::vector<std::string>& keys) {
        display->Press(window, keys);
        // A fixed number of turns, since a key press gives nothing to wait for. Tests that depend
        // on the effect still poll for it with PumpUntil.
        for (int i = 0; i < 20; ++i) Pump();
    }

    testing::TempFolder folder_;
    std::string definition_;
};

TEST_F(PreviewWindowTest, OnlyThePagesInViewAreDrawnAndTheKeptOnesStayWithinABudget) {
    auto report = NewReport();
    Run(*report, 300 * 28, "a long statement");
    const Window window = OpenedWindow(*report);
    ASSERT_NE(window, 0u);
    PreviewWindowState state = State(*report);
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.pageCount, report->Pages().size());
    EXPECT_GE(state.pageCount, 250u);
    EXPECT_LE(state.pagesDrawn, 2u);  // not the 300 others
    EXPECT_FALSE(report->Finished());

    Press(window, {"End"});
    // currentPage counts from 0, so on the last of 300 pages it is 299 and 299 + 1 equals
    // pageCount.
    ASSERT_TRUE(PumpUntil([&] { return State(*report).currentPage + 1 == State(*report).pageCount; }));
    // Jumping to the end may draw two more pages at most; the pages jumped over must not be drawn.
    EXPECT_LE(State(*report).pagesDrawn, 4u);
    Press(window, {"Home"});
    ASSERT_TRUE(PumpUntil([&] { return State(*report).currentPage == 0; }));
    // Waits for each page before pressing again, so that every page on the way comes into view and
    // is drawn.
    for (int page = 1; page <= 40; ++page) {
        Press(window, {"Next"});
        ASSERT_TRUE(PumpUntil([&] { return State(*report).currentPage == static_cast<std::size_t>(page); }));
    }
    state = State(*report);
    EXPECT_GE(state.pagesDrawn, 40u);
    // Forty pages at this zoom are more than the budget; what is kept is not.
    EXPECT_LE(state.cachedBytes, 64u << 20);
    // Keeps the upper bound from passing merely because nothing was cached: the total must lie
    // above 0 and at or below 64 MiB (67,108,864 bytes).
    EXPECT_GT(state.cachedBytes, 0u);
    Press(window, {"Prior"});
    // The loop ended on index 40, so one page back is 39.
    EXPECT_TRUE(PumpUntil([&] { return State(*report).currentPage == 39; }));
}

TEST_F(PreviewWindowTest, ZoomKeysStepTheZoomAndKeepItSharp) {
    auto report = NewReport();
    Run(*report, 60, "zoom");
    const Window window = OpenedWindow(*report);
    ASSERT_NE(window, 0u);
    // Sets a known start, as the zoom the window opens with is not assumed. Comparisons allow 0.01
    // because the percentage is a floating-point value.
    Press(window, {"Control_L+0"});
    ASSERT_TRUE(PumpUntil([&] { return std::abs(State(*report).zoomPercent - 100) < 0.01; }));
    // Taken after the zoom has settled at 100 and before the next key, so that a higher count
    // afterwards comes from the new zoom.
    const std::size_t drawn = State(*report).tilesDrawn;
    Press(window, {"Control_L+plus"});
    ASSERT_TRUE(PumpUntil([&] { return std::abs(State(*report).zoomPercent - 110) < 0.01; }));
    // Drawn again at the new zoom, not the old tiles scaled.
    EXPECT_TRUE(PumpUntil([&] { return State(*report).tilesDrawn > drawn; }));
    // Two steps down from 110: 100, then 90.
    Press(window, {"Control_L+minus", "Control_L+minus"});
    EXPECT_TRUE(PumpUntil([&] { return std::abs(State(*report).zoomPercent - 90) < 0.01; }));
}

TEST_F(PreviewWindowTest, PrintingFromTheDialogSendsTheJobAndSaysSoAndCanPrintAgain) {
    auto report = NewReport();
    auto sink = std::make_shared<Sink>();
    // Runs inside the event loop of the first run, on the same report object switched to printer
    // output. The different title lets the printed PDF be told from the previewed pages.
    sink->onPrint = [&] {
        report->SetOutputMode(modes::kPrinter);
        Run(*report, 60, "printed");
        // The rerun waits as the component's does; it is finished once its
        // own output is done, the preview staying open.
        EXPECT_TRUE(PumpUntil([&] { return report->Finished(); }));
    };
    report->Advise(sink);
    Run(*report, 60, "previewed");
    const Window window = OpenedWindow(*report);
    ASSERT_NE(window, 0u);

    for (int print = 1; print <= 2; ++print) {
        Press(window, {"Control_L+p"});
        const Window dialog = display->WaitForWindow("Print Statement", kPatience, Pump);
        ASSERT_NE(dialog, 0u);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Return is pressed again about once a second while the dialog is still there, because one
        // press may come before the dialog can act on it.
        while (!display->Windows("Print Statement").empty() && std::chrono::steady_clock::now() < deadline) {
            display->Press(dialog, {"Return"});
            display->WaitUntilGone("Print Statement", std::chrono::seconds(1), Pump);
        }
        // The status alone is not enough: in the second round it may still begin with "Sent" from
        // the first. Requiring raised to equal the round, 1 then 2, shows that a new event came.
        ASSERT_TRUE(PumpUntil([&] {
            return sink->raised == print && State(*report).status.rfind("Sent", 0) == 0;
        })) << State(*report).status;
        EXPECT_THAT(State(*report).status, ::testing::MatchesRegex("Sent to office \\(job [0-9]+\\)"));
        EXPECT_FALSE(report->Finished());  // the first run still waits for the window
    }
    EXPECT_THAT(testing::PdfPages(testing::WriteFile(folder_.file("job.pdf"), cups->PrintedFile())).at(0),
                HasSubstr("printed"));
    Press(window, {"Control_L+w"});
    EXPECT_TRUE(PumpUntil([&] { return report->Finished(); }));
    EXPECT_FALSE(State(*report).open);
}

TEST_F(PreviewWindowTest, AFailedRerunShowsItsErrorInTheStatusBarAndTheWindowStaysOpen) {
    auto report = NewReport();
    auto sink = std::make_shared<Sink>();
    // The error is thrown out of the event handler itself, so it has to be caught on the way back
    // through the window's print action for the test to go on.
    sink->onPrint = [] {
        throw tallyleaf::platform::Error(3024, "Test", "Could not find file 'property.mdb'. Check the path.");
    };
    report->Advise(sink);
    Run(*report, 10, "previewed");
    const Window window = OpenedWindow(*report);
    ASSERT_NE(window, 0u);
    Press(window, {"Control_L+p"});
    const Window dialog = display->WaitForWindow("Print Statement", kPatience, Pump);
    ASSERT_NE(dialog, 0u);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!display->Windows("Print Statement").empty() && std::chrono::steady_clock::now() < deadline) {
        display->Press(dialog, {"Return"});
        display->WaitUntilGone("Print Statement", std::chrono::seconds(1), Pump);
    }
    // Waits for the start of the message only; the exact text is compared below, which gives a
    // clearer failure if the rest differs.
    ASSERT_TRUE(PumpUntil([&] { return sink->raised == 1 && State(*report).status.find("Could") == 0; }))
        << sink->raised << " " << State(*report).status;
    EXPECT_EQ(State(*report).status, "Could not find file 'property.mdb'. Check the path.");
    EXPECT_TRUE(State(*report).open);
    EXPECT_FALSE(report->Finished());
    display->Close(window);
    EXPECT_TRUE(PumpUntil([&] { return report->Finished(); }));
}

TEST_F(PreviewWindowTest, CancellingThePrintDialogRaisesNothing) {
    auto report = NewReport();
    auto sink = std::make_shared<Sink>();
    report->Advise(sink);
    Run(*report, 10, "previewed");
    const Window window = OpenedWindow(*report);
    ASSERT_NE(window, 0u);
    Press(window, {"Control_L+p"});
    const Window dialog = display->WaitForWindow("Print Statement", kPatience, Pump);
    ASSERT_NE(dialog, 0u);
    display->Press(dialog, {"Escape"});
    ASSERT_TRUE(display->WaitUntilGone("Print Statement", kPatience, Pump));
    // Something that must not happen cannot be waited for, so the loop turns 50 more times to let
    // a late event arrive before the count is checked.
    for (int i = 0; i < 50; ++i) Pump();
    EXPECT_EQ(sink->raised, 0);
    EXPECT_TRUE(State(*report).open);
    Press(window, {"Escape"});
    EXPECT_TRUE(PumpUntil([&] { return report->Finished(); }));
}

TEST_F(PreviewWindowTest, SaveAsPdfWritesTheShownReport) {
    auto report = NewReport();
    Run(*report, 40, "saved statement");
    const Window window = OpenedWindow(*report);
    ASSERT_NE(window, 0u);
    Press(window, {"Control_L+s"});
    const Window dialog = display->WaitForWindow("Save as PDF", kPatience, Pump);
    ASSERT_NE(dialog, 0u);
    const std::string path = folder_.file("saved.pdf");
    // Lets the dialog finish setting up before keys are sent to it.
    for (int i = 0; i < 20; ++i) Pump();
    // The name field has the focus and takes a whole path.
    display->Press(dialog, {"Control_L+a"});
    // Replaces whatever name the dialog proposed, which the key press before has selected.
    display->Type(dialog, path);
    display->Press(dialog, {"Return"});
    ASSERT_TRUE(PumpUntil([&] { return State(*report).status.rfind("Saved to ", 0) == 0; }))
        << State(*report).status;
    EXPECT_EQ(State(*report).status, "Saved to " + path);
    // 40 lines at 28 to a page need more than one page, so comparing the page counts also shows
    // that the file holds more than the page in view.
    const auto pages = testing::PdfPages(path);
    ASSERT_EQ(pages.size(), report->Pages().size());
    EXPECT_THAT(pages[0], HasSubstr("saved statement"));
    Press(window, {"Escape"});
    EXPECT_TRUE(PumpUntil([&] { return report->Finished(); }));
}

}  // namespace
}  // namespace printwell
