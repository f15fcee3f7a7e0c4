// The database engine as the component uses it: a DAO-style object model
// (engine, workspaces, database, record set, fields) exactly as wide as the
// calls the component makes. Every failing call throws platform::Error with
// the engine's number, description and source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/variant.h"

namespace tallyleaf::engines {

// Record set types and locks the component passes.
inline constexpr std::int16_t dbOpenDynaset = 2;
inline constexpr std::int16_t dbOpenForwardOnly = 8;
inline constexpr std::int16_t dbOptimistic = 3;
inline constexpr std::int16_t dbReadOnly = 4;

class Field {
public:
    virtual ~Field() = default;
    // The column's value in the current row; Null for an empty column.
    virtual platform::Variant Value() const = 0;
};

class Fields {
public:
    virtual ~Fields() = default;
    // The named column of the current row (any letter case).
    virtual std::shared_ptr<Field> Item(const std::string& name) = 0;
};

class Recordset {
public:
    virtual ~Recordset() = default;
    virtual bool EOF_() const = 0;  // EOF is a macro of <cstdio>
    virtual bool BOF() const = 0;
    virtual void MoveNext() = 0;
    virtual Fields& GetFields() = 0;
};

class Database {
public:
    virtual ~Database() = default;
    // A record set on its first row, or with BOF and EOF both true when empty.
    virtual std::shared_ptr<Recordset> OpenRecordset(const std::string& sql, std::int16_t type,
                                                     std::optional<std::int32_t> options,
                                                     std::int16_t lockEdit) = 0;
};

class Workspace {
public:
    virtual ~Workspace() = default;
};

class Workspaces {
public:
    virtual ~Workspaces() = default;
    virtual std::shared_ptr<Workspace> Item(std::int16_t index) = 0;
};

class DBEngine {
public:
    virtual ~DBEngine() = default;
    virtual Workspaces& GetWorkspaces() = 0;
    // Opens a database file by full path (shared; read-write unless readOnly).
    virtual std::shared_ptr<Database> OpenDatabase(const std::string& path, bool exclusive,
                                                   bool readOnly) = 0;
};

// Makes a new engine object (the component keeps one per thread).
std::shared_ptr<DBEngine> CreateDBEngine();

}  // namespace tallyleaf::engines
