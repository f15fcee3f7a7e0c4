// The creation date of a reproducible PDF: the text cairo is given, and the
// date cairo writes put right in place, at the same length.
#include "printwell/pdf_creation_date.h"

#include <gtest/gtest.h>

namespace printwell {
namespace {

TEST(PdfCreationDateTest, CairoIsGivenTheDateInUtc) {
    EXPECT_EQ(PdfCreationDate(0).ForCairo(), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(PdfCreationDate(1767225600).ForCairo(), "2026-01-01T00:00:00+00:00");
    EXPECT_EQ(PdfCreationDate(253402300799).ForCairo(), "9999-12-31T23:59:59+00:00");
}

TEST(PdfCreationDateTest, CairosDateBecomesAPdfDateWithoutMovingAnything) {
    const PdfCreationDate date(1767225600);
    const std::string written = "<< /Title (x)\n   /CreationDate (20260101000000+00'00)\n>>\nendobj\n";
    std::string pdf = written;
    date.Correct(pdf);
    EXPECT_EQ(pdf, "<< /Title (x)\n   /CreationDate (D:20260101000000Z)   \n>>\nendobj\n");
    EXPECT_EQ(pdf.size(), written.size());
    date.Correct(pdf);  // once right, it stays so
    EXPECT_EQ(pdf.size(), written.size());
    EXPECT_NE(pdf.find("(D:20260101000000Z)"), std::string::npos);
    EXPECT_EQ(date.Overlap(), std::string("/CreationDate (20260101000000+00'00)").size() - 1);

    for (std::string other : {std::string("/CreationDate (D:20260101000000Z)"),
                              std::string("/CreationDate (20270101000000+00'00)"), std::string()}) {
        const std::string before = other;
        date.Correct(other);
        EXPECT_EQ(other, before);  // another text is left as it is
    }
}

}  // namespace
}  // namespace printwell
