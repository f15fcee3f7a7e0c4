// The preview window end to end, as a user at a desktop meets it: tallyleaf
// print runs the rent summary of a two-page statement on a virtual X
// server of the test's own, through the real component and engine, and the
// test reads the screen, presses keys and closes the window as a user and
// a window manager would. What the window shows is compared with the same
// page of the report's PDF rendered by pdftoppm; the print button's dialog
// prints to a real CUPS server through the component's rerun. Also: the
// component's message boxes are dialogs on the desktop, runs that show no
// window load none of GTK, and a preview with neither display nor terminal
// is a PDF in the temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "../cups_server.h"
#include "../support.h"
#include "../virtual_display.h"
#include "page_picture.h"
#include "printwell/output_settings.h"
#include "running_command.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"

namespace printwell {
namespace {

using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::FixtureDatabase;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Picture;
using testing::RunningCommand;
using testing::VirtualDisplay;
using Environment = std::map<std::string, std::optional<std::string>>;

constexpr auto kPatience = std::chrono::seconds(30);
constexpr const char* kWindowTitle = "RentSummary \u2013 Print preview";
constexpr const char* kPrintDialogTitle = "Print RentSummary";

// The share of pixels that may differ past the tolerance, and the mean
// difference a channel may have: the window and pdftoppm place and smooth
// the edges of glyphs a little differently, nothing more (the same page
// differs in about 0.2 % of its pixels, another page in several per cent).
constexpr double kMaxDiffering = 0.005;
constexpr double kMaxMean = 8;

// Where the screenshots of a run are kept (two are in docs/).
std::string ScreenshotFolder() {
    const std::string folder = BinaryFolder() + "/../screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// A tenant with 36 monthly periods, each paid: a statement of two pages.
void WriteStatement(FixtureDatabase& db) {
    std::string sql =
        "insert into options (Rent_Group) values ('RENT');"
        "insert into property (code, address1, address2, address3) values ('P1', 'Flat 2, 14 Harbour Road', "
        "'Portside', 'Bristol');"
        "insert into tenancy (reference, [property code], name, email, bond, [when started], [when ended]) "
        "values ('T1', 'P1', 'Ann Lee', 'ann@example.com', 500, " +
        FixtureDatabase::Day(2024, 1, 1) + ", 0);";
    for (int i = 0; i < 36; ++i) {
        const int year = 2024 + i / 12, month = 1 + i % 12;
        const int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
        sql +=
            "insert into rent_periods (recordnumber, tenant_code, period_from, period_to, rent_due) values "
            "(" +
            std::to_string(i + 1) + ", 'T1', " + FixtureDatabase::Day(year, month, 1) + ", " +
            FixtureDatabase::Day(nextYear, nextMonth, 1) +
            " - 1, 950);"
            "insert into revenues (recordnumber, tenant_code, [revenue group], amount, [date], description) "
            "values (" +
            std::to_string(100 + i) + ", 'T1', 'RENT', " + (i % 7 == 3 ? "900" : "950") + ", " +
            FixtureDatabase::Day(year, month, 4) + ", 'rent');";
    }
    db.Exec(sql);
}

std::vector<nlohmann::json> Ends(const std::string& trace) {
    std::vector<nlohmann::json> ends;
    for (const std::string& line : testing::ReadLines(trace))
        if (!line.empty()) {
            auto event = nlohmann::json::parse(line);
            if (event["event"] == "end") ends.push_back(event);
        }
    return ends;
}

// Whether a window has been drawn: a mapped window is black until then.
bool Drawn(const Picture& shot) {
    std::size_t light = 0;
    for (std::size_t i = 0; i < shot.rgb.size(); i += 3) light += shot.rgb[i] > 128;
    return light > shot.rgb.size() / 6;
}

class PreviewCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteStatement(db_);
        folder_.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder_.str()));
        for (const char* sub : {"home", "run", "tmp", "work"})
            std::filesystem::create_directories(folder_.file(sub));
        ::chmod(folder_.file("run").c_str(), 0700);
    }

    // The environment of a desktop session on `display` (none when null).
    Environment Desktop(const VirtualDisplay* display, Environment extra = {}) const {
        Environment environment{
            {"LC_ALL", "C.UTF-8"},
            {"TALLYLEAF_REGISTRY", folder_.file("registry.reg")},
            {"TALLYLEAF_USER_REGISTRY", folder_.file("user.reg")},
            {"PRINTWELL_OUTPUT", std::nullopt},
            {"PRINTWELL_PREVIEW", std::nullopt},
            {"PRINTWELL_TRACE", Trace()},
            {"HOME", folder_.file("home")},
            {"TMPDIR", folder_.file("tmp")},
            {"XDG_RUNTIME_DIR", folder_.file("run")},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
            {"XDG_CACHE_HOME", std::nullopt},
            {"GSETTINGS_BACKEND", "memory"},
            {"DISPLAY", display ? std::optional<std::string>(display->Name()) : std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"GDK_BACKEND", "x11"},
            // No accessibility bus and no session bus to start one.
            {"GTK_A11Y", "none"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_.file("run/no-bus")},
            {"CUPS_SERVER", "127.0.0.1:1"},
            // In the sanitizer build, as for the test itself (no_leak_check.cpp).
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        for (auto& [name, value] : extra) environment[name] = value;
        return environment;
    }

    std::unique_ptr<RunningCommand> Start(const std::vector<std::string>& extra,
                                          const Environment& environment) {
        std::vector<std::string> args{BinaryFolder() + "/tallyleaf", "print", "RentSummary"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto command = std::make_unique<RunningCommand>(args, environment, folder_.file("out.txt"),
                                                        folder_.file("err.txt"), folder_.file("work"));
        EXPECT_TRUE(command->Started());
        return command;
    }

    std::unique_ptr<RunningCommand> Preview(const VirtualDisplay& display, Environment extra = {}) {
        return Start({"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31"},
                     Desktop(&display, std::move(extra)));
    }

    // The same statement as a PDF file, made by the engine's PDF output.
    std::string StatementPdf() {
        const std::string pdf = folder_.file("statement.pdf");
        auto command =
            Start({"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31", "--output", "pdf:" + pdf},
                  Desktop(nullptr, {{"PRINTWELL_TRACE", std::nullopt}}));
        EXPECT_EQ(command->Wait(), 0) << command->Err();
        EXPECT_EQ(testing::PdfPages(pdf).size(), 2u);
        return pdf;
    }

    // Page size in points, as pdfinfo reads it from the PDF.
    std::pair<double, double> PagePoints(const std::string& pdf) {
        const std::string info = testing::Run("pdfinfo '" + pdf + "'");
        double width = 0, height = 0;
        const auto at = info.find("Page size:");
        if (at != std::string::npos) std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height);
        return {width, height};
    }

    // Waits until the window shows page `page` of the PDF (its top in view)
    // as pdftoppm renders it; the last comparison is in `difference`.
    bool ShowsPage(VirtualDisplay& display, Window window, const std::string& pdf, int page,
                   testing::Difference& difference, Picture* shot = nullptr,
                   testing::PageArea* where = nullptr) {
        const auto [widthPoints, heightPoints] = PagePoints(pdf);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        Picture shown, expected;
        while (std::chrono::steady_clock::now() < deadline) {
            Picture screen = display.Screenshot(window);
            testing::PageArea area = testing::FindPage(screen, screen.height / 2);
            if (area.found) {
                const int height = static_cast<int>(std::lround(heightPoints * area.width / widthPoints));
                expected = testing::RenderPdfPage(pdf, page, area.width, height, folder_.str());
                shown = screen.Crop(area.x, area.y, area.width, area.height);
                difference = testing::Compare(shown, expected);
                if (shot) *shot = screen;
                if (where) *where = area;
                if (difference.differing <= kMaxDiffering && difference.mean <= kMaxMean) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // What was compared, to look at.
        const std::string name =
            ScreenshotFolder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        shown.SavePng(name + "-shown.png");
        expected.SavePng(name + "-expected.png");
        return false;
    }

    // Presses Return in the print dialog until it goes: its Print button
    // answers once CUPS has listed the printers.
    bool ConfirmPrintDialog(VirtualDisplay& display, Window dialog) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (display.Windows(kPrintDialogTitle).empty()) return true;
            display.Press(dialog, {"Return"});
            if (display.WaitUntilGone(kPrintDialogTitle, std::chrono::seconds(1))) return true;
        }
        return false;
    }

    std::string Trace() const { return folder_.file("trace.jsonl"); }

    testing::TempFolder folder_;
    FixtureDatabase db_{folder_.file("property.mdb")};
};

TEST_F(PreviewCommandTest, TheWindowShowsThePagesAsThePdfHasThem) {
    const std::string pdf = StatementPdf();
    VirtualDisplay display;
    auto command = Preview(display);
    const Window window = display.WaitForWindow(kWindowTitle);
    ASSERT_NE(window, 0u) << command->Err();

    testing::Difference difference;
    Picture shot;
    testing::PageArea area;
    ASSERT_TRUE(ShowsPage(display, window, pdf, 1, difference, &shot, &area))
        << "differing " << difference.differing << ", mean " << difference.mean;
    shot.SavePng(ScreenshotFolder() + "/preview-window.png");
    // The comparison tells pages apart: page 1 is not page 2.
    const auto [widthPoints, heightPoints] = PagePoints(pdf);
    const Picture second = testing::RenderPdfPage(
        pdf, 2, area.width, static_cast<int>(std::lround(heightPoints * area.width / widthPoints)),
        folder_.str());
    EXPECT_GT(testing::Compare(shot.Crop(area.x, area.y, area.width, area.height), second).differing,
              kMaxDiffering);

    display.Press(window, {"Next"});  // Page Down
    EXPECT_TRUE(ShowsPage(display, window, pdf, 2, difference))
        << "differing " << difference.differing << ", mean " << difference.mean;
    display.Press(window, {"Prior"});  // Page Up
    EXPECT_TRUE(ShowsPage(display, window, pdf, 1, difference));

    // The report waits for the window; Escape closes it and PrintReport returns.
    EXPECT_EQ(command->Poll(), -1);
    display.Press(window, {"Escape"});
    EXPECT_EQ(command->Wait(), 0) << command->Err();
    EXPECT_TRUE(display.WaitUntilGone(kWindowTitle));
    ASSERT_EQ(Ends(Trace()).size(), 1u);
    EXPECT_EQ(Ends(Trace())[0]["outputMode"], modes::kPreview);
}

TEST_F(PreviewCommandTest, OnAHiDpiScreenThePagesAreDrawnAtTheScreensOwnPixels) {
    const std::string pdf = StatementPdf();
    VirtualDisplay display(2560, 2048);
    auto command = Preview(display, {{"GDK_SCALE", "2"}});
    const Window window = display.WaitForWindow(kWindowTitle);
    ASSERT_NE(window, 0u) << command->Err();
    testing::Difference difference;
    testing::PageArea area;
    // Compared at twice the pixels: a page drawn at 1x and scaled up would
    // be blurred far past the tolerance.
    EXPECT_TRUE(ShowsPage(display, window, pdf, 1, difference, nullptr, &area))
        << "differing " << difference.differing << ", mean " << difference.mean;
    EXPECT_GT(area.width, 1000);
    display.Close(window);
    EXPECT_EQ(command->Wait(), 0) << command->Err();
}

TEST_F(PreviewCommandTest, PrintConfirmedInTheDialogRerunsTheReportToThePrinter) {
    testing::CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    VirtualDisplay display;
    auto command = Preview(display, {{"CUPS_SERVER", cups.Address()}});
    const Window window = display.WaitForWindow(kWindowTitle);
    ASSERT_NE(window, 0u) << command->Err();

    display.Press(window, {"Control_L+p"});
    const Window dialog = display.WaitForWindow(kPrintDialogTitle);
    ASSERT_NE(dialog, 0u) << command->Err();
    ASSERT_TRUE(ConfirmPrintDialog(display, dialog)) << command->Err();

    // The job reached the queue: the whole statement, from the rerun.
    const std::string printed = testing::WriteFile(folder_.file("office.pdf"), cups.PrintedFile());
    EXPECT_EQ(testing::PdfPages(printed).size(), 2u) << cups.Log();
    EXPECT_THAT(testing::PdfPages(printed).at(0), HasSubstr("Ann Lee"));
    // PrintToPrinterButton ran the nested report in mode 2, inside the wait
    // of the first, which goes on waiting for the window.
    std::vector<nlohmann::json> ends;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while ((ends = Ends(Trace())).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0]["outputMode"], modes::kPreview);
    EXPECT_EQ(ends[1]["outputMode"], modes::kPrinter);
    EXPECT_EQ(command->Poll(), -1);

    // Closed by the window manager: the report ends, the command exits 0.
    display.Close(window);
    EXPECT_EQ(command->Wait(), 0) << command->Err();
}

TEST_F(PreviewCommandTest, CancellingThePrintDialogPrintsNothing) {
    testing::CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    VirtualDisplay display;
    auto command = Preview(display, {{"CUPS_SERVER", cups.Address()}});
    const Window window = display.WaitForWindow(kWindowTitle);
    ASSERT_NE(window, 0u) << command->Err();
    display.Press(window, {"Control_L+p"});
    const Window dialog = display.WaitForWindow(kPrintDialogTitle);
    ASSERT_NE(dialog, 0u) << command->Err();
    // For the picture in docs/: once the dialog is drawn, and a moment for
    // CUPS's printers to be listed in it.
    const auto drawn = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < drawn && !Drawn(display.Screenshot(dialog)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    display.Screenshot(dialog).SavePng(ScreenshotFolder() + "/print-dialog.png");
    display.Press(dialog, {"Escape"});
    ASSERT_TRUE(display.WaitUntilGone(kPrintDialogTitle));
    display.Press(window, {"Control_L+w"});
    EXPECT_EQ(command->Wait(), 0) << command->Err();
    EXPECT_EQ(Ends(Trace()).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(cups.OutputFile()));
}

TEST_F(PreviewCommandTest, MessageBoxesAreModalDialogsOnTheDesktop) {
    VirtualDisplay display;
    auto command = Start({"--tenant", "NOBODY"}, Desktop(&display));
    const Window box = display.WaitForWindow("Tallyleaf");
    ASSERT_NE(box, 0u) << command->Err();
    // The box waits for its OK; the run goes on once it is pressed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(command->Poll(), -1);
    display.Press(box, {"Return"});
    // Refused by the report: exit status 3.
    EXPECT_EQ(command->Wait(), 3) << command->Err();
    EXPECT_THAT(command->Err(), Not(HasSubstr("Cant find tenant record")));
}

// The libraries a command loaded, as the dynamic linker tells them.
std::string LoadedLibraries(const std::string& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        all += testing::ReadFile(entry.path().string());
    return all;
}

TEST_F(PreviewCommandTest, RunsThatShowNoWindowLoadNoneOfGtkEvenOnADesktop) {
    VirtualDisplay display;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Environment environment;
    };
    const std::string out = folder_.file("out");
    std::filesystem::create_directories(out);
    const std::vector<Case> cases = {
        {"pdf",
         {"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31", "--output",
          "pdf:" + out + "/a.pdf"},
         {}},
        {"trace",
         {"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31", "--output",
          "trace:" + out + "/a.jsonl"},
         {}},
        {"preview as pdf",
         {"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31"},
         {{"PRINTWELL_PREVIEW", "pdf"}}},
        {"batch", {"--all-tenants", "--output", "pdf-dir:" + out + "/all"}, {}},
    };
    for (const Case& c : cases) {
        const std::string ld = folder_.file(std::string("ld-") + c.name);
        std::filesystem::create_directories(ld);
        Environment environment = c.environment;
        environment["LD_DEBUG"] = "files";
        environment["LD_DEBUG_OUTPUT"] = ld + "/ld";
        auto command = Start(c.args, Desktop(&display, environment));
        EXPECT_EQ(command->Wait(), 0) << c.name << ": " << command->Err();
        const std::string loaded = LoadedLibraries(ld);
        EXPECT_THAT(loaded, HasSubstr("libprintwell.so")) << c.name;
        EXPECT_THAT(loaded, Not(HasSubstr("libgtk-4"))) << c.name;
        EXPECT_THAT(loaded, Not(HasSubstr("libprintwell-preview"))) << c.name;
        EXPECT_THAT(loaded, Not(HasSubstr("libtallyleaf-desktop"))) << c.name;
    }
    // The preview window does load them (the test can tell).
    const std::string ld = folder_.file("ld-window");
    std::filesystem::create_directories(ld);
    auto command = Preview(display, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", ld + "/ld"}});
    const Window window = display.WaitForWindow(kWindowTitle);
    ASSERT_NE(window, 0u) << command->Err();
    display.Close(window);
    EXPECT_EQ(command->Wait(), 0);
    EXPECT_THAT(LoadedLibraries(ld), HasSubstr("libprintwell-preview.so"));
    EXPECT_THAT(LoadedLibraries(ld), HasSubstr("libgtk-4"));
}

TEST_F(PreviewCommandTest, WithNeitherDisplayNorTerminalThePreviewIsAPdfInTheTemporaryFolder) {
    auto command = Start({"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31"}, Desktop(nullptr));
    ASSERT_EQ(command->Wait(), 0) << command->Err();
    const std::string err = command->Err();
    const std::string said = "printwell: preview written to ";
    ASSERT_THAT(err, HasSubstr(said));
    std::string path = err.substr(err.find(said) + std::string(said).size());
    path = path.substr(0, path.find('\n'));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder_.file("tmp"));
    EXPECT_THAT(std::filesystem::path(path).filename().string(),
                ::testing::MatchesRegex("RentSummary-.{6}\\.pdf"));
    EXPECT_EQ(testing::PdfPages(path).size(), 2u) << path;
    EXPECT_TRUE(std::filesystem::is_empty(folder_.file("work")));  // never the current folder

    // A second preview is a file of its own.
    auto again = Start({"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31"}, Desktop(nullptr));
    ASSERT_EQ(again->Wait(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.file("tmp")), {}), 2);
}

TEST_F(PreviewCommandTest, AFormThatCannotBeShownIsAnErrorThatSaysWhatToDo) {
    const std::pair<const char*, const char*> cases[] = {
        {"window", "The preview window cannot open: no display can be reached"},
        {"terminal", "PRINTWELL_PREVIEW=terminal needs a terminal"},
        {"paper", "PRINTWELL_PREVIEW=\"paper\" is not a form of preview"},
    };
    for (auto [form, why] : cases) {
        auto command = Start({"--tenant", "T1", "--from", "2024-01-01", "--to", "2026-12-31"},
                             Desktop(nullptr, {{"PRINTWELL_PREVIEW", form}}));
        EXPECT_EQ(command->Wait(), 1) << form;
        EXPECT_THAT(command->Err(), HasSubstr(why)) << form;
    }
}

}  // namespace
}  // namespace printwell
