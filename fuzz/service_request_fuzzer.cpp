// Fuzzes the print service's reading of a request (ReceiveRequest), which
// takes whatever a process of the user writes to the service's socket.
// Besides "no crash", it checks:
//  - a request it takes, sent again as the client sends one, comes back the
//    same: every field is read as it was written, and nothing is invented;
//  - no descriptor is left open, whatever it took or refused.
// The input is the stream of bytes after connecting; no descriptors come
// with it.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/service/service_messages.h"

namespace {

using tallyleaf::host::service::PrintRequest;
using tallyleaf::host::service::ReceiveRequest;
using tallyleaf::host::service::SendRequest;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) ++count;
        ::closedir(folder);
    }
    return count;
}

bool Same(const PrintRequest& a, const PrintRequest& b) {
    if (a.arguments != b.arguments || a.environment != b.environment || a.umask != b.umask ||
        a.niceness != b.niceness || a.ignoredSignals != b.ignoredSignals ||
        a.limits.size() != b.limits.size())
        return false;
    for (std::size_t i = 0; i < a.limits.size(); ++i)
        if (a.limits[i].resource != b.limits[i].resource || a.limits[i].soft != b.limits[i].soft ||
            a.limits[i].hard != b.limits[i].hard)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A socket buffer takes far more than this at once, so one write does.
    if (size > 60000) return 0;
    const std::size_t before = OpenDescriptors();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("no socket pair");
    if (size > 0 && ::write(ends[0], data, size) != static_cast<ssize_t>(size)) Fail("short write");
    ::shutdown(ends[0], SHUT_WR);
    auto received = ReceiveRequest(ends[1]);
    ::close(ends[0]);
    ::close(ends[1]);
    if (received) {
        if (received->folder.get() >= 0) Fail("a folder descriptor came from nowhere");
        const PrintRequest request = received->request;
        received.reset();
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("no socket pair");
        if (!SendRequest(ends[0], request, -1, {-1, -1, -1})) Fail("a request taken cannot be sent again");
        ::shutdown(ends[0], SHUT_WR);
        auto again = ReceiveRequest(ends[1]);
        ::close(ends[0]);
        ::close(ends[1]);
        if (!again) Fail("a request sent again is refused");
        if (!Same(request, again->request)) Fail("a request sent again reads otherwise");
    }
    if (OpenDescriptors() != before) Fail("a descriptor was left open");
    return 0;
}
