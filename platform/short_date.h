// The short date form: the locale's date format (strftime directives such as
// "%m/%d/%y" or "%d.%m.%Y") written with a four-digit year, and read back
// with a two- or four-digit year. The directives are passed in, so the same
// code serves the user's locale and the ISO form "%Y-%m-%d".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/conversions.h"

namespace tallyleaf::platform {

// The date part of `date` in the form `directives` describes. %d and %m are
// two digits, %e and the "-" flag drop the leading zero, %y and %Y are
// widened to four digits, %D is %m/%d/%y, %F is %Y-%m-%d, %b and %B the
// month's abbreviation and name; other characters are written as they are.
std::string FormatShortDate(const CivilDateTime& date, std::string_view directives);

// Reads a date in the form `directives` describes from the front of `text`
// and removes it from `text`. Days and months take one or two digits, years
// one to four (two or fewer are widened by the two-digit year window).
// The result is not checked (February 30 passes); hour, minute and second
// are zero. Not in that form: nullopt, `text` unchanged.
std::optional<CivilDateTime> ReadShortDate(std::string_view& text, std::string_view directives);

}  // namespace tallyleaf::platform
