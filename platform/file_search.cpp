// FileExists: stat() of the path, a regular file with a visible name.
#include "platform/file_search.h"

#include <sys/stat.h>

namespace tallyleaf::platform {

bool FileExists(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.front() == '.') return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode);
}

}  // namespace tallyleaf::platform
