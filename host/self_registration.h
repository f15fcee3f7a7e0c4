// Makes sure the libraries shipped beside the tallyleaf command are the ones
// registered for their ProgIDs in the registry files in use, so a fresh
// registry file works at once and a moved build still finds its own
// libraries.
#pragma once

#include <string>

namespace tallyleaf::host {

// The folder of the running tallyleaf executable.
std::string ExecutableFolder();

// Registers each shipped library whose ProgID is missing or points elsewhere.
// Problems are left for the creation to report (error 429 names them).
void EnsureShippedLibrariesRegistered();

}  // namespace tallyleaf::host
