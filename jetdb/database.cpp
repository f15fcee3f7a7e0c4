// Opening a database file and running a query on it.
#include "jetdb/database.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <variant>

#include "jetdb/errors.h"
#include "jetdb/jet_file.h"
#include "jetdb/jet_sql.h"
#include "jetdb/literal_parameters.h"
#include "jetdb/recordset.h"
#include "platform/file_stamp.h"
#include "platform/thread_state.h"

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
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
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

void Bind(sqlite3_stmt* statement, const std::vector<LiteralValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    sqlite3_bind_int64(statement, index, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    sqlite3_bind_double(statement, index, value);
                } else {
                    // The values outlive the run; the binding is cleared after it.
                    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                      SQLITE_STATIC);
                }
            },
            values[i]);
    }
}

// The SQLite file a thread opened last, and its connection, kept after the
// database object goes so the next open of the same file goes on with it.
// The file is the same one while its device and inode are: the connection
// keeps the file open, so its inode cannot be given to another file.
struct SqliteConnectionKept {
    std::string path;
    bool readOnly = false;
    tallyleaf::platform::FileStamp file;  // compared as the same file only
    SharedConnection connection;
};
// In the module's per-thread store, so releasing a thread's state
// (platform::ReleaseThreadState) closes the connection too.
SqliteConnectionKept& KeptSqliteConnection() {
    static const tallyleaf::platform::PerThread<SqliteConnectionKept> kept;
    return kept.Get();
}

}  // namespace

std::shared_ptr<Database> Database::Open(const std::string& path, bool exclusive, bool readOnly) {
    FileFormat format = CheckFileFormat(path);
    StopSqliteMemoryStatistics();
    if (format == FileFormat::Jet) return OpenJet(path);
    // An exclusive connection holds its lock until it closes: never kept.
    const std::optional<tallyleaf::platform::FileStamp> file =
        exclusive ? std::nullopt : tallyleaf::platform::FileStamp::Of(path);
    const bool keepable = file.has_value();
    SqliteConnectionKept& kept = KeptSqliteConnection();
    if (keepable && kept.connection && kept.path == path && kept.readOnly == readOnly &&
        kept.file.SameFile(*file))
        return std::make_shared<Database>(kept.connection, path);
    sqlite3* raw = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // SQLite reads a name starting with "file:" as a URI with options; a
    // path is always a plain file name here.
    std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    ConnectionHandle connection(raw);  // owned even when opening failed
    if (rc != SQLITE_OK) throw OpenFailure(path, rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    Configure(connection.get(), path, exclusive);
    SharedConnection shared = Share(std::move(connection));
    if (keepable) kept = {path, readOnly, *file, shared};
    return std::make_shared<Database>(std::move(shared), path);
}

// The copy of a Jet file that a database of this thread holds, so opening
// the same unchanged file again (every print run opens the database anew)
// shares the tables already copied instead of reading them again. It holds
// nothing itself: the copy lives as long as a database uses it.
struct JetCopy {
    std::string path;
    tallyleaf::platform::FileStamp file;
    std::weak_ptr<Connection> connection;
    std::weak_ptr<JetFile> jet;
};
thread_local JetCopy lastJetCopy;

// A Jet file is read through libmdb into a private in-memory database, a
// table at a time when a query first names it, so a large file opens at the
// cost of its catalog. The file itself is only ever read.
std::shared_ptr<Database> Database::OpenJet(const std::string& path) {
    const std::optional<tallyleaf::platform::FileStamp> file = tallyleaf::platform::FileStamp::Of(path);
    if (file && lastJetCopy.path == path && lastJetCopy.file == *file) {
        auto connection = lastJetCopy.connection.lock();
        auto jet = lastJetCopy.jet.lock();
        if (connection && jet) return std::make_shared<Database>(connection, path, jet);
    }
    std::shared_ptr<JetFile> jet = JetFile::Open(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    ConnectionHandle handle(raw);
    if (rc != SQLITE_OK) throw OpenFailure(path, rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    Configure(handle.get(), path, false);
    SharedConnection connection = Share(std::move(handle));
    if (file) lastJetCopy = {path, *file, connection, jet};
    return std::make_shared<Database>(connection, path, std::move(jet));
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
    if (auto rows = RunParameterized(translated)) return rows;

    // As written: also where a failure is reported, in the query's own words.
    Prepared prepared = Prepare(translated);
    StatementHandle statement = std::move(prepared.statement);
    const int rc = prepared.rc;
    const char* tail = prepared.tail;
    sqlite3* db = connection_->get();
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

Database::Prepared Database::Prepare(const std::string& text) {
    sqlite3* db = connection_->get();
    Prepared prepared;
    sqlite3_stmt* raw = nullptr;
    prepared.rc =
        sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size() + 1), &raw, &prepared.tail);
    prepared.statement.reset(raw);
    // Each table of a Jet file that the query names and that is not copied
    // yet shows as "no such table": copy it and prepare again. A name the
    // file lacks falls through to the usual error.
    while (prepared.rc != SQLITE_OK && jet_) {
        std::string table = MissingTable(sqlite3_errmsg(db));
        if (table.empty()) break;
        {
            WritingAllowed writing(db);
            if (!jet_->CopyTable(db, table)) break;
        }
        prepared.statement.reset();
        raw = nullptr;
        prepared.rc =
            sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size() + 1), &raw, &prepared.tail);
        prepared.statement.reset(raw);
    }
    return prepared;
}

std::shared_ptr<tallyleaf::engines::Recordset> Database::RunParameterized(const std::string& translated) {
    const std::optional<ParameterizedSql> query = ParameterizeLiterals(translated);
    if (!query) return nullptr;
    StatementCache& statements = connection_->statements;
    StatementHandle statement = statements.Take(query->text);
    const bool kept = statement != nullptr;
    if (!statement) {
        // Any doubt about the text (an error, more than one statement, a
        // change) is left to the run as written, which reports it.
        Prepared prepared = Prepare(query->text);
        if (prepared.rc != SQLITE_OK || !prepared.statement || (prepared.tail && !IsBlank(prepared.tail)) ||
            !sqlite3_stmt_readonly(prepared.statement.get()) ||
            sqlite3_bind_parameter_count(prepared.statement.get()) != static_cast<int>(query->values.size()))
            return nullptr;
        statement = std::move(prepared.statement);
    }
    Bind(statement.get(), query->values);
    std::shared_ptr<Cursor> rows;
    try {
        rows = Cursor::Read(connection_->get(), statement.get());
    } catch (const tallyleaf::platform::Error&) {
        // A kept statement can fail where a fresh one would not prepare (a
        // table dropped since): the run as written reports that.
        if (kept) return nullptr;
        throw;
    }
    statements.Give(query->text, std::move(statement));
    return std::make_shared<Recordset>(std::move(rows));
}

}  // namespace jetdb
