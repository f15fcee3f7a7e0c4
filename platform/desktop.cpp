// Display reachability by a plain socket connection, and the desktop
// library's message box loaded with dlopen on first use.
#include "platform/desktop.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/file_descriptor.h"
#include "platform/shipped_folder.h"

namespace tallyleaf::platform {
namespace {

using Socket = FileDescriptor;

// Connects to a Unix socket; `abstract` names one in the abstract namespace
// (the X server listens on both, and a sandbox may hide the file).
bool ConnectsUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// Connects over TCP within a second (an X server on another machine, as an
// ssh session forwards it to localhost:6010).
bool ConnectsTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* at = found; at && !connected; at = at->ai_next) {
        Socket socket(
            ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
        if (socket.get() < 0) continue;
        if (::connect(socket.get(), at->ai_addr, at->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd ready{socket.get(), POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected = ::poll(&ready, 1, 1000) == 1 &&
                        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

bool WaylandReachable() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return false;
    if (name[0] == '/') return ConnectsUnix(name, false);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    return ConnectsUnix(std::string(runtime) + "/" + name, false);
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") is the local
// server's socket, a host its TCP port 6000 + number.
bool X11Reachable() {
    const char* value = std::getenv("DISPLAY");
    if (!value || !*value) return false;
    const std::string display(value);
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::string number = rest.substr(0, digits);
    if (number.empty() || number.size() > 5) return false;
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        return ConnectsUnix(path, false) || ConnectsUnix(path, true);
    }
    return ConnectsTcp(host, 6000 + std::atoi(number.c_str()));
}

using MessageBoxEntry = int (*)(const char*, const char*);

// The desktop library's entry, or null when the library cannot be loaded.
// GTK cannot be unloaded, so neither is the library once loaded.
MessageBoxEntry DesktopMessageBoxEntry() {
    static std::mutex mutex;
    static bool tried = false;
    static MessageBoxEntry entry = nullptr;
    std::lock_guard lock(mutex);
    if (!tried) {
        tried = true;
        const std::string path = ShippedFolder() + "/" + kDesktopLibrary;
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            entry = reinterpret_cast<MessageBoxEntry>(::dlsym(handle, kDesktopMessageBoxEntry));
    }
    return entry;
}

}  // namespace

bool DesktopDisplayReachable() { return WaylandReachable() || X11Reachable(); }

std::string DesktopDisplayNames() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    return std::string("WAYLAND_DISPLAY=") + (wayland && *wayland ? wayland : "(unset)") +
           ", DISPLAY=" + (x11 && *x11 ? x11 : "(unset)");
}

bool ShowDesktopMessageBox(const std::string& title, const std::string& text) {
    if (!DesktopDisplayReachable()) return false;
    MessageBoxEntry entry = DesktopMessageBoxEntry();
    return entry && entry(title.c_str(), text.c_str()) != 0;
}

}  // namespace tallyleaf::platform
