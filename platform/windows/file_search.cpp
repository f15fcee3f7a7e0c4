// FileExists by directory search: FindFirstFileW finds the entry; a folder,
// or an entry with the hidden or the system attribute, counts as missing,
// as a search for normal files does not list them.
#include "platform/file_search.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

bool FileExists(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    // A pattern would match other names than the one asked for.
    if (path.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(WideFromUtf8(path, "the path searched for").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    constexpr DWORD kAbsent = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (found.dwFileAttributes & kAbsent) == 0;
}

}  // namespace tallyleaf::platform
