// EnsureShippedLibrariesRegistered over platform activation.
#include "host/self_registration.h"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "platform/activation.h"
#include "platform/file_search.h"

namespace tallyleaf::host {

std::string ExecutableFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

void EnsureShippedLibrariesRegistered() {
    struct Shipped {
        const char* progId;
        const char* file;
    };
    constexpr std::array<Shipped, 2> shipped{
        {{"Tallyleaf.clsReport", "libtallyleaf.so"}, {"Printwell.Report", "libprintwell.so"}}};
    const std::string folder = ExecutableFolder();
    for (const auto& [progId, file] : shipped) {
        const std::string library = folder + "/" + file;
        if (!platform::FileExists(library)) continue;
        auto registered = platform::FindClass(progId);
        if (registered && registered->libraryPath == library) continue;
        try {
            platform::CallRegisterServer(library);
        } catch (...) {
            // Creation by ProgID reports what is wrong.
        }
    }
}

}  // namespace tallyleaf::host
