// The service's address: the runtime folder and the key of program and
// environment.
#include "host/service/service_address.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tallyleaf::host::service {
namespace {

// Changes the key when the service's way of warming up or speaking changes.
constexpr std::string_view kKeyVersion = "tallyleaf print service 1";

void AddNumber(XXH3_state_t* state, std::uint64_t value) { XXH3_64bits_update(state, &value, sizeof value); }

}  // namespace

bool KeysTheService(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (std::string_view unkeyed : {"PWD", "OLDPWD", "SHLVL", "_", "TALLYLEAF_SERVICE"})
        if (name == unkeyed) return false;
    return true;
}

std::optional<ServiceAddress> ServiceAddressFor(char** environment) {
    const char* runtime = nullptr;
    std::vector<std::string_view> keyed;
    for (char** entry = environment; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("XDG_RUNTIME_DIR=")) runtime = *entry + std::strlen("XDG_RUNTIME_DIR=");
        if (KeysTheService(text)) keyed.push_back(text);
    }
    if (!runtime || runtime[0] != '/') return std::nullopt;
    std::sort(keyed.begin(), keyed.end());

    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, kKeyVersion.data(), kKeyVersion.size());
    AddNumber(&state, ::geteuid());
    // The program file as it is now: a rebuilt or upgraded program has a
    // service of its own, never the old one's.
    struct stat program {};
    if (::stat("/proc/self/exe", &program) == 0) {
        AddNumber(&state, program.st_dev);
        AddNumber(&state, program.st_ino);
        AddNumber(&state, static_cast<std::uint64_t>(program.st_size));
        AddNumber(&state, static_cast<std::uint64_t>(program.st_mtim.tv_sec));
        AddNumber(&state, static_cast<std::uint64_t>(program.st_mtim.tv_nsec));
    }
    // The namespaces and root the paths, processes and users of a print are
    // seen in: a client in a container or chroot of its own is not served by
    // a service outside it, whose files and process numbers are other ones.
    for (const char* space : {"/proc/self/ns/mnt", "/proc/self/ns/pid", "/proc/self/ns/user"}) {
        char link[64] = {};
        const ssize_t size = ::readlink(space, link, sizeof link - 1);
        if (size > 0) XXH3_64bits_update(&state, link, static_cast<std::size_t>(size));
        XXH3_64bits_update(&state, "", 1);
    }
    struct stat root {};
    if (::stat("/proc/self/root/", &root) == 0) {
        AddNumber(&state, root.st_dev);
        AddNumber(&state, root.st_ino);
    }
    for (std::string_view entry : keyed) {
        XXH3_64bits_update(&state, entry.data(), entry.size());
        XXH3_64bits_update(&state, "", 1);
    }
    char name[64];
    std::snprintf(name, sizeof name, "print-%016" PRIx64,
                  static_cast<std::uint64_t>(XXH3_64bits_digest(&state)));

    ServiceAddress address;
    address.folder = std::string(runtime) + "/tallyleaf";
    address.socket = address.folder + "/" + name + ".sock";
    address.lock = address.folder + "/" + name + ".lock";
    return address;
}

std::string PrivateFolderProblem(const std::string& folder, bool create) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT || !create) return folder + ": " + std::strerror(errno);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return folder + ": " + std::strerror(errno);
        if (::lstat(folder.c_str(), &status) != 0) return folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
    if (status.st_uid != ::geteuid()) return folder + " belongs to another user";
    if ((status.st_mode & 077) != 0) return folder + " may be entered by other users (its mode must be 0700)";
    return {};
}

}  // namespace tallyleaf::host::service
