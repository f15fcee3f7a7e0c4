// The client side of the print service: `tallyleaf print` hands its whole
// command to a service warmed up in the same environment, when one runs,
// and passes the service's outcome on as its own.
#pragma once

#include <optional>

namespace tallyleaf::host::service {

// The print's exit status as the service ran it, or nullopt when no
// service for this program and environment took the print (none runs, it
// is switched off with TALLYLEAF_SERVICE=off, or it refused): then nothing
// was done and the caller prints in this process. With
// TALLYLEAF_SERVICE=auto, a command that finds no service starts one in the
// background for the prints after it.
std::optional<int> PrintThroughService(int argc, char** argv);

}  // namespace tallyleaf::host::service
