// The user's regional settings as the conversions need them, read from the
// calling thread's locale (setlocale or uselocale): the decimal separator
// (LC_NUMERIC), the date format and the month names (LC_TIME).
#pragma once

#include <string>

namespace tallyleaf::platform {

// The decimal separator, "." in the C locale.
std::string DecimalSeparator();

// The locale's date format as strftime directives (nl_langinfo D_FMT),
// "%m/%d/%y" in the C locale.
std::string DateFormatDirectives();

// Month names for month 1..12: "Dec" and "December" in the C locale.
std::string MonthAbbreviation(int month);
std::string MonthName(int month);

}  // namespace tallyleaf::platform
