// EnsureShippedLibrariesRegistered over platform activation.
#include "host/self_registration.h"

#include <array>

#include "platform/activation.h"
#include "platform/file_search.h"
#include "platform/shipped_folder.h"

namespace tallyleaf::host {

void EnsureShippedLibrariesRegistered() {
    struct Shipped {
        const char* progId;
        const char* file;
    };
    constexpr std::array<Shipped, 2> shipped{
        {{"Tallyleaf.clsReport", "libtallyleaf.so"}, {"Printwell.Report", "libprintwell.so"}}};
    const std::string folder = platform::ShippedFolder();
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
