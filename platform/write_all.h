// Writing all of a text to a file descriptor: write() may take less than it
// is given, or be interrupted by a signal, so every writer loops the same
// way until the text is out or the system refuses.
#pragma once

#include <string_view>
#include <system_error>

namespace tallyleaf::platform {

// Writes every byte of `data` to `fd`, going on after short writes and
// EINTR. The error of the write that failed, or no error.
std::error_code WriteAll(int fd, std::string_view data);

}  // namespace tallyleaf::platform
