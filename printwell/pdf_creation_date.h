// The creation date of a PDF made with SOURCE_DATE_EPOCH set. Cairo takes
// the date as ISO 8601 text, but writes a date it is given without the
// "D:" that starts a PDF date (its own "now" has it). The date is handed to
// cairo with a "+00:00" zone, whose text in the file is longer than the
// right form "(D:YYYYMMDDHHmmSSZ)"; that form is then put in its place,
// padded with blanks after the string, so no object of the file moves and
// its cross-reference table stays right. A cairo that writes some other
// text is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace printwell {

class PdfCreationDate {
public:
    // `seconds` since 1970-01-01 UTC, up to the end of the year 9999.
    explicit PdfCreationDate(std::int64_t seconds);

    // The value for CAIRO_PDF_METADATA_CREATE_DATE.
    const std::string& ForCairo() const { return forCairo_; }

    // Puts the right form of the date where `pdf` holds cairo's.
    void Correct(std::string& pdf) const;

    // How many bytes at the end of a piece of the file may be the start of
    // cairo's date, to be kept until the next piece comes.
    std::size_t Overlap() const { return written_.size() - 1; }

private:
    std::string forCairo_, written_, right_;
};

}  // namespace printwell
