// Declared types to variant kinds, and the reading of one column value.
#include "jetdb/value_types.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace jetdb {

namespace {

using tallyleaf::platform::Variant;

// Only a to z are changed, by arithmetic on the character code, so the result is the same under
// every locale and UTF-8 bytes pass through untouched.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The type name before any "(size)": VARCHAR(50) is VARCHAR.
std::string BaseName(const char* declared) {
    // Upper-casing comes first because the names in the table of KindOfDeclaredType are upper case
    // and are compared exactly.
    std::string name = Upper(declared);
    // Cutting at the parenthesis can leave a space behind: "numeric (10,2)" becomes "NUMERIC "
    // here and "NUMERIC" after the loop below.
    if (auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Picks the variant type from the value alone. ReadColumn ends here for columns without a known
// type and for values that do not fit the column's kind.
Variant ByStorage(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return tallyleaf::platform::Null;
        case SQLITE_INTEGER: {
            sqlite3_int64 v = sqlite3_column_int64(stmt, column);
            // A Long has 32 bits, so 2147483647 stays a Long while 2147483648 is returned as a
            // Double.
            if (v >= std::numeric_limits<std::int32_t>::min() &&
                v <= std::numeric_limits<std::int32_t>::max())
                return Variant(static_cast<std::int32_t>(v));
            return Variant(static_cast<double>(v));
        }
        case SQLITE_FLOAT:
            return Variant(sqlite3_column_double(stmt, column));
        default: {
            // Text and blobs: the bytes as stored (sqlite3_column_bytes must
            // follow sqlite3_column_text to count the converted form).
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            // The size is passed on explicitly, so text or a blob with a zero byte inside keeps
            // its full length.
            int size = sqlite3_column_bytes(stmt, column);
            return Variant(std::string(text ? text : "", static_cast<size_t>(size)));
        }
    }
}

bool IsNumber(int storage) { return storage == SQLITE_INTEGER || storage == SQLITE_FLOAT; }

}  // namespace

ColumnKind KindOfDeclaredType(const char* declaredType) {
    if (!declaredType) return ColumnKind::ByStorage;
    // Names must match in full, so "DOUBLE PRECISION" finds no entry and goes by storage. No name
    // occurs twice, so the order of the entries does not matter.
    static const std::array<std::pair<const char*, ColumnKind>, 27> kinds{{
        {"DATETIME", ColumnKind::Date},   {"DATE", ColumnKind::Date},       {"TIMESTAMP", ColumnKind::Date},
        {"TIME", ColumnKind::Date},       {"BIT", ColumnKind::Boolean},     {"YESNO", ColumnKind::Boolean},
        {"BOOLEAN", ColumnKind::Boolean}, {"LOGICAL", ColumnKind::Boolean}, {"CURRENCY", ColumnKind::Double},
        {"MONEY", ColumnKind::Double},    {"DOUBLE", ColumnKind::Double},   {"REAL", ColumnKind::Double},
        {"FLOAT", ColumnKind::Double},    {"SINGLE", ColumnKind::Double},   {"NUMERIC", ColumnKind::Double},
        {"DECIMAL", ColumnKind::Double},  {"INTEGER", ColumnKind::Long},    {"INT", ColumnKind::Long},
        {"LONG", ColumnKind::Long},       {"COUNTER", ColumnKind::Long},    {"SMALLINT", ColumnKind::Long},
        {"BYTE", ColumnKind::Long},       {"TEXT", ColumnKind::Text},       {"VARCHAR", ColumnKind::Text},
        {"CHAR", ColumnKind::Text},       {"MEMO", ColumnKind::Text},       {"LONGTEXT", ColumnKind::Text},
    }};
    std::string name = BaseName(declaredType);
    for (const auto& [typeName, kind] : kinds)
        if (name == typeName) return kind;
    return ColumnKind::ByStorage;
}

Variant ReadColumn(sqlite3_stmt* stmt, int column, ColumnKind kind) {
    // The storage class is read before any sqlite3_column_text call, because that call may convert
    // the value and the reported type is undefined afterwards.
    int storage = sqlite3_column_type(stmt, column);
    if (storage == SQLITE_NULL) return tallyleaf::platform::Null;
    switch (kind) {
        case ColumnKind::Date:
            // A whole number is accepted as well as a REAL: an INTEGER 45000 becomes the date
            // 45000.0. Text leaves the switch and is returned as text.
            if (IsNumber(storage))
                return Variant(tallyleaf::platform::Date{sqlite3_column_double(stmt, column)});
            break;
        case ColumnKind::Boolean:
            // Any number other than zero is True, so both -1 and 1 are.
            if (IsNumber(storage)) return Variant(sqlite3_column_double(stmt, column) != 0.0);
            break;
        case ColumnKind::Double:
            if (IsNumber(storage)) return Variant(sqlite3_column_double(stmt, column));
            break;
        case ColumnKind::Long:
            if (storage == SQLITE_FLOAT) {
                // A whole number kept as REAL is still a Long when it fits.
                double v = sqlite3_column_double(stmt, column);
                // The range tests come before the cast, since converting an out-of-range double to
                // an integer is undefined. With them, 3.0 becomes the Long 3, while 3.5 fails the
                // last test and is returned by ByStorage as a Double.
                if (v >= std::numeric_limits<std::int32_t>::min() &&
                    v <= std::numeric_limits<std::int32_t>::max() &&
                    v == static_cast<double>(static_cast<std::int32_t>(v)))
                    return Variant(static_cast<std::int32_t>(v));
            }
            // INTEGER values arrive here too; ByStorage makes them a Long, or a Double when they
            // need more than 32 bits.
            break;
        case ColumnKind::Text:
            if (IsNumber(storage)) {
                // A number in a text column reads back as its text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                return Variant(std::string(text ? text : ""));
            }
            break;
        case ColumnKind::ByStorage:
            break;
    }
    // Each kind that could not use the value breaks out of the switch to this fallback, so a
    // mismatch gives the stored value rather than an error.
    return ByStorage(stmt, column);
}

}  // namespace jetdb
