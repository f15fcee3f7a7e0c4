// Translation of SQLite's failures into the engine's numbered errors.
#include "jetdb/errors.h"

#include <fmt/format.h>

#include <utility>

namespace jetdb {

namespace {

// The text after `prefix` in `message`, or "" when it does not start so.
std::string_view After(std::string_view message, std::string_view prefix) {
    // substr clamps to the length of the message, so a message shorter than the prefix compares
    // unequal instead of throwing. A message that is the prefix and nothing more also gives "",
    // which callers take as no match. The result is a view into `message` and lives no longer than
    // it does.
    if (message.substr(0, prefix.size()) != prefix) return {};
    return message.substr(prefix.size());
}

// The database name SQLite puts in front of a table ("main.t") is ours, not
// the caller's; the caller named "t".
std::string_view WithoutSchema(std::string_view name) {
    // "main.t" becomes "t"; a bare "main." leaves nothing after the prefix and is returned
    // unchanged.
    if (auto rest = After(name, "main."); !rest.empty()) return rest;
    return name;
}

}  // namespace

// Builds the error and returns it; throwing is left to the caller. The errors made here all pass
// through this function, so they carry the same source.
tallyleaf::platform::Error MakeError(std::int32_t number, std::string description) {
    return tallyleaf::platform::Error(number, kSource, std::move(description));
}

tallyleaf::platform::Error NoCurrentRecord() {
    return MakeError(errors::kNoCurrentRecord, "No current record.");
}

tallyleaf::platform::Error ItemNotFound() {
    return MakeError(errors::kItemNotFound, "Item not found in this collection.");
}

// CheckFileFormat also throws this for a directory and for a path whose status cannot be read.
tallyleaf::platform::Error FileNotFound(const std::string& path) {
    return MakeError(errors::kFileNotFound,
                     fmt::format("Could not find file '{}'. Check that the database file is there, "
                                 "or correct the apppath or DatabaseLocation setting.",
                                 path));
}

tallyleaf::platform::Error UnrecognizedFormat(const std::string& path, std::string_view reason) {
    std::string text = fmt::format("Unrecognized database format '{}'.", path);
    // A given reason replaces the stock advice rather than following it. Both arms are string_view
    // so that the conditional has one type.
    text += reason.empty() ? std::string_view(
                                 " It is not a property database: restore it from a backup "
                                 "copy, or point the DatabaseLocation setting at the right file.")
                           : std::string_view{};
    if (!reason.empty()) text += fmt::format(" {}", reason);
    return MakeError(errors::kUnrecognizedFormat, std::move(text));
}

tallyleaf::platform::Error OpenFailure(const std::string& path, int code, std::string_view message) {
    // Configure turns on extended result codes, which keep the primary code in the low byte:
    // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xFF is 5, SQLITE_BUSY. Without the mask such codes
    // would fall to the default.
    switch (code & 0xFF) {
        case SQLITE_NOTADB:
            // A file can pass the signature check and still be refused by SQLite when the schema
            // is first read; it then gets the same error as one with a wrong signature.
            return UnrecognizedFormat(path);
        case SQLITE_CORRUPT:
            return MakeError(errors::kDatabaseCorrupt,
                             fmt::format("Cannot open database '{}': the file is damaged ({}). "
                                         "Restore it from a backup copy.",
                                         path, message));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return MakeError(errors::kFileInUse,
                             fmt::format("Could not use '{}'; file already in use. Another program "
                                         "is writing to it; try again when it has finished.",
                                         path));
        default:
            return MakeError(errors::kCannotOpenFile,
                             fmt::format("Cannot open the file '{}' ({}). Check that it is a "
                                         "database file you are allowed to read.",
                                         path, message));
    }
}

tallyleaf::platform::Error PrepareFailure(std::string_view sql, int code, std::string_view message) {
    // Codes are judged before text: a missing table, an unknown column and a syntax error all come
    // as plain SQLITE_ERROR, so only the message tells them apart further down.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return MakeError(errors::kFileInUse,
                             "The database is locked by another program that is writing to it. "
                             "Try again when it has finished.");
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return MakeError(errors::kDatabaseCorrupt,
                             fmt::format("The database file is damaged ({}). Restore it from a "
                                         "backup copy.",
                                         message));
        default:
            break;
    }
    // Depends on SQLite's exact wording, as MissingTable in database.cpp does. For a Jet file,
    // Prepare has already tried to copy the table in by the time this is reported.
    if (auto table = After(message, "no such table: "); !table.empty()) {
        return MakeError(errors::kTableNotFound,
                         fmt::format("The database engine cannot find the input table or query "
                                     "'{}'. Make sure it exists and that its name is spelled "
                                     "correctly.",
                                     WithoutSchema(table)));
    }
    if (auto column = After(message, "no such column: "); !column.empty()) {
        return MakeError(errors::kUnknownName,
                         fmt::format("The query names '{}', which is not a column of the tables it "
                                     "reads. Check the spelling of the column name in: {}",
                                     column, sql));
    }
    // For "ambiguous column name: id" the advice ends in "table.id".
    if (auto column = After(message, "ambiguous column name: "); !column.empty()) {
        return MakeError(errors::kAmbiguousField,
                         fmt::format("The specified field '{}' could refer to more than one table "
                                     "listed in the FROM clause of the query. Name its table: "
                                     "table.{}",
                                     column, column));
    }
    // Whatever matched no prefix ends here, an unknown function as well as bad syntax.
    // OpenRecordset passes the query as the caller wrote it, while SQLite's message speaks of the
    // translated text.
    return MakeError(errors::kSyntaxError,
                     fmt::format("Syntax error in query expression '{}': {}.", sql, message));
}

// sqlite3_errmsg describes the connection's latest failure, so call this before anything else uses
// `db`.
tallyleaf::platform::Error StepFailure(sqlite3* db, int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            // The query text is not known here and goes in empty. That works because
            // PrepareFailure returns for these four codes before it uses `sql`; a code added here
            // must be handled there by code too.
            return PrepareFailure({}, code, sqlite3_errmsg(db));
        default:
            return MakeError(
                errors::kEngineFailure,
                fmt::format("The database engine failed while reading rows: {}.", sqlite3_errmsg(db)));
    }
}

}  // namespace jetdb
