// Fuzzes the Jet-dialect rewrite (TranslateJetSql) that every statement
// passes before SQLite prepares it. Besides "no crash", it checks:
//  - a failure is always error 3075 from the engine, never another exception;
//  - a statement without '#' and '"' comes back unchanged;
//  - the rewrite never creates "--" (a comment that would cut the statement);
//  - a date literal built from the input's bytes becomes exactly the OLE
//    date number of that day and time, and an impossible date is refused;
//  - taking the values out of a rewritten statement (ParameterizeLiterals)
//    leaves a "?" in the text for each value, and never a comment marker.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "jetdb/errors.h"
#include "jetdb/jet_sql.h"
#include "jetdb/literal_parameters.h"
#include "platform/conversions.h"
#include "platform/error.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view output) {
    std::fprintf(stderr, "%s\n  input:  [%.*s]\n  output: [%.*s]\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(output.size()), output.data());
    std::abort();
}

// The rewrite, or nullopt when it refused the statement with error 3075.
std::optional<std::string> Translate(std::string_view sql) {
    try {
        return jetdb::TranslateJetSql(sql);
    } catch (const tallyleaf::platform::Error& e) {
        if (e.number() != jetdb::errors::kSyntaxError)
            Fail("refused with a number other than 3075", sql, e.description());
        if (e.description().find("#mm/dd/yyyy#") == std::string::npos)
            Fail("the refusal does not say how to write a date", sql, e.description());
        return std::nullopt;
    } catch (const std::exception& e) {
        Fail("an exception that is not an engine error", sql, e.what());
    }
}

void CheckAnyStatement(std::string_view sql) {
    auto out = Translate(sql);
    if (!out) return;
    if (sql.find_first_of("#\"") == std::string_view::npos && *out != sql)
        Fail("a statement without literals was changed", sql, *out);
    if (sql.find("--") == std::string_view::npos && out->find("--") != std::string::npos)
        Fail("the rewrite made a comment marker", sql, *out);
    if (auto split = jetdb::ParameterizeLiterals(*out)) {
        std::size_t marks = 0;
        for (char c : split->text) marks += c == '?';
        if (marks < split->values.size()) Fail("a value was taken out without its \"?\"", *out, split->text);
        if (out->find("--") == std::string::npos && split->text.find("--") != std::string::npos)
            Fail("taking the values out made a comment marker", *out, split->text);
    }
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

void CheckDateLiteral(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return;
    int year = 100 + (data[0] | (data[1] << 8)) % 9900;
    int month = data[2] % 14;  // 0 and 13 are not months
    int day = data[3] % 33;    // 0 and 32 are not days
    int hour = data[4] % 24, minute = data[5] % 60, second = data[6] % 60;
    int form = data[7] % 4;
    std::string literal;
    switch (form) {
        case 0:
            literal = fmt::format("#{}/{}/{}#", month, day, year);
            break;
        case 1:
            literal =
                fmt::format("#{:02}/{:02}/{:04} {}:{:02}:{:02}#", month, day, year, hour, minute, second);
            break;
        case 2:
            literal = fmt::format("#{:04}-{:02}-{:02}#", year, month, day);
            break;
        default:
            literal = fmt::format("#{}/{}/{} {}:{:02} {}#", month, day, year, hour % 12 == 0 ? 12 : hour % 12,
                                  minute, hour < 12 ? "AM" : "PM");
            second = 0;
    }
    if (form == 0 || form == 2) hour = minute = second = 0;
    std::string sql = "select * from t where d=" + literal + "and x=1";
    auto out = Translate(sql);
    bool valid = month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month);
    if (!valid) {
        if (out) Fail("an impossible date was accepted", sql, *out);
        return;
    }
    if (!out) Fail("a valid date literal was refused", sql, "");
    std::string_view rest(*out);
    std::string_view head = "select * from t where d=";
    if (!rest.starts_with(head)) Fail("the text before the literal changed", sql, *out);
    rest.remove_prefix(head.size());
    bool parenthesised = rest.starts_with('(');
    if (parenthesised) rest.remove_prefix(1);
    std::string number(rest.substr(0, rest.find_first_of(") ")));
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) Fail("the literal did not become a number", sql, *out);
    if (parenthesised != (value < 0)) Fail("a negative number is not parenthesised", sql, *out);
    double expected = tallyleaf::platform::FromCivil(year, month, day, hour, minute, second).value;
    if (value != expected) Fail("the date number is wrong", sql, *out);
    if (!out->ends_with(" and x=1")) Fail("the number is not kept apart from the next word", sql, *out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckAnyStatement(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckDateLiteral(data, size);
    return 0;
}
