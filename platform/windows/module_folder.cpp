// ModulePath/ModuleFolder through GetModuleHandleExW (the module that holds
// an address) and GetModuleFileNameW, the path converted to UTF-8.
#include "platform/module_folder.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

std::string ModulePath(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromWide(path, "the path of the component's library");
        }
        path.resize(path.size() * 2);
    }
}

std::string ModuleFolder(const void* address) {
    std::string path = ModulePath(address);
    auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    // "C:\" keeps its separator: "C:" alone would mean the drive's current folder.
    if (separator == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, separator);
}

}  // namespace tallyleaf::platform
