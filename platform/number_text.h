// Numbers as text, by the classic automation rules: a double is first cut to
// 15 significant decimal digits, and everything after works on that decimal,
// so 2.675 (stored as 2.67499999...) still prints as 2.68 with two places.
// The decimal separator is passed in, so callers decide on the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyleaf::platform {

// `places` decimals, the 15-digit decimal rounded half away from zero,
// no grouping, "-" for negatives, never "-0.00". Not finite: error 6.
std::string FormatFixed(double value, int places, std::string_view separator);

// Up to 15 significant digits, trailing zeros dropped; E notation below 1E-04
// and from 1E+15 on ("1E+20", "1E-05", "1.23456789012346E+19").
// Not finite: error 6.
std::string NumberToText(double value, std::string_view separator);

// A number written as [sign] digits [separator digits] [E [sign] digits],
// blanks around it ignored; "." is accepted besides `separator`.
// Not a number: nullopt. Beyond the range of a double: error 6.
std::optional<double> ParseNumber(std::string_view text, std::string_view separator);

}  // namespace tallyleaf::platform
