// The folder of a loaded library: where the component finds its report
// definitions and default logo. Pass the address of any function or object
// inside the library.
#pragma once

#include <string>

namespace tallyleaf::platform {

// Full path of the loaded file that holds `address` ("" if unknown).
std::string ModulePath(const void* address);

// Its folder, without a trailing separator (only "/" itself ends in one).
std::string ModuleFolder(const void* address);

}  // namespace tallyleaf::platform
