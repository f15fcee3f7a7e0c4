// StartDatabase: opens the thread's shared database from the configured
// location, falling back from the network location to the application folder.
#pragma once

#include <string>

#include "platform/path_separator.h"

namespace tallyleaf::data {

// The database file's name with its separator, appended to the application folder.
inline const std::string kDatabaseFileName = std::string(platform::kPathSeparator) + "property.mdb";

// True when the database was opened and stored as the shared database. A
// failure has been shown and logged ("Start ADO", then the status text).
bool StartDatabase();

}  // namespace tallyleaf::data
