// EnsureShippedLibrariesRegistered over platform activation.
#include "host/self_registration.h"

#include <array>

#include "component/cls_report_interface.h"
#include "component/host_tools_interface.h"
#include "engines/report_document.h"
#include "platform/activation.h"
#include "platform/file_search.h"
#include "platform/shipped_folder.h"

namespace tallyleaf::host {

void EnsureShippedLibrariesRegistered() {
    struct Shipped {
        const char* progId;
        const char* file;
    };
    // Each library with the ProgIDs of all its classes: a registration made
    // by an older library may lack a class.
    constexpr std::array<Shipped, 4> shipped{{{component::kClsReportProgId, "libtallyleaf.so"},
                                              {component::kHostToolsProgId, "libtallyleaf.so"},
                                              {"Printwell.Report", "libprintwell.so"},
                                              {engines::kReportDocumentProgId, "libprintwell.so"}}};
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
