// ShippedFolder: the folder of this library, through the loader.
#include "platform/shipped_folder.h"

#include "platform/module_folder.h"

namespace tallyleaf::platform {

namespace {

// An address inside this library: a function of internal linkage has no
// stand-in elsewhere in the process (unlike a function the command might
// reach through a PLT entry of its own).
void InsideThisLibrary() {}

}  // namespace

std::string ShippedFolder() {
    static const std::string folder = ModuleFolder(reinterpret_cast<const void*>(&InsideThisLibrary));
    return folder;
}

}  // namespace tallyleaf::platform
