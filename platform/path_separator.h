// The separator the component puts between a folder and a name when it
// builds a path (definitions, the logo, the database file, the error log):
// "\" on Windows, "/" elsewhere.
#pragma once

namespace tallyleaf::platform {

#ifdef _WIN32
inline constexpr const char* kPathSeparator = "\\";
#else
inline constexpr const char* kPathSeparator = "/";
#endif

}  // namespace tallyleaf::platform
