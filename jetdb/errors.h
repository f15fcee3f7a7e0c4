// The errors the database engine raises: DAO-style numbers with texts that
// say what went wrong and what to do, all with the engine's own source. The
// SQLite failures of opening and preparing are translated here, in one
// place, so every caller reports them alike.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace jetdb {

inline constexpr const char* kSource = "Tallyleaf Database Engine";

namespace errors {
inline constexpr std::int32_t kInvalidArgument = 3001;
inline constexpr std::int32_t kNoCurrentRecord = 3021;
inline constexpr std::int32_t kFileNotFound = 3024;
inline constexpr std::int32_t kFileInUse = 3045;
inline constexpr std::int32_t kDatabaseCorrupt = 3049;
inline constexpr std::int32_t kCannotOpenFile = 3051;
inline constexpr std::int32_t kUnknownName = 3061;
inline constexpr std::int32_t kSyntaxError = 3075;
inline constexpr std::int32_t kTableNotFound = 3078;
inline constexpr std::int32_t kAmbiguousField = 3079;
inline constexpr std::int32_t kNotAStatement = 3129;
inline constexpr std::int32_t kTextAfterStatement = 3142;
inline constexpr std::int32_t kInvalidOperation = 3219;
inline constexpr std::int32_t kItemNotFound = 3265;
inline constexpr std::int32_t kUnrecognizedFormat = 3343;
inline constexpr std::int32_t kEngineFailure = 3000;
}  // namespace errors

tallyleaf::platform::Error MakeError(std::int32_t number, std::string description);

tallyleaf::platform::Error NoCurrentRecord();
tallyleaf::platform::Error ItemNotFound();
tallyleaf::platform::Error FileNotFound(const std::string& path);
tallyleaf::platform::Error UnrecognizedFormat(const std::string& path, std::string_view reason = {});

// A failure of sqlite3_open_v2 or of the first read of a file.
tallyleaf::platform::Error OpenFailure(const std::string& path, int code, std::string_view message);

// A failure to prepare `sql` (the statement as the caller wrote it), from
// SQLite's result code and message.
tallyleaf::platform::Error PrepareFailure(std::string_view sql, int code, std::string_view message);

// A failure while stepping through the rows of an open record set.
tallyleaf::platform::Error StepFailure(sqlite3* db, int code);

}  // namespace jetdb
