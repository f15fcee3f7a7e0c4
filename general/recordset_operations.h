// Record set operations of module General. Each traps its own errors,
// reports them with a fixed context text and returns a defined value, so a
// failed query shows up as an empty record set to the builder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engines/database.h"

namespace tallyleaf::general {

using RecordsetRef = std::shared_ptr<engines::Recordset>;

// Opens `sql` (after SqlAdjust, which also rewrites `sql`) on the thread's
// shared database into `recordset`. On failure reports "Data Create Set" and
// leaves `recordset` as it was.
void DataCreateSet(RecordsetRef& recordset, std::string& sql, std::int16_t type, std::int16_t lock);

// True when the record set is missing, empty or unreadable.
bool DataIsEmpty(const RecordsetRef& recordset);

// True when the record set is missing or past its last row. After an error it
// also answers true, so no walk can loop for ever.
bool DataEOF(const RecordsetRef& recordset);

// Advances one row; a missing record set is reported like any error.
void DataMoveNext(const RecordsetRef& recordset);

// The value of a column of the current row (the record set's Fields item).
platform::Variant FieldValue(const RecordsetRef& recordset, const std::string& column);

}  // namespace tallyleaf::general
