// The standard conversions of automation values and the Format patterns the
// report prints with. They follow the classic OLE Automation rules, taking the
// short date form and the decimal separator from the user's locale (LC_TIME,
// LC_NUMERIC), so a report reads the way the host's users are used to.
//
// Every failing conversion throws platform::Error: Null is error 94, a value
// that is not a number or a date error 13, a number out of range error 6.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tallyleaf::platform {

// Variant to text: integers in decimal, doubles with up to 15 significant
// digits (E notation below 1E-04 and from 1E+15), "True"/"False", Empty as "",
// a date at midnight as its short date, otherwise short date + " " + hh:mm:ss.
// Null: error 94. Object: error 13 (no default value).
std::string ToText(const Variant& value);

// Variant to double. Numeric kinds and dates convert; Empty is 0; text must
// parse as a number (after trimming blanks). Null: 94; other: 13.
double ToDouble(const Variant& value);

// Variant to date. Dates and numbers convert; text is parsed by ParseDate.
// Null: 94; other: 13.
Date ToDate(const Variant& value);

// Variant to a 16-bit integer, rounding half to even as CInt does.
// Out of -32768..32767: error 6; not a number: error 13; Null: 94.
std::int16_t ToInteger16(const Variant& value);

// Text to date: ISO 8601 (2026-12-31, optionally with T or blank and
// hh:mm[:ss]) or the user's short date form (optionally with a time).
// Throws error 13 when the text is not a date.
Date ParseDate(std::string_view text);

// Format(value, pattern) for the patterns the system uses:
//   "0.00"                         two decimals, locale decimal separator
//   "Short Date" / "short date"    the user's short date (four-digit year)
//   "mm/dd/yyyy"                   12/31/2026
//   "MMMYY"                        Dec26 (month abbreviation from LC_TIME)
//   "dd/mm/yy hh:nn:ss", "DD/MM/YY hh:nn:ss"   31/12/26 12:30:15
// Null formats as the empty text for every pattern, as Format does.
// Any other pattern: error 5.
std::string Format(const Variant& value, std::string_view pattern);

// Calendar helpers for OLE dates.
struct CivilDateTime {
    int year, month, day;      // month 1..12, day 1..31
    int hour, minute, second;  // 24-hour
};
CivilDateTime ToCivil(Date date);
Date FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The current local date and time as an OLE date.
Date Now();

}  // namespace tallyleaf::platform
