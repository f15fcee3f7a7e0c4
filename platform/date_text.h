// Text to date: ISO 8601 (2026-12-31, with "T" or a blank and hh:mm[:ss])
// or the short date form, optionally followed by a blank and a time
// (hh:mm[:ss], 24-hour, or 12-hour with AM/PM).
#pragma once

#include <optional>
#include <string_view>

#include "platform/variant.h"

namespace tallyleaf::platform {

// `shortDate` is the locale's date format as strftime directives (see
// short_date.h). Not a date, or not a real one (2026-02-30): nullopt.
std::optional<Date> TryParseDate(std::string_view text, std::string_view shortDate);

}  // namespace tallyleaf::platform
