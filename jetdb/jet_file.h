// A Jet database file (Access 97 to 2003 .mdb, and the ACE .accdb files
// libmdb reads) opened for reading through libmdb, whose tables are copied
// into SQLite on request with the property database's conventions:
//
//   Jet type                  SQLite declaration       value
//   Yes/No                    BIT                      -1 or 0 (never Null)
//   Byte, Integer, Long       BYTE, SMALLINT, INTEGER  INTEGER
//   Currency                  CURRENCY                 REAL (the exact 1/10000ths)
//   Single, Double            SINGLE, DOUBLE           REAL
//   Decimal (Numeric)         NUMERIC                  INTEGER when whole, else REAL
//   Date/Time                 DATETIME                 REAL, the OLE date stored in the file
//   Text, Memo                TEXT, LONGTEXT, NOCASE   UTF-8 text; "" stays "", Null stays Null
//   Replication ID            VARCHAR(38)              "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//   Binary, OLE Object        BINARY, LONGBINARY       BLOB
//
// The file is opened read-only and never changed. Only the catalog is read at
// open; a table's rows are read when it is copied.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    static std::shared_ptr<JetFile> Open(const std::string& path);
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
    // be read whole is error 3343 and leaves `db` unchanged.
    std::optional<std::size_t> CopyTable(sqlite3* db, std::string_view name);

private:
    struct Impl;
    explicit JetFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace jetdb
