// The PDF output read back with poppler's tools: texts on the right pages,
// right alignment, the page footer, embedded fonts, pictures, the file
// written whole or not at all, and the outputs that are refused.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "platform/error.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/errors.h"
#include "printwell/pdf_file.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::HasSubstr;
using ::testing::Not;

// The colour of pixel (x, y) in the pictures the tests draw: a different
// colour for nearly every pixel.
std::uint32_t PixelAt(int x, int y) {
    return 0xC00000u | std::uint32_t(y * 9 & 0xFF) << 8 | std::uint32_t(x * 5 & 0xFF);
}

// Flat artwork, as a logo is: three colours in bands and a block.
std::uint32_t FlatPixelAt(int x, int y) {
    if (x > 20 && x < 30 && y > 4 && y < 12) return 0x1F4E3Du;
    return y < 10 ? 0xFFFFFFu : 0xC8102Eu;
}

using PixelFunction = std::uint32_t (*)(int x, int y);

// A 24-bit BMP of width x height pixels in the colours of `pixelAt`.
std::string Bitmap(int width, int height, PixelFunction pixelAt = PixelAt) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = rowBytes * height, fileBytes = 54 + pixelBytes;
    std::string out;
    auto u16 = [&](std::uint32_t v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out += "BM";
    u32(fileBytes);
    u32(0);
    u32(54);
    u32(40);
    u32(width);
    u32(height);
    u16(1);
    u16(24);
    u32(0);
    u32(pixelBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = pixelAt(x, y);
            out += char(rgb & 0xff);
            out += char((rgb >> 8) & 0xff);
            out += char(rgb >> 16);
        }
        out += std::string(rowBytes - width * 3, '\0');
    }
    return out;
}

std::string Number(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "Item-%03d", i);
    return text;
}

class PdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = testing::WriteFile(folder_.file("fixture.rdn"), testing::kFixtureDefinition);
        pdf_ = folder_.file("out.pdf");
    }

    std::shared_ptr<Report> Engine(std::int32_t mode = modes::kPdfFile) {
        OutputSettings settings;
        settings.mode = mode;
        settings.pdfPath = pdf_;
        auto report = CreateReport(settings);
        report->LoadDefinition(definition_);
        return report;
    }

    // Header, page header and `details` detail lines with amounts.
    void PrintReport(Report& report, int details, const std::string& logo = "") {
        auto header = report.GetSection("Header");
        header->GetField("Title")->SetText("Rent Summary for Ann");
        header->GetField("Logo")->SetText(logo);
        report.PrintSection("Header");
        report.PrintSection("PageHeader");
        auto detail = report.GetSection("Detail");
        for (int i = 1; i <= details; ++i) {
            detail->GetField("Item")->SetText(Number(i));
            detail->GetField("Amount")->SetText(i % 2 ? "12.50" : "1234.50");
            report.PrintSection("Detail");
        }
    }

    testing::TempFolder folder_;
    std::string definition_, pdf_;
};

TEST_F(PdfTest, EachTextIsOnThePageTheLayoutPutItOn) {
    auto report = Engine();
    PrintReport(*report, 60);
    report->EndReport();
    EXPECT_TRUE(report->Finished());

    const auto& layout = report->Pages();
    ASSERT_GE(layout.size(), 2u);
    const auto pages = testing::PdfPages(pdf_);
    ASSERT_EQ(pages.size(), layout.size());
    const std::string total = std::to_string(layout.size());
    int item = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_THAT(pages[p], HasSubstr("Page " + std::to_string(p + 1) + " of " + total));
        EXPECT_THAT(pages[p], HasSubstr("Amount"));  // the repeated page header
        const bool title = pages[p].find("Rent Summary for Ann") != std::string::npos;
        EXPECT_EQ(title, p == 0);
        for (const PlacedSection& placed : layout[p].sections) {
            if (placed.texts.size() != 2 || placed.texts[0].rfind("Item-", 0) != 0) continue;
            EXPECT_EQ(placed.texts[0], Number(item));
            EXPECT_THAT(pages[p], HasSubstr(Number(item)));
            for (std::size_t other = 0; other < pages.size(); ++other) {
                const bool found = pages[other].find(Number(item)) != std::string::npos;
                EXPECT_EQ(found, other == p) << Number(item) << " on page " << other + 1;
            }
            ++item;
        }
    }
    EXPECT_EQ(item, 61);
}

// Texts from a database may hold anything. What a PDF cannot hold (the
// Unicode noncharacters, bytes that are not UTF-8) prints as U+FFFD, as
// does a NUL; every other character prints, whatever it is.
TEST_F(PdfTest, TextsThePdfCannotHoldPrintWithReplacementCharacters) {
    const std::string replaced = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        std::string shown;  // what pdftotext reads back; empty: not checked
    } const cases[] = {
        {"U+FFFE", "Ann\xEF\xBF\xBELee", "Ann" + replaced + "Lee"},
        {"U+FFFF", "Ann\xEF\xBF\xBFLee", "Ann" + replaced + "Lee"},
        {"U+FDD0", "Ann\xEF\xB7\x90Lee", "Ann" + replaced + "Lee"},
        {"U+FDEF", "Ann\xEF\xB7\xAFLee", "Ann" + replaced + "Lee"},
        {"U+1FFFE", "Ann\xF0\x9F\xBF\xBELee", "Ann" + replaced + "Lee"},
        {"U+10FFFF", "Ann\xF4\x8F\xBF\xBFLee", "Ann" + replaced + "Lee"},
        {"a byte that is not UTF-8", "Ann\xFFLee", "Ann" + replaced + "Lee"},
        {"a surrogate written out", "Ann\xED\xA0\x80Lee", "Ann" + replaced + replaced + replaced + "Lee"},
        {"NUL", std::string("Ann\0Lee", 7), "Ann" + replaced + "Lee"},
        {"U+FFFD itself", "Ann" + replaced + "Lee", "Ann" + replaced + "Lee"},
        {"a private use character", "Ann\xEE\x80\x80Lee", ""},
        {"controls, a BOM and a line separator", "Ann\x01\x7F\xC2\x85\xEF\xBB\xBF\xE2\x80\xA8Lee", ""},
        {"right-to-left override and a lone combining mark",
         "\xCC\x81\xE2\x80\xAE"
         "Ann Lee",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto report = Engine();
        auto header = report->GetSection("Header");
        header->GetField("Title")->SetText(c.text);
        report->PrintSection("Header");
        ASSERT_NO_THROW(report->EndReport());
        EXPECT_TRUE(report->Finished());
        const auto pages = testing::PdfPages(pdf_);
        ASSERT_EQ(pages.size(), 1u);
        if (!c.shown.empty()) {
            EXPECT_THAT(pages[0], HasSubstr(c.shown));
        }
    }
}

// The PDF's title is the definition's file name, which may be any bytes.
TEST_F(PdfTest, AFileNameThePdfCannotHoldStillTitlesThePdf) {
    for (const std::string& name : {std::string("Rent\xEF\xBF\xBE"), std::string("Rent\xFF")}) {
        SCOPED_TRACE(name);
        const std::string definition =
            testing::WriteFile(folder_.file(name + ".rdn"), testing::kFixtureDefinition);
        OutputSettings settings;
        settings.mode = modes::kPdfFile;
        settings.pdfPath = pdf_;
        auto report = CreateReport(settings);
        report->LoadDefinition(definition);
        report->PrintSection("PageHeader");
        ASSERT_NO_THROW(report->EndReport());
        EXPECT_THAT(testing::Run("pdfinfo '" + pdf_ + "'"), HasSubstr("Rent\xEF\xBF\xBD\n"));
    }
}

TEST_F(PdfTest, RightAlignedAmountsEndAtTheirBoxesRightEdge) {
    auto report = Engine();
    PrintReport(*report, 2);
    report->EndReport();
    // pdftotext -bbox gives each word's box in points.
    const std::string boxes = testing::Run("pdftotext -bbox '" + pdf_ + "' -");
    std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    std::vector<double> rightEdges;
    for (std::sregex_iterator it(boxes.begin(), boxes.end(), word), end; it != end; ++it)
        if ((*it)[3] == "12.50" || (*it)[3] == "1234.50") rightEdges.push_back(std::stod((*it)[2]));
    ASSERT_EQ(rightEdges.size(), 2u) << boxes;
    const double boxRight = (10 + 90 + 38) * 72.0 / 25.4;  // margin + x + width, in points
    EXPECT_NEAR(rightEdges[0], rightEdges[1], 0.5);
    EXPECT_NEAR(rightEdges[0], boxRight, 1.5);
}

TEST_F(PdfTest, WithASourceDateEpochTheSameReportGivesTheSameBytes) {
    const std::string logo = testing::WriteFile(folder_.file("logo.bmp"), Bitmap(40, 20));
    auto print = [&] {
        OutputSettings settings;
        settings.mode = modes::kPdfFile;
        settings.pdfPath = pdf_;
        settings.sourceDateEpoch = 1767225600;  // 2026-01-01 00:00:00 UTC
        auto report = CreateReport(settings);
        report->LoadDefinition(definition_);
        PrintReport(*report, 60, logo);
        report->EndReport();
        return testing::ReadFile(pdf_);
    };
    const std::string first = print();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the clock's second has changed
    const std::string second = print();
    EXPECT_EQ(first, second);
    EXPECT_THAT(first, HasSubstr("/CreationDate (D:20260101000000Z)"));
    EXPECT_THAT(testing::Run("pdfinfo -isodates '" + pdf_ + "'"),
                ::testing::ContainsRegex("CreationDate: +2026-01-01T00:00:00Z"));
    // The printer's and the e-mail's document in memory is the same file.
    Definition definition = ParseDefinitionFile(definition_);
    DefinitionTextBoxes boxes(definition, ThreadTextContext());
    Renderer renderer(definition, boxes);
    auto report = Engine();
    PrintReport(*report, 60, logo);
    const PdfDocumentInfo info{"fixture", 1767225600};
    EXPECT_EQ(RenderPdfDocument(info, renderer, report->Pages()), first);
    EXPECT_EQ(RenderPdfDocument(info, renderer, report->Pages()), first);
}

TEST_F(PdfTest, WithoutASourceDateEpochThePdfIsDatedWhenItIsMade) {
    auto report = Engine();
    PrintReport(*report, 1);
    const std::time_t before = std::time(nullptr);
    report->EndReport();
    std::smatch date;
    const std::string pdf = testing::ReadFile(pdf_);
    ASSERT_TRUE(std::regex_search(pdf, date, std::regex(R"(/CreationDate \(D:([0-9]{8})[0-9]{6})")));
    std::set<std::string> days;  // today, or yesterday just after midnight
    for (std::time_t at : {before - 120, std::time(nullptr)}) {
        std::tm local{};
        char day[16];
        ::localtime_r(&at, &local);
        std::strftime(day, sizeof day, "%Y%m%d", &local);
        days.insert(day);
    }
    EXPECT_TRUE(days.count(date[1])) << date[1];
}

TEST_F(PdfTest, FontsAreEmbedded) {
    auto report = Engine();
    PrintReport(*report, 1);
    report->EndReport();
    const std::string fonts = testing::Run("pdffonts '" + pdf_ + "'");
    std::smatch row;
    ASSERT_TRUE(std::regex_search(fonts, row, std::regex(R"(DejaVuSans\S*\s+\S+(\s+\S+)?\s+(yes|no))")))
        << fonts;
    EXPECT_EQ(row[2], "yes") << fonts;
}

TEST_F(PdfTest, APictureIsDrawnAndAMissingOneLeavesItsBoxEmpty) {
    // An opaque picture goes in as lossless JPEG 2000: the same pixels come
    // out. One of few colours, as a logo is, goes in as a palette and
    // indices (shown still as RGB, the palette's colours), and far smaller.
    const struct {
        const char* name;
        PixelFunction pixelAt;
        int largestBytes;
    } pictures[] = {{"a colour in every pixel", PixelAt, 1000}, {"flat artwork", FlatPixelAt, 400}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::string logo = testing::WriteFile(folder_.file(std::string(picture.name) + ".bmp"),
                                                    Bitmap(40, 20, picture.pixelAt));
        auto report = Engine();
        PrintReport(*report, 1, logo);
        report->EndReport();
        const std::string images = testing::Run("pdfimages -list '" + pdf_ + "'");
        std::smatch listed;
        ASSERT_TRUE(std::regex_search(images, listed,
                                      std::regex("1 +0 +image +40 +20 +rgb +3 +8 +jpx .* ([0-9]+)B ")))
            << images;
        EXPECT_LE(std::stoi(listed[1]), picture.largestBytes) << images;
        std::filesystem::remove(folder_.file("extracted-000.png"));
        testing::Run("pdfimages -png '" + pdf_ + "' '" + folder_.file("extracted") + "'");
        GError* error = nullptr;
        std::unique_ptr<GdkPixbuf, void (*)(gpointer)> extracted(
            gdk_pixbuf_new_from_file(folder_.file("extracted-000.png").c_str(), &error), &g_object_unref);
        ASSERT_TRUE(extracted) << (error ? error->message : "");
        ASSERT_EQ(gdk_pixbuf_get_width(extracted.get()), 40);
        ASSERT_EQ(gdk_pixbuf_get_height(extracted.get()), 20);
        const int stride = gdk_pixbuf_get_rowstride(extracted.get()),
                  channels = gdk_pixbuf_get_n_channels(extracted.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(extracted.get());
        int different = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                const guchar* p = pixels + y * stride + x * channels;
                different +=
                    (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]) != picture.pixelAt(x, y);
            }
        EXPECT_EQ(different, 0);
    }

    for (const std::string& bad : {folder_.file("absent.png"), definition_ /* not a picture */}) {
        auto again = Engine();
        PrintReport(*again, 1, bad);
        again->EndReport();
        EXPECT_TRUE(again->Finished());
        EXPECT_THAT(testing::Run("pdfimages -list '" + pdf_ + "'"), Not(HasSubstr(" image ")));
        EXPECT_THAT(testing::PdfPages(pdf_).at(0), HasSubstr("Rent Summary for Ann"));
    }
}

TEST_F(PdfTest, APictureGoesInAtTheResolutionItsBoxNeedsAndATooLargeOneIsLeftOutOnce) {
    // The logo box is 28 x 18 mm: 662 x 426 pixels at 600 dots per inch,
    // so a picture of 2000 x 1000 goes in at 662 x 331.
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> large(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2000, 1000), &g_object_unref);
    gdk_pixbuf_fill(large.get(), 0x1F4E3DFFu);
    const std::string logo = folder_.file("large.png");
    ASSERT_TRUE(gdk_pixbuf_save(large.get(), logo.c_str(), "png", nullptr, nullptr));
    auto report = Engine();
    PrintReport(*report, 1, logo);
    report->EndReport();
    EXPECT_THAT(testing::Run("pdfimages -list '" + pdf_ + "'"),
                ::testing::ContainsRegex("1 +0 +image +662 +331 +rgb +3 +8 +jpx "));

    // A header that gives 20000 x 20000 pixels: refused from it, said once
    // however many reports show it, and the report prints without it.
    const std::string huge = testing::WriteFile(folder_.file("huge.ppm"), "P6\n20000 20000\n255\nabc");
    ::testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        auto again = Engine();
        PrintReport(*again, 1, huge);
        again->EndReport();
        EXPECT_TRUE(again->Finished());
        EXPECT_THAT(testing::Run("pdfimages -list '" + pdf_ + "'"), Not(HasSubstr(" image ")));
        EXPECT_THAT(testing::PdfPages(pdf_).at(0), HasSubstr("Rent Summary for Ann"));
    }
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "Printwell Report Engine: the picture " + huge +
            " is not shown (its box stays empty): it is 20000 x 20000 pixels, more than the 40 million "
            "pixels a picture may have. Give the image field a picture file that gdk-pixbuf can read, of "
            "at most 40 million pixels.\n");
}

TEST_F(PdfTest, APictureWithTransparencyKeepsItsMask) {
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 8),
                                                           &g_object_unref);
    gdk_pixbuf_fill(picture.get(), 0x2060c080);  // half transparent
    const std::string logo = folder_.file("logo.png");
    ASSERT_TRUE(gdk_pixbuf_save(picture.get(), logo.c_str(), "png", nullptr, nullptr));
    auto report = Engine();
    PrintReport(*report, 1, logo);
    report->EndReport();
    const std::string images = testing::Run("pdfimages -list '" + pdf_ + "'");
    EXPECT_THAT(images, ::testing::ContainsRegex("1 +0 +image +16 +8 +rgb +3 +8 +image ")) << images;
    EXPECT_THAT(images, ::testing::ContainsRegex("1 +1 +smask +16 +8 ")) << images;
}

TEST_F(PdfTest, AFailedWriteLeavesNoFileBehind) {
    // A folder where the file should go: the final rename fails.
    std::filesystem::create_directory(pdf_);
    auto report = Engine();
    PrintReport(*report, 3);
    try {
        report->EndReport();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kOutputFailed);
        EXPECT_THAT(e.description(), HasSubstr(pdf_));
    }
    EXPECT_FALSE(report->Finished());
    auto names = folder_.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fixture.rdn", "out.pdf"}));
    EXPECT_TRUE(std::filesystem::is_directory(pdf_));

    pdf_ = "/proc/no-such-folder/out.pdf";
    auto unwritable = Engine();
    EXPECT_THROW(unwritable->EndReport(), Error);
}

TEST_F(PdfTest, ACancelledReportWritesNothingAndIsFinished) {
    auto report = Engine();
    PrintReport(*report, 3);
    report->SetCancelled(true);
    EXPECT_TRUE(report->Cancelled());
    report->EndReport();
    EXPECT_TRUE(report->Finished());
    EXPECT_FALSE(std::filesystem::exists(pdf_));
}

TEST_F(PdfTest, OutputsNotBuiltOrUnknownAreRefusedAtTheEnd) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "not one the report engine knows"},
        {9, "not one the report engine knows"},
        // The pages handed back need a host that takes them.
        {5, "Output mode 5 hands the pages back to a host that draws them into a document of its own"}};
    for (auto [mode, why] : cases) {
        auto report = Engine();
        report->SetOutputMode(mode);
        EXPECT_EQ(report->OutputMode(), mode);
        PrintReport(*report, 1);
        try {
            report->EndReport();
            ADD_FAILURE() << "no error for mode " << mode;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kOutputNotAvailable);
            EXPECT_THAT(e.description(), HasSubstr(why)) << mode;
        }
        EXPECT_FALSE(report->Finished());
    }
}

TEST_F(PdfTest, APreviewWithoutATerminalWritesThePreviewPdf) {
    ASSERT_FALSE(::isatty(0) && ::isatty(1)) << "run the tests without a terminal";
    OutputSettings settings = ParseOutputSettings(("preview:" + pdf_).c_str(), nullptr);
    auto report = CreateReport(settings);
    report->LoadDefinition(definition_);
    PrintReport(*report, 2);
    report->EndReport();
    EXPECT_TRUE(report->Finished());
    EXPECT_THAT(testing::PdfPages(pdf_).at(0), HasSubstr(Number(2)));
}

TEST_F(PdfTest, AMisspeltOutputSettingIsReportedAtTheEnd) {
    auto report = CreateReport(ParseOutputSettings("pfd:x.pdf", nullptr));
    report->LoadDefinition(definition_);
    try {
        report->EndReport();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kBadSetting);
        EXPECT_THAT(e.description(), HasSubstr("PRINTWELL_OUTPUT=\"pfd:x.pdf\""));
    }
}

}  // namespace
}  // namespace printwell
