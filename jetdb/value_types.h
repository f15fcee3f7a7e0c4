// How a column's value becomes a Variant. The declared type of the column
// decides, as Jet's column types do: DATETIME holds a REAL OLE date, BIT a
// -1/0 Yes/No, CURRENCY and DOUBLE money and numbers, INTEGER a Long, TEXT a
// text. A result column without a declared type (an expression, a literal)
// follows the value's storage class.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "platform/variant.h"

namespace jetdb {

enum class ColumnKind { ByStorage, Date, Boolean, Double, Long, Text };

// The kind for a declared type (sqlite3_column_decltype; null for none).
// Names are matched without regard to case; unknown names go by storage.
ColumnKind KindOfDeclaredType(const char* declaredType);

// The value of column `column` of the current row of `stmt`. Null stays
// Null whatever the kind; a stored value that does not fit the kind (text
// in a DATETIME column) is returned by its storage class.
tallyleaf::platform::Variant ReadColumn(sqlite3_stmt* stmt, int column, ColumnKind kind);

}  // namespace jetdb
