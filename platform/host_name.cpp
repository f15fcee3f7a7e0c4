// HostName over gethostname(2).
#include "platform/host_name.h"

#include <unistd.h>

namespace tallyleaf::platform {

std::string HostName() {
    char name[256] = {};
    // One byte short, so a name that fills the buffer still ends in NUL.
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

}  // namespace tallyleaf::platform
