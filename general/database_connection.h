// StartDatabase: opens the thread's shared database from the configured
// location, falling back from the network location to the application folder.
#pragma once

namespace tallyleaf::general {

// The database file's name, in the application folder.
inline constexpr const char* kDatabaseFileName = "property.mdb";

// True when the database was opened and stored as the shared database. A
// failure has been shown and logged ("Start ADO", then the status text).
bool StartDatabase();

}  // namespace tallyleaf::general
