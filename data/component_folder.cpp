// ComponentFolder: the folder of the library that holds this function.
#include "data/component_folder.h"

#include "platform/module_folder.h"

namespace tallyleaf::data {

std::string ComponentFolder() {
    return platform::ModuleFolder(reinterpret_cast<const void*>(&ComponentFolder));
}

}  // namespace tallyleaf::data
