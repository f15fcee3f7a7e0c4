// The file-existence test by directory search: a path names an existing file
// only when it is a regular file whose name does not start with "." (the
// hidden attribute of Linux). Folders, hidden files and paths whose test
// fails count as missing. Never throws.
#pragma once

#include <string>

namespace tallyleaf::platform {

bool FileExists(const std::string& path);

}  // namespace tallyleaf::platform
