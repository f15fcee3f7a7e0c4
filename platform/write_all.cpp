// WriteAll over write(2).
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tallyleaf::platform {

std::error_code WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing would never finish.
        if (written <= 0) return {written < 0 ? errno : EIO, std::generic_category()};
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace tallyleaf::platform
