// ComponentFolder: the folder of the library that holds this function.
#include "general/component_folder.h"

#include "platform/module_folder.h"

namespace tallyleaf::general {

std::string ComponentFolder() {
    // Asked for every report; the library cannot move while it is loaded,
    // and the loader's lookup takes its process-wide lock.
    static const std::string folder = platform::ModuleFolder(reinterpret_cast<const void*>(&ComponentFolder));
    return folder;
}

}  // namespace tallyleaf::general
