// SqlAdjust, SqlDate and SqlText.
#include "general/sql_text.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/conversions.h"

namespace tallyleaf::general {
namespace {

using platform::EqualsIgnoringAsciiCase;

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (EqualsIgnoringAsciiCase(text.substr(i, part.size()), part)) return true;
    return false;
}

// An apostrophe opens a quoted value when the (up to) three characters before
// it hold a comparison operator or the end of "like".
bool OpensValue(const std::string& sql, std::size_t at) {
    std::size_t from = at >= 3 ? at - 3 : 0;
    std::string_view before(sql.data() + from, at - from);
    return before.find_first_of("=<>") != std::string_view::npos || ContainsIgnoringCase(before, "ke");
}

// An apostrophe closes a quoted value when "and", "or" or "order" follows it.
bool ClosesValue(const std::string& sql, std::size_t at) {
    if (sql.size() - at - 1 < 5) return false;
    std::string_view after(sql.data() + at + 1, 4);
    for (std::string_view word : {" and", "  an", " or ", " ord"})
        if (EqualsIgnoringAsciiCase(after, word)) return true;
    return false;
}

// Apostrophes are looked at run by run. A run of even length is one or more
// escaped apostrophes ('' inside a value) and stays as written, so a value
// that was already quoted correctly is never changed. A run of odd length
// holds one delimiter: it stays when it opens or closes a value, or ends the
// text; otherwise it is a stray apostrophe inside a value and is doubled.
void RepairApostrophes(std::string& sql) {
    if (std::count(sql.begin(), sql.end(), '\'') % 2 == 0) return;
    std::size_t at = sql.find('\'');
    while (at != std::string::npos) {
        std::size_t end = sql.find_first_not_of('\'', at);
        if (end == std::string::npos) end = sql.size();
        if ((end - at) % 2 == 1) {
            bool keep = (at > 0 && OpensValue(sql, at)) || ClosesValue(sql, end - 1) || end == sql.size();
            if (!keep) sql.insert(end++, 1, '\'');
        }
        at = sql.find('\'', end);
    }
}

bool IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Replaces the whole words true/false outside '...', "..." and [...].
void ReplaceBooleanWords(std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            char close = c == '[' ? ']' : c;
            std::size_t end = sql.find(close, i + 1);
            // A doubled quote inside a quoted value is an escaped quote.
            while (end != std::string::npos && close != ']' && end + 1 < sql.size() && sql[end + 1] == close)
                end = sql.find(close, end + 2);
            end = end == std::string::npos ? sql.size() : end + 1;
            out.append(sql, i, end - i);
            i = end;
            continue;
        }
        if (IsWordCharacter(c)) {
            std::size_t end = i;
            while (end < sql.size() && IsWordCharacter(sql[end])) ++end;
            std::string_view word(sql.data() + i, end - i);
            if (word == "true")
                out += "-1";
            else if (word == "false")
                out += "0";
            else
                out.append(word);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    sql = std::move(out);
}

}  // namespace

std::string SqlAdjust(std::string& sql) {
    RepairApostrophes(sql);
    ReplaceBooleanWords(sql);
    return sql;
}

std::string SqlDate(const platform::Variant& date) {
    std::string text = "#" + platform::Format(date, "mm/dd/yyyy") + "#";
    std::replace(text.begin(), text.end(), '.', '/');
    return text;
}

std::string SqlText(const platform::Variant& value) {
    std::string text = value.isNull() || value.isEmpty() ? std::string() : platform::ToText(value);
    std::string literal = "'";
    for (char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

}  // namespace tallyleaf::general
