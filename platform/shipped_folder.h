// The folder of what is shipped together (Linux): libtallyleaf-platform.so
// lies beside the component and engine libraries, the libraries and helper
// programs they load, the report definitions and the default logo. A build
// keeps them all in its output folder, an installed tree in the component
// folder under the library directory. A command linked with the platform
// library finds that folder through the loader, which found the library by
// the command's own run path ($ORIGIN-relative), so a tree works wherever it
// is unpacked.
#pragma once

#include <string>

namespace tallyleaf::platform {

// The folder of the loaded libtallyleaf-platform.so, without a trailing
// separator ("" if the loader cannot say).
std::string ShippedFolder();

}  // namespace tallyleaf::platform
