// The values written into a query's conditions, taken out as parameters.
//
// The component writes every value into the text of its queries, so the
// receipts of each rent period are a new text, and preparing that text
// costs more than running it. With the values of its WHERE, ON and HAVING
// conditions replaced by "?", those queries share one text that a
// connection prepares once and runs with each period's values bound.
//
// Only values inside conditions change: a value in the list of result
// columns names its column, and a number after ORDER BY or GROUP BY is a
// column position, so those stay as written, as does anything in quotes,
// brackets or comments, and hexadecimal numbers and blobs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jetdb {

using LiteralValue = std::variant<std::int64_t, double, std::string>;

struct ParameterizedSql {
    std::string text;                  // the query with "?" for each value taken out
    std::vector<LiteralValue> values;  // the values, in the order of their "?"
};

// `sql` is SQLite's dialect (after TranslateJetSql). Nothing when the query
// cannot be split safely: it has parameters of its own, an unterminated
// quote or comment, or more values than is worth binding.
std::optional<ParameterizedSql> ParameterizeLiterals(std::string_view sql);

}  // namespace jetdb
