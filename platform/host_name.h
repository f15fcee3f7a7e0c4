// The name of this machine, as mail headers and message ids give it.
#pragma once

#include <string>

namespace tallyleaf::platform {

// The host name, or "localhost" when the system has none to give.
std::string HostName();

}  // namespace tallyleaf::platform
