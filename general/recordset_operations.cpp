// DataCreateSet, DataIsEmpty, DataEOF, DataMoveNext.
#include "general/recordset_operations.h"

#include "general/error_report.h"
#include "general/general_state.h"
#include "general/sql_text.h"
#include "platform/error.h"

namespace tallyleaf::general {
namespace {

// Wraps record set calls so that a failure becomes a message box, a log entry and a fixed answer
// instead of an exception. DataCreateSet fills the caller's reference from the thread's shared
// database, and the rows are then walked with DataEOF, FieldValue and DataMoveNext. FieldValue
// differs from the others: it traps nothing, so its errors reach the caller.
constexpr std::int32_t kObjectClosed = 3704;

// The error a missing record set or database raises when it is used.
platform::Error ObjectRequired() { return platform::Error::Runtime(platform::errors::kObjectRequired); }

// A query with no database open: the opening failed earlier and was reported
// then ("Start ADO"); this says so, and what to do.
platform::Error NoDatabaseOpen() {
    return platform::Error::Runtime(platform::errors::kObjectRequired,
                                    "Object required: no database is open, because it could not be opened "
                                    "(see the \"Start ADO\" message). Correct the database settings or the "
                                    "database file, then print the report again.");
}

}  // namespace

void DataCreateSet(RecordsetRef& recordset, std::string& sql, std::int16_t type, std::int16_t lock) {
    try {
        // Runs before the database check, so the caller's text is rewritten even when nothing can
        // be opened.
        std::string adjusted = SqlAdjust(sql);
        auto& database = General().objDatabase;
        if (!database) throw NoDatabaseOpen();
        recordset = database->OpenRecordset(adjusted, type, std::nullopt, lock);
    } catch (...) {
        ReportError("Data Create Set");
    }
}

bool DataIsEmpty(const RecordsetRef& recordset) {
    try {
        if (!recordset) return true;
        bool eof = recordset->EOF_();
        bool bof = recordset->BOF();
        // Both flags are needed: after the last row of a filled set EOF alone is true.
        return eof && bof;
    } catch (const platform::Error& e) {
        // A closed record set counts as empty without a message; other errors are reported first.
        if (e.number() != kObjectClosed) ReportError("Data Is Empty");
        return true;
    } catch (...) {
        ReportError("Data Is Empty");
        return true;
    }
}

bool DataEOF(const RecordsetRef& recordset) {
    try {
        if (!recordset) return true;
        return recordset->EOF_();
    } catch (...) {
        ReportError("Data EOF");
        return true;
    }
}

void DataMoveNext(const RecordsetRef& recordset) {
    try {
        if (!recordset) throw ObjectRequired();
        recordset->MoveNext();
    } catch (...) {
        ReportError("Move Next");
    }
}

platform::Variant FieldValue(const RecordsetRef& recordset, const std::string& column) {
    // Dereferencing a null pointer would be undefined behaviour, not an exception the caller could
    // catch.
    if (!recordset) throw ObjectRequired();
    return recordset->GetFields().Item(column)->Value();
}

}  // namespace tallyleaf::general
