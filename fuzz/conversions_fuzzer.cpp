// Fuzzes the text conversions of automation values: text to date
// (ParseDate), text to number, and the formats the report prints with.
// Besides "no crash", it checks:
//  - a text that is not a date is error 13, and a date read from text prints
//    as text that reads back as the same date;
//  - every date pattern formats a readable date without failing;
//  - "0.00" of a number written with up to 15 significant digits is that
//    decimal rounded half away from zero to cents (computed here on the
//    digits themselves), never "-0.00", and reads back as that amount;
//  - a number printed by the standard conversion reads back as itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/number_text.h"
#include "platform/variant.h"

namespace {

using namespace tallyleaf::platform;

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view output) {
    std::fprintf(stderr, "%s\n  input:  [%.*s]\n  output: [%.*s]\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(output.size()), output.data());
    std::abort();
}

void CheckDate(std::string_view text) {
    std::optional<Date> date;
    try {
        date = ParseDate(text);
    } catch (const Error& e) {
        if (e.number() != errors::kTypeMismatch) Fail("not a date, but not error 13", text, e.description());
        return;
    }
    if (!std::isfinite(date->value)) Fail("a date that is not a number", text, "");
    std::string printed = ToText(Variant(*date));
    Date again;
    try {
        again = ParseDate(printed);
    } catch (const Error&) {
        Fail("a printed date does not read back", text, printed);
    }
    if (std::fabs(again.value - date->value) > 0.5 / 86400)
        Fail("a printed date reads back as another", text, printed);
    for (std::string_view pattern : {"mm/dd/yyyy", "MMMYY", "dd/mm/yy hh:nn:ss", "Short Date"}) {
        std::string formatted = Format(Variant(*date), pattern);
        if (formatted.empty()) Fail("a date pattern gave nothing", text, pattern);
    }
    if (Format(Variant(*date), "mm/dd/yyyy").size() != 10)
        Fail("mm/dd/yyyy is not ten characters", text, Format(Variant(*date), "mm/dd/yyyy"));
}

// Rounds a decimal "[-]digits[.digits]" half away from zero to two places,
// on the digits themselves: "-0.005" gives "-0.01", "2.675" gives "2.68".
std::string RoundToCents(std::string_view decimal) {
    bool negative = decimal.starts_with('-');
    if (negative) decimal.remove_prefix(1);
    auto point = decimal.find('.');
    std::string whole(decimal.substr(0, point));
    std::string fraction(point == std::string_view::npos ? "" : decimal.substr(point + 1));
    fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
    std::string cents = whole + fraction.substr(0, 2);
    if (fraction[2] >= '5') {
        std::size_t k = cents.size();
        while (k > 0 && cents[k - 1] == '9') cents[--k] = '0';
        if (k == 0)
            cents.insert(cents.begin(), '1');
        else
            ++cents[k - 1];
    }
    auto nonZero = cents.find_first_not_of('0');
    cents = nonZero == std::string::npos ? "000" : cents.substr(nonZero);
    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    bool zero = cents.find_first_not_of('0') == std::string::npos;
    return std::string(negative && !zero ? "-" : "") + cents.substr(0, cents.size() - 2) + "." +
           cents.substr(cents.size() - 2);
}

// A decimal of at most 15 significant digits built from the input's bytes.
std::string DecimalFrom(const std::uint8_t* data, std::size_t size) {
    std::string text = size > 0 && data[0] % 2 ? "-" : "";
    std::size_t wholeDigits = size > 1 ? data[1] % 13 : 0;    // up to 12
    std::size_t fractionDigits = size > 2 ? data[2] % 4 : 0;  // up to 3
    std::size_t at = 3;
    auto digit = [&] { return static_cast<char>('0' + (at < size ? data[at++] % 10 : 0)); };
    for (std::size_t k = 0; k < wholeDigits; ++k) text += digit();
    if (wholeDigits == 0) text += '0';
    if (fractionDigits > 0) {
        text += '.';
        for (std::size_t k = 0; k < fractionDigits; ++k) text += digit();
    }
    return text;
}

void CheckCents(const std::uint8_t* data, std::size_t size) {
    std::string decimal = DecimalFrom(data, size);
    double value = ToDouble(Variant(decimal));
    std::string formatted = Format(Variant(value), "0.00");
    if (formatted != RoundToCents(decimal))
        Fail("\"0.00\" is not the amount rounded to cents", decimal, formatted);
    double back = ToDouble(Variant(formatted));
    if (Format(Variant(back), "0.00") != formatted)
        Fail("an amount in cents does not read back", decimal, formatted);
}

void CheckNumberText(std::string_view text) {
    std::optional<double> number;
    try {
        number = ParseNumber(text, ".");
    } catch (const Error& e) {
        if (e.number() != errors::kOverflow)
            Fail("a number too large, but not error 6", text, e.description());
        return;
    }
    if (!number) return;
    if (!std::isfinite(*number)) Fail("a parsed number is not finite", text, "");
    std::string printed = ToText(Variant(*number));
    auto again = ParseNumber(printed, ".");
    if (!again) Fail("a printed number does not read back", text, printed);
    if (ToText(Variant(*again)) != printed) Fail("a printed number reads back as another", text, printed);
    if (std::fabs(*number) < 1e13) {
        std::string cents = Format(Variant(*number), "0.00");
        if (cents == "-0.00") Fail("\"0.00\" printed -0.00", text, cents);
        double amount = *ParseNumber(cents, ".");
        if (std::fabs(amount - *number) > 0.005 + std::fabs(*number) * 1e-14)
            Fail("\"0.00\" is more than half a cent away", text, cents);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckDate(text);
    CheckNumberText(text);
    CheckCents(data, size);
    return 0;
}
