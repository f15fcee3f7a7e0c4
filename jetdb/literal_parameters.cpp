// One left-to-right scan that follows which clause each parenthesis level
// is in and replaces the values of conditions by parameters.
#include "jetdb/literal_parameters.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/ascii_case.h"

namespace jetdb {

namespace {

// More values than this (a long IN list) are left in the text: binding them
// would cost about what preparing does, and such texts rarely repeat.
constexpr std::size_t kMostValues = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordStart(char c) { return IsWordChar(c) && !IsDigit(c) && c != '$'; }

using tallyleaf::platform::EqualsIgnoringAsciiCase;

enum class Clause { ResultColumns, Condition, Other };

// One parenthesis level: the clause it is in, and whether it lies inside a
// list of result columns, whose texts name the columns and must not change.
struct Level {
    Clause clause;
    bool namesColumns;
};

// The clause a keyword starts; nullopt for any other word.
std::optional<Clause> ClauseStartedBy(std::string_view word) {
    if (EqualsIgnoringAsciiCase(word, "where") || EqualsIgnoringAsciiCase(word, "on") ||
        EqualsIgnoringAsciiCase(word, "having"))
        return Clause::Condition;
    if (EqualsIgnoringAsciiCase(word, "select")) return Clause::ResultColumns;
    for (std::string_view other : {"from", "group", "order", "limit", "offset", "union", "except",
                                   "intersect", "window", "values", "returning"})
        if (EqualsIgnoringAsciiCase(word, other)) return Clause::Other;
    return std::nullopt;
}

// The end of the quoted text starting at `start` (`quote` doubled inside
// stands for itself); npos when it is not closed. `value` gets its inside.
std::size_t QuotedEnd(std::string_view sql, std::size_t start, char quote, std::string* value) {
    for (std::size_t i = start + 1; i < sql.size(); ++i) {
        if (sql[i] != quote) {
            if (value) *value += sql[i];
            continue;
        }
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
            if (value) *value += quote;
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

// The end of the number starting at `start`: digits, a fraction, an
// exponent. `real` tells whether it has a fraction or an exponent.
std::size_t NumberEnd(std::string_view sql, std::size_t start, bool& real) {
    std::size_t i = start;
    real = false;
    while (i < sql.size() && IsDigit(sql[i])) ++i;
    if (i < sql.size() && sql[i] == '.') {
        real = true;
        ++i;
        while (i < sql.size() && IsDigit(sql[i])) ++i;
    }
    if (i < sql.size() && (sql[i] == 'e' || sql[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < sql.size() && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < sql.size() && IsDigit(sql[j])) {
            real = true;
            i = j;
            while (i < sql.size() && IsDigit(sql[i])) ++i;
        }
    }
    return i;
}

// The value of a number as SQLite reads it: an integer that fits in 64
// bits, or a real. Nothing for an integer too large, which stays in the text.
std::optional<LiteralValue> NumberValue(std::string_view number, bool real) {
    if (!real) {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
        return value;
    }
    const std::string text(number);
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ParameterizedSql> ParameterizeLiterals(std::string_view sql) {
    ParameterizedSql result;
    result.text.reserve(sql.size());
    std::vector<Level> levels{{Clause::Other, false}};
    auto takesValues = [&] {
        return levels.back().clause == Clause::Condition && !levels.back().namesColumns;
    };
    auto take = [&](LiteralValue value) {
        result.values.push_back(std::move(value));
        result.text += '?';
    };

    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        if (c == '\'') {
            std::string value;
            const std::size_t end = QuotedEnd(sql, i, '\'', &value);
            if (end == std::string_view::npos) return std::nullopt;
            if (takesValues()) {
                take(std::move(value));
            } else {
                result.text.append(sql.substr(i, end - i));
            }
            i = end;
        } else if (c == '"' || c == '`' || c == '[') {
            // A quoted name.
            const std::size_t end =
                c == '[' ? (sql.find(']', i + 1) == std::string_view::npos ? std::string_view::npos
                                                                           : sql.find(']', i + 1) + 1)
                         : QuotedEnd(sql, i, c, nullptr);
            if (end == std::string_view::npos) return std::nullopt;
            result.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && next == '-') {
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
            result.text.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && next == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            result.text.append(sql.substr(i, end + 2 - i));
            i = end + 2;
        } else if (c == '?' || ((c == ':' || c == '@' || c == '$') && IsWordChar(next))) {
            return std::nullopt;  // the query has parameters of its own
        } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
            bool real = false;
            std::size_t end = NumberEnd(sql, i, real);
            if (end < sql.size() && (IsWordChar(sql[end]) || sql[end] == '.')) {
                // Hexadecimal (0x1F), or not a number SQLite reads: as written.
                while (end < sql.size() && (IsWordChar(sql[end]) || sql[end] == '.')) ++end;
                result.text.append(sql.substr(i, end - i));
            } else if (auto value =
                           takesValues() ? NumberValue(sql.substr(i, end - i), real) : std::nullopt) {
                take(std::move(*value));
            } else {
                result.text.append(sql.substr(i, end - i));
            }
            i = end;
        } else if (IsWordStart(c)) {
            std::size_t end = i;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            const std::string_view word = sql.substr(i, end - i);
            if ((word == "x" || word == "X") && end < sql.size() && sql[end] == '\'') {
                // A blob, X'0A1B': as written.
                const std::size_t close = QuotedEnd(sql, end, '\'', nullptr);
                if (close == std::string_view::npos) return std::nullopt;
                end = close;
            } else {
                const std::size_t before = result.text.find_last_not_of(" \t\r\n");
                const bool qualified = before != std::string::npos && result.text[before] == '.';
                if (auto clause = qualified ? std::nullopt : ClauseStartedBy(word))
                    levels.back().clause = *clause;
            }
            result.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '(') {
            const Level& outer = levels.back();
            levels.push_back({outer.clause, outer.namesColumns || outer.clause == Clause::ResultColumns});
            result.text += c;
            ++i;
        } else if (c == ')') {
            if (levels.size() > 1) levels.pop_back();
            result.text += c;
            ++i;
        } else {
            result.text += c;
            ++i;
        }
        if (result.values.size() > kMostValues) return std::nullopt;
    }
    return result;
}

}  // namespace jetdb
