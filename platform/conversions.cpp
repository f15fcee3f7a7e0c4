// The standard conversions of automation values (to text, double, date and
// 16-bit integer) and Format with the patterns the reports use. The text
// forms live in number_text, short_date, date_pattern and date_text; this
// file decides, per kind of value, which of them applies and which error a
// value that does not fit raises.
#include "platform/conversions.h"

#include <cmath>

#include "platform/ascii_case.h"
#include "platform/date_pattern.h"
#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/number_text.h"
#include "platform/regional_settings.h"
#include "platform/short_date.h"

namespace tallyleaf::platform {
namespace {

using Type = Variant::Type;

[[noreturn]] void Raise(std::int32_t number) { throw Error::Runtime(number); }

double NumericValue(const Variant& value) {
    switch (value.type()) {
        case Type::Boolean:
            return value.asBoolean() ? -1.0 : 0.0;
        case Type::Integer:
            return value.asInteger();
        case Type::Long:
            return value.asLong();
        case Type::Double:
            return value.asDouble();
        case Type::Date:
            return value.asDate().value;
        default:
            return 0.0;
    }
}

bool HasTimeOfDay(const CivilDateTime& civil) {
    return civil.hour != 0 || civil.minute != 0 || civil.second != 0;
}

std::string ShortDate(const CivilDateTime& civil) { return FormatShortDate(civil, DateFormatDirectives()); }

std::string DateToText(Date date) {
    CivilDateTime civil = ToCivil(date);
    std::string text = ShortDate(civil);
    if (HasTimeOfDay(civil)) {
        static const auto time = ParseDatePattern("hh:nn:ss");
        text += " " + FormatDatePattern(civil, *time);
    }
    return text;
}

// The patterns Format knows, read once per call.
struct Pattern {
    enum class Kind { Number, ShortDate, Date } kind;
    int places = 0;                      // Number
    std::vector<DatePatternPart> parts;  // Date
};

Pattern ReadPattern(std::string_view pattern) {
    // "0" or "0." followed by zeros: that many decimals.
    if (pattern == "0") return {Pattern::Kind::Number, 0, {}};
    if (pattern.size() > 2 && pattern.substr(0, 2) == "0." &&
        pattern.find_first_not_of('0', 2) == std::string_view::npos)
        return {Pattern::Kind::Number, static_cast<int>(pattern.size() - 2), {}};
    if (EqualsIgnoringAsciiCase(pattern, "short date")) return {Pattern::Kind::ShortDate, 0, {}};
    if (auto parts = ParseDatePattern(pattern)) return {Pattern::Kind::Date, 0, std::move(*parts)};
    Raise(errors::kInvalidProcedureCall);
}

}  // namespace

std::string ToText(const Variant& value) {
    switch (value.type()) {
        case Type::Empty:
            return {};
        case Type::Null:
            Raise(errors::kInvalidUseOfNull);
        case Type::Boolean:
            return value.asBoolean() ? "True" : "False";
        case Type::Integer:
            return std::to_string(value.asInteger());
        case Type::Long:
            return std::to_string(value.asLong());
        case Type::Double:
            return NumberToText(value.asDouble(), DecimalSeparator());
        case Type::Date:
            return DateToText(value.asDate());
        case Type::Text:
            return value.asText();
        case Type::Object:
            break;
    }
    Raise(errors::kTypeMismatch);
}

double ToDouble(const Variant& value) {
    switch (value.type()) {
        case Type::Empty:
            return 0.0;
        case Type::Null:
            Raise(errors::kInvalidUseOfNull);
        case Type::Boolean:
        case Type::Integer:
        case Type::Long:
        case Type::Double:
        case Type::Date:
            return NumericValue(value);
        case Type::Text:
            if (auto number = ParseNumber(value.asText(), DecimalSeparator())) return *number;
            break;
        case Type::Object:
            break;
    }
    Raise(errors::kTypeMismatch);
}

Date ToDate(const Variant& value) {
    switch (value.type()) {
        case Type::Null:
            Raise(errors::kInvalidUseOfNull);
        case Type::Date:
            return value.asDate();
        case Type::Boolean:
        case Type::Integer:
        case Type::Long:
        case Type::Double: {
            Date date{NumericValue(value)};
            ToCivil(date);  // a number beyond the years 100 to 9999 is an overflow
            return date;
        }
        case Type::Text:
            return ParseDate(value.asText());
        default:
            break;
    }
    Raise(errors::kTypeMismatch);
}

std::int16_t ToInteger16(const Variant& value) {
    if (value.type() == Type::Integer) return value.asInteger();
    double number = ToDouble(value);
    double rounded = std::round(number);  // half away from zero ...
    if (std::fabs(number - std::trunc(number)) == 0.5)
        rounded = 2.0 * std::round(number / 2.0);  // ... but halves go to the even neighbour
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) Raise(errors::kOverflow);
    return static_cast<std::int16_t>(rounded);
}

std::string Format(const Variant& value, std::string_view patternText) {
    Pattern pattern = ReadPattern(patternText);
    if (value.isNull()) return {};
    if (value.type() == Type::Object) Raise(errors::kTypeMismatch);

    // Text that reads as a number or a date is formatted as one; other text
    // is returned as it is.
    double number = NumericValue(value);
    if (value.type() == Type::Text) {
        if (auto parsed = ParseNumber(value.asText(), DecimalSeparator())) {
            number = *parsed;
        } else if (auto date = TryParseDate(value.asText(), DateFormatDirectives())) {
            number = date->value;
        } else {
            return value.asText();
        }
    }

    switch (pattern.kind) {
        case Pattern::Kind::Number:
            return FormatFixed(number, pattern.places, DecimalSeparator());
        case Pattern::Kind::ShortDate:
            return ShortDate(ToCivil(Date{number}));
        case Pattern::Kind::Date:
            return FormatDatePattern(ToCivil(Date{number}), pattern.parts);
    }
    Raise(errors::kInvalidProcedureCall);
}

}  // namespace tallyleaf::platform
