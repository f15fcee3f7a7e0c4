// Opening a database file and running a query on it.
#include "jetdb/database.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "jetdb/errors.h"
#include "jetdb/jet_sql.h"
#include "jetdb/recordset.h"

namespace jetdb {

namespace {

constexpr std::string_view kSqliteSignature{"SQLite format 3\0", 16};

// A database file starts with SQLite's 16-byte signature. An empty file is
// no database either, although SQLite would take it as a new empty one.
void CheckFileFormat(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        throw FileNotFound(path);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw MakeError(errors::kCannotOpenFile,
                        fmt::format("Cannot open the file '{}' ({}). Check that you are allowed "
                                    "to read it.",
                                    path, std::strerror(errno)));
    std::array<char, 20> header{};
    file.read(header.data(), header.size());
    std::string_view start(header.data(), static_cast<size_t>(file.gcount()));
    if (start.substr(0, kSqliteSignature.size()) == kSqliteSignature) return;
    // An Access database written by the host on Windows has its engine's
    // name at offset 4; say so, since the file name alone does not tell.
    std::string_view engine = start.size() >= 19 ? start.substr(4, 15) : std::string_view{};
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB")
        throw UnrecognizedFormat(path,
                                 "It is a Microsoft Access database; this engine reads property "
                                 "databases in SQLite format (see samples/property-schema.sql). "
                                 "Copy its tables into such a file, or point the settings at one.");
    throw UnrecognizedFormat(path);
}

// Queries may read, and nothing else: every action of a statement other
// than reading tables and calling functions is refused while it is
// prepared (writes, schema changes, ATTACH, PRAGMA, transactions).
int OnlyReading(void*, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        default: return SQLITE_DENY;
    }
}

// Sets up a fresh connection; the checks a file gets before it is trusted.
void Configure(sqlite3* db, const std::string& path, bool exclusive) {
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    // A database file may come from anywhere: its schema may not call
    // functions with side effects, and nothing may corrupt it through us.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // A query reads this file only: ATTACH, which would open or even create
    // another one, is refused.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    auto run = [&](const char* sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        if (rc != SQLITE_OK) throw OpenFailure(path, rc, text);
    };
    if (exclusive) run("pragma locking_mode = exclusive");
    // The first read of the schema is where a damaged file shows itself.
    run("select count(*) from sqlite_master");
    sqlite3_set_authorizer(db, OnlyReading, nullptr);
}

tallyleaf::platform::Error ChangeRefused(const std::string& sql) {
    return MakeError(errors::kInvalidOperation,
                     fmt::format("Invalid operation: a record set can only read, and '{}' would "
                                 "change the database or its connection. Send a select query.",
                                 sql));
}

bool IsBlank(const char* text) {
    for (; *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

// SQLite counts every allocation under one process-wide mutex unless told
// not to, which makes threads that each read their own database wait for
// one another. The setting only takes before SQLite initialises; when it
// has already started (another part of the process opened a database
// first), it stays as it was and only the speed differs.
void StopSqliteMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

std::shared_ptr<Database> Database::Open(const std::string& path, bool exclusive, bool readOnly) {
    CheckFileFormat(path);
    StopSqliteMemoryStatistics();
    sqlite3* raw = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // SQLite reads a name starting with "file:" as a URI with options; a
    // path is always a plain file name here.
    std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    ConnectionHandle connection(raw);  // owned even when opening failed
    if (rc != SQLITE_OK)
        throw OpenFailure(path, rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    Configure(connection.get(), path, exclusive);
    return std::make_shared<Database>(Share(std::move(connection)), path);
}

std::shared_ptr<tallyleaf::engines::Recordset> Database::OpenRecordset(
    const std::string& sql, std::int16_t type, std::optional<std::int32_t> /*options*/,
    std::int16_t lockEdit) {
    // Table, dynaset, snapshot, forward-only, dynamic; and the five locks.
    // All read the same way here, since the rows are read at open.
    bool knownType = type == 1 || type == 2 || type == 4 || type == 8 || type == 16;
    if (!knownType || lockEdit < 1 || lockEdit > 5)
        throw MakeError(errors::kInvalidArgument,
                        fmt::format("Invalid argument: record set type {} with lock {}. Use type "
                                    "8 or 2 and lock 4 or 3.",
                                    type, lockEdit));

    std::string translated = TranslateJetSql(sql);
    sqlite3* db = connection_.get();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, translated.c_str(), static_cast<int>(translated.size() + 1),
                                &raw, &tail);
    StatementHandle statement(raw);
    if ((rc & 0xFF) == SQLITE_AUTH) throw ChangeRefused(sql);
    if (rc != SQLITE_OK) throw PrepareFailure(sql, rc, sqlite3_errmsg(db));
    if (!statement)
        throw MakeError(errors::kNotAStatement,
                        "Invalid SQL statement; expected 'SELECT'. The query text is empty.");
    if (tail && !IsBlank(tail))
        throw MakeError(errors::kTextAfterStatement,
                        fmt::format("Characters found after end of SQL statement: '{}'. Send one "
                                    "statement at a time.",
                                    tail));
    // Record sets only read: a statement that would change the file is
    // refused before it runs.
    if (!sqlite3_stmt_readonly(statement.get())) throw ChangeRefused(sql);
    return std::make_shared<Recordset>(Cursor::Read(db, statement.get()));
}

}  // namespace jetdb
