// The sample statements as a person sees them: tallyleaf print writes the
// rent summary of tenants that put the layout to the test (a regular year,
// 120 rows, huge amounts, a long name and address, no receipts, extra
// charges over a page break, rows that fill the first page), each page is
// rendered to a PNG in the build folder (statement-images/, for a person to
// look at), and what is drawn is checked: every word inside the printable
// width and clear of the others, every figure inked whole, the totals never
// alone at the top of a page, the address without blank lines, a long name
// cut at a word, the extra charges under their own titles on every page and
// their totals named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/drawn_text.h"
#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::DrawnWord;
using tallyleaf::testing::DrawnWords;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::InkedWhole;
using tallyleaf::testing::PageImage;
using tallyleaf::testing::RenderPage;
using tallyleaf::testing::TempFolder;

constexpr double kPointsPerMillimetre = 72.0 / 25.4;
// The rent summary's A4 page: 18 mm side margins, 174 mm printable.
constexpr double kLeft = 18 * kPointsPerMillimetre;
constexpr double kRight = (18 + 174) * kPointsPerMillimetre;
// The tenant's name and address stand left of the tenancy period's box.
constexpr double kAddressRight = (18 + 110) * kPointsPerMillimetre;

std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

const std::string kLongName =
    "Alexandra Bartholomew-Featherstonehaugh Fitzgerald-Montgomery of Upper Riverside Holdings Limited";
const std::string kLongAddress =
    "Flat 12, The Old Granary Building, 145-147 Upper River Street West, Riverside Quarter";

bool IsFigure(const std::string& word) { return std::regex_match(word, std::regex(R"(-?[0-9][0-9./]*)")); }

// The words of one page, top to bottom and left to right.
std::vector<DrawnWord> OnPage(const std::vector<DrawnWord>& words, int page) {
    std::vector<DrawnWord> out;
    for (const DrawnWord& word : words)
        if (word.page == page) out.push_back(word);
    std::stable_sort(out.begin(), out.end(), [](const DrawnWord& a, const DrawnWord& b) {
        return a.yMin < b.yMin - 1 || (std::abs(a.yMin - b.yMin) <= 1 && a.xMin < b.xMin);
    });
    return out;
}

// The words on the line of `word` that start left of `right`, joined by blanks.
std::string LineOf(const std::vector<DrawnWord>& page, const DrawnWord& word, double right = 1e9) {
    std::string line;
    for (const DrawnWord& other : page)
        if (other.SharesALineWith(word) && other.xMin < right) line += (line.empty() ? "" : " ") + other.text;
    return line;
}

class StatementPagesTest : public ::testing::Test {
protected:
    // The tests run at the same time in processes of their own: each one
    // replaces its own files only.
    static void SetUpTestSuite() {
        images_ = fs::path(tallyleaf::testing::BinaryFolder()).parent_path() / "statement-images";
        std::error_code ec;
        fs::create_directories(images_, ec);
    }

    void SetUp() override {
        folder_.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder_.str()));
        db_.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into glcodes (gl_code, description, type, pay_extra_charges) values "
            "('SERVICE', 'Service charges', 1, -1);");
    }

    void AddTenant(const std::string& code, const std::string& name, const std::string& address1,
                   const std::string& address2, const std::string& address3) {
        auto text = [](const std::string& value) {
            return value.empty() ? std::string("NULL") : Quoted(value);
        };
        db_.Exec("insert into property (code, address1, address2, address3) values (" + Quoted(code) + ", " +
                 text(address1) + ", " + text(address2) + ", " + text(address3) +
                 ");"
                 "insert into tenancy (reference, [property code], name, email, bond, [when started], "
                 "[when ended]) values (" +
                 Quoted(code) + ", " + Quoted(code) + ", " + Quoted(name) + ", NULL, 500, " + D(2024, 1, 1) +
                 ", 0);");
    }
    // `count` periods of `days` days from 1 January 2024, each with a
    // receipt of the rent on its first day when `receipts`.
    void AddPeriods(const std::string& code, int count, int days, const std::string& rent, bool receipts) {
        for (int i = 0; i < count; ++i) {
            const double from = platform::FromCivil(2024, 1, 1).value + i * days;
            const std::string start = std::to_string(from), end = std::to_string(from + days - 1);
            db_.Exec("insert into rent_periods (tenant_code, period_from, period_to, rent_due) values (" +
                     Quoted(code) + ", " + start + ", " + end + ", " + rent + ");");
            if (receipts)
                db_.Exec(
                    "insert into revenues (tenant_code, [revenue group], amount, [date], description) "
                    "values (" +
                    Quoted(code) + ", 'RENT', " + rent + ", " + start + ", 'rent');");
        }
    }
    void AddReceipt(const std::string& code, const std::string& day, const std::string& amount,
                    const std::string& group = "RENT") {
        db_.Exec("insert into revenues (tenant_code, [revenue group], amount, [date], description) values (" +
                 Quoted(code) + ", " + Quoted(group) + ", " + amount + ", " + day + ", 'receipt');");
    }
    void AddCharge(const std::string& code, const std::string& day, const std::string& description,
                   const std::string& value) {
        static int charge = 0;
        const std::string number = std::to_string(++charge);
        db_.Exec("insert into split_charges (recordnumber, tenantcode, description, value) values (" +
                 number + ", " + Quoted(code) + ", " + Quoted(description) + ", " + value +
                 ");"
                 "insert into rent_periods_charges (split_charges_no, date, value) values (" +
                 number + ", " + day + ", " + value + ");");
    }

    // Prints the tenant's statement, renders its pages into the images
    // folder and returns the words drawn; checks what holds for every
    // statement.
    std::vector<DrawnWord> Print(const std::string& code, const std::string& image) {
        const std::string pdf = (images_ / (image + ".pdf")).string();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(images_, ec))
            if (entry.path().filename().string().rfind(image + "-", 0) == 0) fs::remove(entry.path(), ec);
        auto result = tallyleaf::testing::RunCommand(
            {tallyleaf::testing::BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--tenant", code,
             "--from", "2020-01-01", "--to", "2030-12-31", "--output", "pdf:" + pdf},
            {{"LC_ALL", "C"},
             {"TALLYLEAF_REGISTRY", folder_.file("registry.reg")},
             {"TALLYLEAF_USER_REGISTRY", folder_.file("user.reg")},
             {"SOURCE_DATE_EPOCH", "1767225600"},
             {"PRINTWELL_OUTPUT", ""},
             {"PRINTWELL_TRACE", ""}},
            folder_);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        tallyleaf::testing::CommandOutput("pdftoppm -png -r 100 '" + pdf + "' '" +
                                          (images_ / image).string() + "'");
        pages_ = 0;
        const std::vector<DrawnWord> words = DrawnWords(pdf);
        for (const DrawnWord& word : words) pages_ = std::max(pages_, word.page + 1);
        for (int page = 0; page < pages_; ++page) {
            SCOPED_TRACE(image + " page " + std::to_string(page + 1));
            const PageImage picture = RenderPage(pdf, page, folder_.str(), 200);
            const std::vector<DrawnWord> here = OnPage(words, page);
            for (const DrawnWord& word : here) {
                EXPECT_GE(word.xMin, kLeft - 0.5) << word.text;
                EXPECT_LE(word.xMax, kRight + 0.5) << word.text;
                EXPECT_TRUE(!IsFigure(word.text) || InkedWhole(picture, word, 1.5));
                for (const DrawnWord& other : here)
                    EXPECT_TRUE(&other == &word || !word.Overlaps(other))
                        << "\"" << word.text << "\" over \"" << other.text << "\"";
            }
            // A later page opens with column titles, and totals come after
            // at least one line they add up.
            if (page > 0 && !here.empty()) {
                EXPECT_THAT(here[0].text, ::testing::AnyOf("From", "Extra")) << LineOf(here, here[0]);
            }
            for (std::size_t i = 0; i < here.size(); ++i) {
                if (here[i].text != "Totals") continue;
                const bool lineAbove = std::any_of(here.begin(), here.begin() + i, [&](const DrawnWord& w) {
                    return IsFigure(w.text) && w.yMax < here[i].yMin;
                });
                EXPECT_TRUE(lineAbove) << "totals alone on page " << page + 1;
            }
        }
        return words;
    }

    // The lines of the page from the first word `from` on, `count` of them,
    // of the words that start left of `right`.
    static std::vector<std::string> LinesFrom(const std::vector<DrawnWord>& page, const std::string& from,
                                              std::size_t count, double right = 1e9) {
        std::vector<std::string> lines;
        double lastY = -1;
        bool started = false;
        for (const DrawnWord& word : page) {
            started = started || word.text == from;
            if (!started || word.xMin >= right) continue;
            if (std::abs(word.yMin - lastY) > 1) {
                if (lines.size() == count) break;
                lines.push_back(LineOf(page, word, right));
                lastY = word.yMin;
            }
        }
        return lines;
    }

    // The extra charges' lines of the page, each value under its title: the
    // date and the description start where "Date" and "Description" start,
    // the amount and the balance end where "Amount" and "Balance" end.
    // Returns how many lines there are, up to the totals or the page's end.
    static int ExpectChargesUnderTheirTitles(const std::vector<DrawnWord>& page) {
        auto title = std::find_if(page.begin(), page.end(), [&](const DrawnWord& word) {
            return word.text == "Date" && LineOf(page, word) == "Date Description Amount Balance";
        });
        if (title == page.end()) {
            ADD_FAILURE() << "no extra charges' titles";
            return 0;
        }
        std::map<std::string, DrawnWord> titles;
        for (const DrawnWord& word : page)
            if (word.SharesALineWith(*title)) titles[word.text] = word;
        int lines = 0;
        for (auto word = title; word != page.end(); ++word) {
            if (word->yMin <= title->yMax || (word != title && word[-1].SharesALineWith(*word))) continue;
            if (word->text == "Totals" || word->text == "Page") break;
            std::vector<DrawnWord> line;
            for (auto other = word; other != page.end() && other->SharesALineWith(*word); ++other)
                line.push_back(*other);
            SCOPED_TRACE(LineOf(page, *word));
            ++lines;
            if (line.size() < 4) {
                ADD_FAILURE() << "not a line of four columns";
                continue;
            }
            EXPECT_NEAR(line.front().xMin, titles["Date"].xMin, 0.5);
            EXPECT_NEAR(line[1].xMin, titles["Description"].xMin, 0.5);
            EXPECT_NEAR(line[line.size() - 2].xMax, titles["Amount"].xMax, 0.5);
            EXPECT_NEAR(line.back().xMax, titles["Balance"].xMax, 0.5);
        }
        return lines;
    }

    static fs::path images_;
    TempFolder folder_;
    FixtureDatabase db_{folder_.file("property.mdb")};
    int pages_ = 0;
};

fs::path StatementPagesTest::images_;

TEST_F(StatementPagesTest, ARegularYear) {
    AddTenant("ANN01", "Ann Lee", "1 High Street", "Northside", "Bristol BS1 4DJ");
    AddPeriods("ANN01", 12, 30, "650", true);
    AddCharge("ANN01", D(2024, 3, 31), "Water rates", "45.20");
    AddCharge("ANN01", D(2024, 6, 30), "Garden maintenance", "80");
    AddReceipt("ANN01", D(2024, 7, 2), "45.20", "SERVICE");
    const auto words = Print("ANN01", "regular");
    EXPECT_EQ(pages_, 1);
    const auto page = OnPage(words, 0);
    EXPECT_EQ(LinesFrom(page, "Ann", 4, kAddressRight),
              (std::vector<std::string>{"Ann Lee", "1 High Street", "Northside", "Bristol BS1 4DJ"}));
    // The extra charges under their own titles, and the totals with them
    // saying what each figure is.
    EXPECT_EQ(LinesFrom(page, "Extra", 8),
              (std::vector<std::string>{
                  "Extra Charges", "Date Description Amount Balance", "03/31/2024 Water rates 45.20 45.20",
                  "06/30/2024 Garden maintenance 80.00 125.20", "07/02/2024 Payment -45.20 80.00",
                  "Totals Rent and net extra charges 7880.00", "Rent received 7800.00", "Balance 80.00"}));
    EXPECT_EQ(ExpectChargesUnderTheirTitles(page), 3);
}

TEST_F(StatementPagesTest, OneHundredAndTwentyRows) {
    AddTenant("MANY01", "Ben Carter", "22 Mill Lane", "", "Leeds LS1 2AB");
    AddPeriods("MANY01", 120, 7, "150", true);
    const auto words = Print("MANY01", "120-rows");
    EXPECT_EQ(pages_, 3);
    int rows = 0;
    for (const DrawnWord& word : words) rows += word.text == "150.00" && word.xMin < 250;  // the rent column
    EXPECT_EQ(rows, 120);
}

TEST_F(StatementPagesTest, TheTotalsTakeTheLastRowAlongWhenTheRowsFillThePage) {
    // 34 rows fill the first page: there is no room left for the totals.
    AddTenant("FULL01", "Cara Doyle", "5 Quay Street", "Harbourside", "Cork");
    AddPeriods("FULL01", 34, 30, "700", false);
    const auto words = Print("FULL01", "full-page");
    ASSERT_EQ(pages_, 2);
    const auto second = OnPage(words, 1);
    std::set<double> rows;
    for (const DrawnWord& word : second)
        if (word.text == "700.00") rows.insert(word.yMin);
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(LinesFrom(second, "Totals", 1)[0], "Totals 23800.00 0.00 23800.00");
}

TEST_F(StatementPagesTest, HugeAmountsShowEveryDigit) {
    AddTenant("HUGE01", "Dana Evans Holdings", "Unit 4, Dockside Park", "", "Hull HU1 1AA");
    AddPeriods("HUGE01", 1, 365, "999999999.99", true);
    db_.Exec("insert into rent_periods (tenant_code, period_from, period_to, rent_due) values ('HUGE01', " +
             D(2024, 12, 31) + ", " + D(2025, 12, 30) + ", 123456789.50);");
    AddReceipt("HUGE01", D(2025, 1, 2), "223456789.49");
    const auto words = Print("HUGE01", "huge-amounts");
    std::multiset<std::string> figures;
    for (const DrawnWord& word : words) figures.insert(word.text);
    EXPECT_EQ(figures.count("999999999.99"), 2u);  // rent and receipt
    EXPECT_EQ(figures.count("123456789.50"), 1u);
    EXPECT_EQ(figures.count("223456789.49"), 1u);
    EXPECT_EQ(figures.count("1123456789.49"), 1u);  // the totals
    EXPECT_EQ(figures.count("1223456789.48"), 1u);
    EXPECT_EQ(figures.count("-99999999.99"), 2u);  // the last balance and the total
}

TEST_F(StatementPagesTest, ALongNameIsCutAtAWordAndALongAddressWraps) {
    AddTenant("LONG01", kLongName, kLongAddress, "", "Northampton NN1 1AA");
    AddPeriods("LONG01", 6, 30, "1250", true);
    const auto words = Print("LONG01", "long-name");
    const auto page = OnPage(words, 0);
    const std::string name = LinesFrom(page, "Alexandra", 1).at(0);
    ASSERT_GE(name.size(), 4u);
    ASSERT_EQ(name.substr(name.size() - 3), "\u2026") << name;
    const std::string shown = name.substr(0, name.size() - 3);
    EXPECT_EQ(kLongName.rfind(shown, 0), 0u) << name;
    EXPECT_EQ(kLongName[shown.size()], ' ') << "cut inside a word: " << name;
    // Three lines one below the other: the first address line wrapped in
    // two, then the town, with no blank line for the missing second one.
    const auto address = LinesFrom(page, "Flat", 3, kAddressRight);
    ASSERT_EQ(address.size(), 3u);
    EXPECT_EQ(address[0] + " " + address[1], kLongAddress);
    EXPECT_EQ(address[2], "Northampton NN1 1AA");
    double first = 0, last = 0;
    for (const DrawnWord& word : page) {
        if (word.text == "Flat") first = word.yMin;
        if (word.text == "Northampton") last = word.yMin;
    }
    std::set<int> tops;  // the lines that start at the left edge, in tenths of a point
    for (const DrawnWord& word : page)
        if (word.xMin < kLeft + 1 && word.yMin >= first - 0.5 && word.yMin <= last + 0.5)
            tops.insert(static_cast<int>(std::lround(word.yMin * 10)));
    ASSERT_EQ(tops.size(), 3u);
    const std::vector<int> at(tops.begin(), tops.end());
    EXPECT_NEAR(at[1] - at[0], at[2] - at[1], 5);
}

TEST_F(StatementPagesTest, NoReceipts) {
    AddTenant("NONE01", "Eve Foster", "9 Station Road", "Old Town", "Swindon SN1 1AA");
    AddPeriods("NONE01", 12, 30, "725.5", false);
    const auto words = Print("NONE01", "no-receipts");
    EXPECT_EQ(LinesFrom(OnPage(words, 0), "Totals", 1)[0], "Totals 8706.00 0.00 8706.00");
}

TEST_F(StatementPagesTest, ExtraChargesOverAPageBreakKeepTheirOwnTitles) {
    AddTenant("CHG01", "Finn Gallagher", "3 Abbey Court", "Canal Side", "Bath BA1 1AA");
    AddPeriods("CHG01", 24, 30, "900", true);
    const char* services[] = {"Service charge", "Cleaning of common areas", "Window cleaning",
                              "Lift maintenance", "Buildings insurance"};
    for (int i = 0; i < 15; ++i)
        AddCharge("CHG01", std::to_string(platform::FromCivil(2024, 2, 1).value + i * 30), services[i % 5],
                  std::to_string(40 + i));
    const auto words = Print("CHG01", "extra-charges");
    ASSERT_EQ(pages_, 2);
    for (int p = 0; p < 2; ++p) {
        const auto page = OnPage(words, p);
        EXPECT_EQ(LinesFrom(page, "Extra", 2),
                  (std::vector<std::string>{"Extra Charges", "Date Description Amount Balance"}))
            << "page " << p + 1;
    }
    EXPECT_EQ(
        ExpectChargesUnderTheirTitles(OnPage(words, 0)) + ExpectChargesUnderTheirTitles(OnPage(words, 1)),
        15);
    const auto second = OnPage(words, 1);
    EXPECT_EQ(second.at(0).text, "Extra");
    EXPECT_EQ(LinesFrom(second, "From", 1), std::vector<std::string>{}) << "rent titles on page 2";
    int charges = 0;
    for (const DrawnWord& word : words)
        charges += word.text == "Service" || word.text == "Cleaning" || word.text == "Window" ||
                   word.text == "Lift" || word.text == "Buildings";
    EXPECT_EQ(charges, 15);
    EXPECT_THAT(LinesFrom(second, "Cleaning", 1).at(0), ::testing::HasSubstr("Cleaning of common areas"));
    EXPECT_EQ(LinesFrom(second, "Totals", 3),
              (std::vector<std::string>{"Totals Rent and net extra charges 22305.00",
                                        "Rent received 21600.00", "Balance 705.00"}));
}

}  // namespace
}  // namespace tallyleaf::host
