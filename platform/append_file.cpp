// OpenForAppending: fopen, whose paths are the file system's bytes.
#include "platform/append_file.h"

namespace tallyleaf::platform {

AppendFile OpenForAppending(const std::string& path) { return AppendFile(std::fopen(path.c_str(), "ab")); }

}  // namespace tallyleaf::platform
