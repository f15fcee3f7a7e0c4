// Date patterns for Format: letters for the date and time parts, in any
// letter case, and a few literal separators. "mm/dd/yyyy" gives 12/31/2026,
// "MMMYY" Dec26, "dd/mm/yy hh:nn:ss" 31/12/26 12:30:15.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conversions.h"

namespace tallyleaf::platform {

// One part of a pattern: a date or time field, or literal text.
struct DatePatternPart {
    enum class Field {
        Literal,
        Day,                // d 31, dd 31 (two digits)
        Month,              // m 12, mm 12
        MonthAbbreviation,  // mmm Dec (LC_TIME)
        MonthName,          // mmmm December (LC_TIME)
        Year,               // yy 26, yyyy 2026
        Hour,               // h 9, hh 09 (24-hour)
        Minute,             // n 5, nn 05; also m and mm right after an hour or before seconds
        Second,             // s 7, ss 07
    } field;
    int width = 1;
    std::string literal;
};

// The parts of `pattern`, or nullopt when it is not a date pattern (a letter
// or character that has no meaning here, or an unsupported run length).
// The literal separators are "/", ":", "-", ".", "," and the blank; "/" and
// ":" are written as they are, not replaced by locale separators.
std::optional<std::vector<DatePatternPart>> ParseDatePattern(std::string_view pattern);

std::string FormatDatePattern(const CivilDateTime& date, const std::vector<DatePatternPart>& parts);

}  // namespace tallyleaf::platform
