// Jet-to-SQLite rewriting: one left-to-right scan that copies quoted texts
// and bracketed names unchanged and replaces date literals by numbers.
#include "jetdb/jet_sql.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>

#include "jetdb/errors.h"
#include "platform/ascii_case.h"
#include "platform/conversions.h"
#include "platform/ole_date.h"

namespace jetdb {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentifierChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
using tallyleaf::platform::AsciiLower;
using tallyleaf::platform::EqualsIgnoringAsciiCase;

// A cursor over the inside of one #...# literal.
class LiteralReader {
public:
    explicit LiteralReader(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    bool AtEnd() const { return pos_ == text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    // Up to `maxDigits` decimal digits; the count read goes to `digits`.
    std::optional<int> Number(int maxDigits, int* digits = nullptr) {
        int value = 0, count = 0;
        while (count < maxDigits && IsDigit(Peek())) {
            value = value * 10 + (text_[pos_++] - '0');
            ++count;
        }
        if (digits) *digits = count;
        if (count == 0) return std::nullopt;
        return value;
    }
    // "AM" or "PM" in any case: 0 for AM, 12 for PM, nullopt for neither.
    std::optional<int> Meridiem() {
        if (text_.size() - pos_ < 2 || AsciiLower(text_[pos_ + 1]) != 'm') return std::nullopt;
        char c = AsciiLower(text_[pos_]);
        if (c != 'a' && c != 'p') return std::nullopt;
        pos_ += 2;
        return c == 'p' ? 12 : 0;
    }
    size_t Position() const { return pos_; }
    void Rewind(size_t pos) { pos_ = pos; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

struct DateParts {
    int year = 1899, month = 12, day = 30;  // a time alone is on day 0
    int hour = 0, minute = 0, second = 0;
};

// Reads h:mm[:ss] [AM|PM] into `parts`; false when it is not a valid time.
bool ReadTime(LiteralReader& in, DateParts& parts) {
    auto hour = in.Number(2);
    if (!hour || !in.Take(':')) return false;
    int digits = 0;
    auto minute = in.Number(2, &digits);
    if (!minute || digits != 2) return false;
    int second = 0;
    if (in.Take(':')) {
        auto s = in.Number(2, &digits);
        if (!s || digits != 2) return false;
        second = *s;
    }
    in.SkipBlanks();
    int h = *hour;
    if (auto offset = in.Meridiem()) {
        if (h < 1 || h > 12) return false;
        h = h % 12 + *offset;
    }
    if (h > 23 || *minute > 59 || second > 59) return false;
    parts.hour = h;
    parts.minute = *minute;
    parts.second = second;
    return true;
}

// Reads m/d/y or yyyy-mm-dd into `parts`; false when it is not a valid date.
bool ReadDate(LiteralReader& in, DateParts& parts) {
    int digits = 0;
    auto first = in.Number(4, &digits);
    if (!first) return false;
    int year = 0, month = 0, day = 0;
    if (digits == 4 && in.Take('-')) {
        auto m = in.Number(2), d = m && in.Take('-') ? in.Number(2) : std::nullopt;
        if (!d) return false;
        year = *first, month = *m, day = *d;
    } else {
        if (digits > 2 || !in.Take('/')) return false;
        auto d = in.Number(2);
        if (!d || !in.Take('/')) return false;
        auto y = in.Number(4, &digits);
        if (!y) return false;
        // Two-digit years follow the automation rule (00-29 are 2000-2029).
        year = digits > 2 ? *y : tallyleaf::platform::WidenTwoDigitYear(*y), month = *first, day = *d;
    }
    if (!tallyleaf::platform::IsValidCivil({year, month, day, 0, 0, 0})) return false;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    return true;
}

std::optional<DateParts> ParseLiteral(std::string_view inside) {
    LiteralReader in(inside);
    DateParts parts;
    in.SkipBlanks();
    size_t start = in.Position();
    // A time alone: digits then ':' before any '/' or '-'.
    bool timeOnly = false;
    if (in.Number(2) && in.Peek() == ':') timeOnly = true;
    in.Rewind(start);
    if (timeOnly) {
        if (!ReadTime(in, parts)) return std::nullopt;
    } else {
        if (!ReadDate(in, parts)) return std::nullopt;
        in.SkipBlanks();
        if (!in.AtEnd() && !ReadTime(in, parts)) return std::nullopt;
    }
    in.SkipBlanks();
    if (!in.AtEnd()) return std::nullopt;
    return parts;
}

std::string DateNumber(const DateParts& p) {
    double value = tallyleaf::platform::FromCivil(p.year, p.month, p.day, p.hour, p.minute, p.second).value;
    std::array<char, 32> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Appends `number` so that it stays one token: a negative number is
// parenthesised (a minus in front would make "--", a comment), and a blank
// keeps it apart from a neighbouring name.
void AppendNumber(std::string& out, const std::string& number, char next) {
    if (!out.empty() && IsIdentifierChar(out.back())) out += ' ';
    if (number.front() == '-') {
        out += '(' + number + ')';
    } else {
        out += number;
    }
    if (IsIdentifierChar(next)) out += ' ';
}

}  // namespace

std::string TranslateJetSql(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '[') {
            // Copied as written; an unterminated one runs to the end and
            // SQLite reports it.
            char close = c == '[' ? ']' : '\'';
            size_t end = sql.find(close, i + 1);
            end = end == std::string_view::npos ? sql.size() : end + 1;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '"') {
            // A Jet text value: "" inside stands for one double quote.
            std::string value;
            size_t j = i + 1;
            bool closed = false;
            while (j < sql.size()) {
                if (sql[j] == '"') {
                    if (j + 1 < sql.size() && sql[j + 1] == '"') {
                        value += '"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                if (sql[j] == '\'') value += '\'';
                value += sql[j++];
            }
            if (!closed) {
                out.append(sql.substr(i));
                break;
            }
            out += '\'' + value + '\'';
            i = j;
        } else if (c == '#') {
            size_t end = sql.find('#', i + 1);
            std::string_view literal =
                sql.substr(i, end == std::string_view::npos ? sql.size() - i : end - i + 1);
            auto parts =
                end == std::string_view::npos ? std::nullopt : ParseLiteral(sql.substr(i + 1, end - i - 1));
            if (!parts) {
                throw MakeError(errors::kSyntaxError,
                                fmt::format("Syntax error in date in query expression '{}'. Write "
                                            "dates as #mm/dd/yyyy#.",
                                            literal));
            }
            i = end + 1;
            AppendNumber(out, DateNumber(*parts), i < sql.size() ? sql[i] : '\0');
        } else if (IsIdentifierChar(c)) {
            // A whole word: Jet's true is -1, where SQLite's is 1. A word
            // after "." is a column name and stays.
            size_t end = i;
            while (end < sql.size() && IsIdentifierChar(sql[end])) ++end;
            std::string_view word = sql.substr(i, end - i);
            size_t before = out.find_last_not_of(' ');
            bool qualified = before != std::string::npos && out[before] == '.';
            if (!qualified && EqualsIgnoringAsciiCase(word, "true")) {
                AppendNumber(out, "-1", end < sql.size() ? sql[end] : '\0');
            } else if (!qualified && EqualsIgnoringAsciiCase(word, "false")) {
                AppendNumber(out, "0", end < sql.size() ? sql[end] : '\0');
            } else {
                out.append(word);
            }
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace jetdb
