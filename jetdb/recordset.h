// Record sets: the rows a query gave, walked forward from the first one.
//
// A record set reads its rows when it opens and keeps them, as a DAO
// snapshot does, so it holds no lock on the database file while its caller
// keeps it open (the component keeps some open while a preview waits).
// Fields are found by column name without regard to case, and a Field read
// after MoveNext gives the value of the new current row.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/database.h"
#include "platform/variant.h"

namespace jetdb {

// The rows of one query and the position in them; shared by the record set
// and every Field taken from it, so a Field outlives nothing it points to.
class Cursor {
public:
    // Steps `stmt` to its end, keeping every row. Throws on a step failure.
    static std::shared_ptr<Cursor> Read(sqlite3* db, sqlite3_stmt* stmt);

    bool AtEnd() const { return position_ >= rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    void MoveNext();
    // The index of the column called `name` (any letter case); error 3265.
    size_t ColumnIndex(const std::string& name) const;
    // The value of `column` in the current row; error 3021 at the end.
    const tallyleaf::platform::Variant& Value(size_t column) const;

private:
    std::vector<std::string> names_;
    std::vector<std::vector<tallyleaf::platform::Variant>> rows_;
    size_t position_ = 0;
};

class Recordset final : public tallyleaf::engines::Recordset, private tallyleaf::engines::Fields {
public:
    explicit Recordset(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}

    bool EOF_() const override { return cursor_->AtEnd(); }
    // Before the first row only when there is none: the walk starts on it.
    bool BOF() const override { return cursor_->Empty(); }
    void MoveNext() override { cursor_->MoveNext(); }
    tallyleaf::engines::Fields& GetFields() override { return *this; }

private:
    std::shared_ptr<tallyleaf::engines::Field> Item(const std::string& name) override;

    std::shared_ptr<Cursor> cursor_;
};

}  // namespace jetdb
