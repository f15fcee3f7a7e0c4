// Numbers as text: fixed decimals, the standard number-to-text conversion and
// number parsing. Digits come from std::to_chars and parsing goes through
// std::from_chars, so the C library's own locale never changes a result;
// only the separator given by the caller does.
#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"

namespace tallyleaf::platform {
namespace {

// |value| as 15 significant digits d1 d2 ... d15, worth d1.d2...d15 x 10^exponent.
struct Decimal15 {
    std::string digits;
    int exponent = 0;
};

Decimal15 CutTo15Digits(double value) {
    if (!std::isfinite(value)) throw Error::Runtime(errors::kOverflow);
    char buffer[40];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // text is "d.dddddddddddddde+XX"
    auto e = text.find('e');
    Decimal15 decimal;
    decimal.digits.push_back(text[0]);
    decimal.digits.append(text.substr(2, e - 2));
    decimal.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return decimal;
}

// Adds one to a string of decimal digits ("" counts as 0).
void Increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FormatFixed(double value, int places, std::string_view separator) {
    Decimal15 decimal = CutTo15Digits(value);
    // units: round(|value| x 10^places) as decimal digits. The digits worth
    // at least 10^-places are kept; the first dropped one decides the rounding.
    int keep = decimal.exponent + places + 1;
    std::string units;
    if (keep >= static_cast<int>(decimal.digits.size())) {
        units = decimal.digits + std::string(keep - decimal.digits.size(), '0');
    } else if (keep >= 0) {
        units = decimal.digits.substr(0, keep);
        if (decimal.digits[keep] >= '5') Increment(units);
    }
    auto firstNonZero = units.find_first_not_of('0');
    bool isZero = firstNonZero == std::string::npos;
    units = isZero ? std::string() : units.substr(firstNonZero);
    if (units.size() < static_cast<std::size_t>(places) + 1) units.insert(0, places + 1 - units.size(), '0');

    std::string text = value < 0 && !isZero ? "-" : "";
    text += units.substr(0, units.size() - places);
    if (places > 0) {
        text += separator;
        text += units.substr(units.size() - places);
    }
    return text;
}

std::string NumberToText(double value, std::string_view separator) {
    if (value == 0) return "0";
    Decimal15 decimal = CutTo15Digits(value);
    std::string digits = decimal.digits.substr(0, decimal.digits.find_last_not_of('0') + 1);
    int exponent = decimal.exponent;

    std::string text = value < 0 ? "-" : "";
    if (exponent < -4 || exponent >= 15) {
        text += digits[0];
        if (digits.size() > 1) {
            text += separator;
            text += digits.substr(1);
        }
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += buffer;
    } else if (exponent >= 0) {
        auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            text += digits + std::string(whole - digits.size(), '0');
        } else {
            text += digits.substr(0, whole);
            text += separator;
            text += digits.substr(whole);
        }
    } else {
        text += "0";
        text += separator;
        text += std::string(-exponent - 1, '0') + digits;
    }
    return text;
}

std::optional<double> ParseNumber(std::string_view text, std::string_view separator) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    // Rewrite into the form from_chars reads: "." as separator, no "+".
    std::string plain;
    std::size_t i = 0;
    auto digitsAt = [&] {
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') plain += text[i++];
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    std::size_t mantissaDigits = digitsAt();
    if (!separator.empty() && text.substr(i, separator.size()) == separator) {
        i += separator.size();
        plain += '.';
        mantissaDigits += digitsAt();
    } else if (i < text.size() && text[i] == '.') {
        ++i;
        plain += '.';
        mantissaDigits += digitsAt();
    }
    if (mantissaDigits == 0) return std::nullopt;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        plain += 'e';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            if (negativeExponent) plain += '-';
            ++i;
        }
        if (digitsAt() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0;
    auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is an overflow.
        if (negativeExponent) return 0.0;
        throw Error::Runtime(errors::kOverflow);
    }
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return std::nullopt;
    return value;
}

}  // namespace tallyleaf::platform
