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
#include "jetdb/jet_file.h"
#include "jetdb/jet_sql.h"
#include "jetdb/recordset.h"

namespace jetdb {

namespace {

constexpr std::string_view kSqliteSignature{"SQLite format 3\0", 16};

enum class FileFormat { Sqlite, Jet };

// A database file starts with SQLite's 16-byte signature, or is an Access
// database written by the host on Windows, with its engine's name at offset
// 4 ("Standard Jet DB" for Jet 3 and 4, "Standard ACE DB" for the .accdb
// files of Access 2007 and later). An empty file is no database either,
// although SQLite would take it as a new empty one.
FileFormat CheckFileFormat(const std::string& path) {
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
    if (start.substr(0, kSqliteSignature.size()) == kSqliteSignature) return FileFormat::Sqlite;
    if (HasJetSignature(start)) return FileFormat::Jet;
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

// Lets a table be copied into the connection while it is in scope, then
// restores the rule that queries only read.
class WritingAllowed {
public:
    explicit WritingAllowed(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    ~WritingAllowed() { sqlite3_set_authorizer(db_, OnlyReading, nullptr); }
    WritingAllowed(const WritingAllowed&) = delete;
    WritingAllowed& operator=(const WritingAllowed&) = delete;

private:
    sqlite3* db_;
};

// The table a failed prepare missed ("no such table: t"), or "".
std::string MissingTable(std::string_view message) {
    constexpr std::string_view prefix = "no such table: ";
    if (message.substr(0, prefix.size()) != prefix) return {};
    std::string_view table = message.substr(prefix.size());
    if (table.substr(0, 5) == "main.") table.remove_prefix(5);
    return std::string(table);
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
    FileFormat format = CheckFileFormat(path);
    StopSqliteMemoryStatistics();
    if (format == FileFormat::Jet) return OpenJet(path);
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

// A Jet file is read through libmdb into a private in-memory database, a
// table at a time when a query first names it, so a large file opens at the
// cost of its catalog. The file itself is only ever read.
std::shared_ptr<Database> Database::OpenJet(const std::string& path) {
    std::shared_ptr<JetFile> jet = JetFile::Open(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    ConnectionHandle connection(raw);
    if (rc != SQLITE_OK)
        throw OpenFailure(path, rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    Configure(connection.get(), path, false);
    return std::make_shared<Database>(Share(std::move(connection)), path, std::move(jet));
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
    // Each table of a Jet file that the query names and that is not copied
    // yet shows as "no such table": copy it and prepare again. A name the
    // file lacks falls through to the usual error.
    while (rc != SQLITE_OK && jet_) {
        std::string table = MissingTable(sqlite3_errmsg(db));
        if (table.empty()) break;
        {
            WritingAllowed writing(db);
            if (!jet_->CopyTable(db, table)) break;
        }
        statement.reset();
        raw = nullptr;
        rc = sqlite3_prepare_v2(db, translated.c_str(), static_cast<int>(translated.size() + 1),
                                &raw, &tail);
        statement.reset(raw);
    }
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
