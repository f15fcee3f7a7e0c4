// Tells the user about registry files that cannot be used as they are: a
// file that is not a registry file, and lines that cannot be read, each with
// its file and line number. Each is said once per process, on standard
// error, so a run that reads a file many times says it once.
#pragma once

#include <string>

#include "platform/registry_file.h"

namespace tallyleaf::platform {

void ReportRegistryFileProblems(const std::string& path, const RegistryFile& file);

}  // namespace tallyleaf::platform
