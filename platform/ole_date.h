// OLE Automation dates as calendar values: the checks and limits shared by
// the conversions, the date patterns and the date parser. ToCivil, FromCivil
// and Now themselves are declared in conversions.h.
#pragma once

#include "platform/conversions.h"

namespace tallyleaf::platform {

// The day numbers of the first and last day an OLE date can hold:
// 1 January 100 and 31 December 9999.
inline constexpr double kMinOleDate = -657434.0;
inline constexpr double kMaxOleDate = 2958465.0;

// True when the fields name a real Gregorian date and time of day within the
// OLE date range (February 30, month 13 or hour 24 are not).
bool IsValidCivil(const CivilDateTime& civil);

// The two-digit year window: 00-29 are 2000-2029, 30-99 are 1930-1999.
int WidenTwoDigitYear(int year);

}  // namespace tallyleaf::platform
