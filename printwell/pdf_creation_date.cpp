// PdfCreationDate: the date in cairo's form and in the PDF's, as texts of
// the same length.
#include "printwell/pdf_creation_date.h"

#include <ctime>

namespace printwell {
namespace {

std::string Formatted(std::int64_t seconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char text[40] = {};
    if (::gmtime_r(&time, &utc)) std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace

PdfCreationDate::PdfCreationDate(std::int64_t seconds)
    : forCairo_(Formatted(seconds, "%Y-%m-%dT%H:%M:%S+00:00")) {
    const std::string digits = Formatted(seconds, "%Y%m%d%H%M%S");
    written_ = "/CreationDate (" + digits + "+00'00)";
    right_ = "/CreationDate (D:" + digits + "Z)";
    right_.resize(written_.size(), ' ');
}

void PdfCreationDate::Correct(std::string& pdf) const {
    const std::size_t at = pdf.find(written_);
    if (at != std::string::npos) pdf.replace(at, written_.size(), right_);
}

}  // namespace printwell
