// OpenForAppending: _wfopen with the UTF-16 path (fopen would read the path
// in the ANSI code page).
#include "platform/append_file.h"

#include "platform/windows/wide_text.h"

namespace tallyleaf::platform {

AppendFile OpenForAppending(const std::string& path) {
    return AppendFile(_wfopen(WideFromUtf8(path, "the path of the error log").c_str(), L"ab"));
}

}  // namespace tallyleaf::platform
