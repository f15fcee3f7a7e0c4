// Sending all of a buffer on a socket: send() may take less than it is
// given, or be interrupted by a signal. MSG_NOSIGNAL makes a peer that has
// gone an error of the call rather than a SIGPIPE that ends the process.
// Inline, so the tallyleaf program's print-service client has it without
// loading the platform library.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace tallyleaf::platform {

// True once every byte is sent; false when the socket fails or closes.
inline bool SendAll(int socket, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace tallyleaf::platform
