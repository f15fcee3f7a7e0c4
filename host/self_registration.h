// Makes sure the libraries shipped with the tallyleaf command are the ones
// registered for their ProgIDs in the registry files in use, so a fresh
// registry file works at once and a moved build or installed tree still
// finds its own libraries.
#pragma once

namespace tallyleaf::host {

// Registers each shipped library whose ProgID is missing or points elsewhere.
// The libraries are those in the shipped folder (platform/shipped_folder.h):
// beside the command in a build, the component folder of an installed tree.
// Problems are left for the creation to report (error 429 names them).
void EnsureShippedLibrariesRegistered();

}  // namespace tallyleaf::host
