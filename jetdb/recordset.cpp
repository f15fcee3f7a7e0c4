// Reading a query's rows, walking them and finding their columns.
#include "jetdb/recordset.h"

#include <utility>

#include "jetdb/errors.h"
#include "jetdb/value_types.h"
#include "platform/ascii_case.h"

namespace jetdb {

namespace {

// One column of a record set; reads whatever row is current when asked.
class Field final : public tallyleaf::engines::Field {
public:
    // Sharing ownership of the cursor keeps the rows alive even after the record set is gone. The
    // column number stays fixed while the cursor's position moves.
    Field(std::shared_ptr<const Cursor> cursor, size_t column)
        : cursor_(std::move(cursor)), column_(column) {}
    tallyleaf::platform::Variant Value() const override { return cursor_->Value(column_); }

private:
    std::shared_ptr<const Cursor> cursor_;
    size_t column_;
};

}  // namespace

// Column names and kinds are taken once, before the first step, and serve every row. A failed step
// throws and drops the rows read so far; `stmt` is neither reset nor finalized here.
std::shared_ptr<Cursor> Cursor::Read(sqlite3* db, sqlite3_stmt* stmt) {
    auto cursor = std::make_shared<Cursor>();
    int columns = sqlite3_column_count(stmt);
    std::vector<ColumnKind> kinds;
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        cursor->names_.emplace_back(name ? name : "");
        kinds.push_back(KindOfDeclaredType(sqlite3_column_decltype(stmt, i)));
    }
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw StepFailure(db, rc);
        auto& row = cursor->rows_.emplace_back();
        row.reserve(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i) row.push_back(ReadColumn(stmt, i, kinds[static_cast<size_t>(i)]));
    }
    return cursor;
}

// With two rows the position goes 0, 1, 2: the second call reaches the end without an error, and a
// third throws.
void Cursor::MoveNext() {
    if (AtEnd()) throw NoCurrentRecord();
    ++position_;
}

size_t Cursor::ColumnIndex(const std::string& name) const {
    // When two columns share a name, the leftmost one wins.
    for (size_t i = 0; i < names_.size(); ++i)
        if (tallyleaf::platform::EqualsIgnoringAsciiCase(names_[i], name)) return i;
    throw ItemNotFound();
}

const tallyleaf::platform::Variant& Cursor::Value(size_t column) const {
    // Only the row is checked here; `column` must come from ColumnIndex.
    if (AtEnd()) throw NoCurrentRecord();
    return rows_[position_][column];
}

std::shared_ptr<tallyleaf::engines::Field> Recordset::Item(const std::string& name) {
    return std::make_shared<Field>(cursor_, cursor_->ColumnIndex(name));
}

}  // namespace jetdb
