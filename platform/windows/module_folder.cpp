// ModulePath/ModuleFolder through GetModuleHandleExA (the module that holds
// an address) and GetModuleFileNameA.
#include "platform/module_folder.h"

#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

std::string ModulePath(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module))
        return {};
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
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
