// A Jet database file (Access 97 to 2003 .mdb, and the ACE .accdb files
// libmdb reads) opened for reading, whose tables are copied into SQLite on
// request with the property database's conventions:
//
//   Jet type                  SQLite declaration       value
//   Yes/No                    BIT                      -1 or 0 (never Null)
//   Byte, Integer, Long       BYTE, SMALLINT, INTEGER  INTEGER
//   Currency                  CURRENCY                 REAL, the double nearest the exact amount
//   Single, Double            SINGLE, DOUBLE           REAL
//   Decimal (Numeric)         NUMERIC                  INTEGER when whole, else REAL
//   Date/Time                 DATETIME                 REAL, the OLE date stored in the file
//   Text, Memo                TEXT, LONGTEXT, NOCASE   UTF-8 text; "" stays "", Null stays Null
//   Replication ID            VARCHAR(38)              "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//   Binary, OLE Object        BINARY, LONGBINARY       BLOB
//
// A row written before a column was added to its table holds Null there
// (No for a Yes/No), as Access reads it.
//
// libmdb, which parses the file, never runs in this process: each answer
// (the catalog at open, a table when it is copied) comes from a reader
// process of its own (jetdb/reader_process.h) and is checked before it is
// used. A crash, a hang, runaway memory or a flood of warnings there is
// error 3343 here with the reason. The file is opened read-only and never
// changed.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jetdb/reader_process.h"

namespace jetdb {

// Whether a file starting with `header` (its first 19 bytes or more) is a
// Jet or ACE database: the engine's name at offset 4, "Standard Jet DB" for
// Jet 3 and 4, "Standard ACE DB" for the .accdb files of Access 2007 on.
bool HasJetSignature(std::string_view header);

class JetFile {
public:
    // Opens `path` for reading. A file without a Jet or ACE signature, or
    // one libmdb cannot read (damaged, encrypted, an unknown version), is
    // error 3343 with the reason; a missing one 3024.
    // `options` bound every reader process the file starts.
    static std::shared_ptr<JetFile> Open(const std::string& path, const ReaderOptions& options = {});
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    // "Jet 3", "Jet 4", "ACE 12", ...: the engine version that wrote the file.
    std::string Version() const;
    // The user tables, as the file names them (system tables left out).
    std::vector<std::string> TableNames() const;

    // Copies the table called `name` (any letter case) into `db` under the
    // file's name for it, with the report's indexes, and gives its row
    // count; nothing when the file has no such table. A table that cannot
    // be read whole is error 3343 and leaves `db` unchanged. libmdb's
    // warnings, if any, are written to standard error as one line.
    std::optional<std::size_t> CopyTable(sqlite3* db, std::string_view name);

private:
    struct Impl;
    explicit JetFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace jetdb
