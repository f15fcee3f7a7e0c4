// StartDatabase: opens the thread's shared database from the configured
// location, falling back from the network location to the application folder.
#pragma once

namespace tallyleaf::data {

// The database file's name with its separator, appended to the application folder.
#ifdef _WIN32
inline constexpr const char* kDatabaseFileName = "\\property.mdb";
#else
inline constexpr const char* kDatabaseFileName = "/property.mdb";
#endif

// True when the database was opened and stored as the shared database. A
// failure has been shown and logged ("Start ADO", then the status text).
bool StartDatabase();

}  // namespace tallyleaf::data
