// ModulePath/ModuleFolder through dladdr.
#include "platform/module_folder.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <unordered_map>

namespace tallyleaf::platform {

namespace {

std::string FindModulePath(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(info.dli_fname, nullptr), &::free);
    return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

}  // namespace

std::string ModulePath(const void* address) {
    // A loaded library stays where it is, and the loader's lookup takes its
    // process-wide lock (and realpath a system call per folder), so each
    // thread asks once for each address.
    thread_local std::unordered_map<const void*, std::string> found;
    auto it = found.find(address);
    if (it == found.end()) {
        std::string path = FindModulePath(address);
        if (path.empty()) return path;
        it = found.emplace(address, std::move(path)).first;
    }
    return it->second;
}

std::string ModuleFolder(const void* address) {
    std::string path = ModulePath(address);
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace tallyleaf::platform
