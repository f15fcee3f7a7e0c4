// ModulePath/ModuleFolder through dladdr.
#include "platform/module_folder.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>

namespace tallyleaf::platform {

// Finds the file that holds a given address, and that file's folder.
std::string ModulePath(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    // realpath allocates its result with malloc, hence the free deleter.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(info.dli_fname, nullptr), &::free);
    // When the path cannot be resolved, the loader's own name for the file serves.
    return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

std::string ModuleFolder(const void* address) {
    std::string path = ModulePath(address);
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    // For "/lib.so" the cut would leave an empty string.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace tallyleaf::platform
