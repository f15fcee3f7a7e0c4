// The rent summary's money fields at the largest amounts a long commercial
// tenancy reaches, in regular and in bold type: every digit is drawn (inked
// from one end of the word to the other, not clipped), inside the page's
// printable width and clear of the other texts on its line; also where the
// extra charges' heading puts them.
#include <gtest/gtest.h>

#include <map>

#include "printwell/definition.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/page_layout.h"
#include "printwell/pdf_file.h"
#include "printwell/renderer.h"
#include "support.h"
#include "support/drawn_text.h"

namespace printwell {
namespace {

using tallyleaf::testing::DrawnWord;
using tallyleaf::testing::DrawnWords;
using tallyleaf::testing::InkedWhole;
using tallyleaf::testing::PageImage;
using tallyleaf::testing::RenderPage;

const std::string kSample = std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn";

struct MoneyField {
    const char* section;
    const char* field;
};
constexpr MoneyField kMoneyFields[] = {{"detail", "rent"},      {"detail", "paid"},      {"detail", "due"},
                                       {"footer", "totalrent"}, {"footer", "totalpaid"}, {"footer", "total"}};

const char* const kAmounts[] = {"999999999.99", "-99999999.99"};

// The section's field texts in definition order, from name to text.
std::vector<std::string> Texts(const SectionDefinition& section,
                               const std::map<std::string, std::string>& values) {
    std::vector<std::string> texts;
    for (const FieldDefinition& field : section.fields) {
        auto found = values.find(field.name);
        texts.push_back(found == values.end() ? "" : found->second);
    }
    return texts;
}

class SampleAmountsTest : public ::testing::TestWithParam<int> {};

TEST_P(SampleAmountsTest, EveryDigitOfEveryMoneyFieldIsDrawn) {
    Definition definition = ParseDefinitionFile(kSample);
    // In the section and in the layouts it takes under a group heading.
    for (auto [section, field] : kMoneyFields)
        for (SectionDefinition& owner : definition.sections)
            if (owner.name == section)
                owner.fields.at(owner.FindField(field).value()).style.font.weight = GetParam();
    PageLayout layout(definition);
    auto place = [&](const char* name, const std::map<std::string, std::string>& values) {
        const std::size_t index = layout.LookOf(definition.FindSection(name).value());
        layout.Place(index, definition.sections[index].height, Texts(definition.sections[index], values));
    };
    place("Header", {{"Name", "Ann Example"}, {"Address1", "1 High Street"}, {"period", "01/05/2025"}});
    place("PageHeader", {});
    for (const std::string amount : kAmounts) {
        // Every neighbour filled, so no free space helps.
        place("detail", {{"From", "30/04/2026"},
                         {"To", "30/04/2026"},
                         {"rent", amount},
                         {"DueDate", "1000001"},
                         {"paid", amount},
                         {"paydate", "30/04/2026"},
                         {"due", amount}});
        place("footer", {{"totalrent", amount}, {"totalpaid", amount}, {"total", amount}});
    }
    // The extra charges: their lines and totals where the heading's layouts
    // put them, every field filled as the builder fills an extra charge's.
    place("GroupHeader", {{"GroupProperty", "Extra Charges"}});
    for (const std::string amount : kAmounts) {
        place(
            "detail",
            {{"DueDate", "30/04/2026"}, {"From", "Buildings insurance"}, {"rent", amount}, {"due", amount}});
        place("footer", {{"totalrent", amount}, {"totalpaid", amount}, {"total", amount}});
    }
    testing::TempFolder folder;
    const std::string pdf = folder.file("amounts.pdf");
    DefinitionTextBoxes boxes(definition, ThreadTextContext());
    Renderer renderer(definition, boxes);
    WritePdfFile(pdf, PdfDocumentInfo{"amounts", {}}, renderer, layout.Pages());

    ASSERT_EQ(layout.Pages().size(), 1u);
    const auto words = DrawnWords(pdf);
    const PageImage image = RenderPage(pdf, 0, folder.str());
    const double left = definition.page.marginLeft * kPointsPerMillimetre;
    const double right = left + definition.ContentWidth() * kPointsPerMillimetre;
    for (const std::string amount : kAmounts) {
        int found = 0;
        for (const DrawnWord& word : words) {
            if (word.text != amount) continue;
            ++found;
            SCOPED_TRACE(amount + " at x " + std::to_string(word.xMin) + ", y " + std::to_string(word.yMin));
            EXPECT_GE(word.xMin, left - 0.5);
            EXPECT_LE(word.xMax, right + 0.5);
            EXPECT_TRUE(InkedWhole(image, word));
            for (const DrawnWord& other : words)
                EXPECT_TRUE(&other == &word || !word.Overlaps(other)) << "over \"" << other.text << "\"";
        }
        EXPECT_EQ(found, 6 + 2 + 3) << amount;
    }
}

INSTANTIATE_TEST_SUITE_P(Weights, SampleAmountsTest, ::testing::Values(400, 700),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 400 ? std::string("Regular") : std::string("Bold");
                         });

}  // namespace
}  // namespace printwell
