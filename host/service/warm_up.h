// The print a service makes of the sample database when it starts, so the
// prints forked from it find the libraries bound, the fonts loaded and the
// definition's texts shaped.
#pragma once

#include <string>

#include "host/service/print_service.h"

namespace tallyleaf::host::service {

// Prints `report` for the sample's first tenant to a PDF in a temporary
// folder, with settings of its own there, and releases the thread's module
// state afterwards, so nothing of that print but the engine's caches of
// files it checks again (definitions, pictures, fonts) remains. Empty when
// it printed, else what went wrong; either way the service can serve.
std::string WarmUp(const HostMain& host, const std::string& report);

}  // namespace tallyleaf::host::service
