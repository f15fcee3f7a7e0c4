// Where the print service for this program and this environment listens.
// A service keeps what it warmed up (libraries, fonts, the definition's
// shaped texts) from the environment it was started in, so it serves only
// prints run with that same environment by the same user: the socket's name
// is a hash of the program file and of every environment variable but the
// few that only say where a shell has been.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyleaf::host::service {

struct ServiceAddress {
    std::string folder;  // $XDG_RUNTIME_DIR/tallyleaf, the user's own
    std::string socket;  // folder/print-<key>.sock
    std::string lock;    // folder/print-<key>.lock, held by the running service
};

// The address for the calling process, or nullopt when the environment
// names no runtime folder (XDG_RUNTIME_DIR unset or not absolute).
std::optional<ServiceAddress> ServiceAddressFor(char** environment);

// Whether the variable `entry` ("NAME=VALUE") takes part in the key: all do
// but PWD, OLDPWD, SHLVL, _ and TALLYLEAF_SERVICE (the switch itself).
bool KeysTheService(std::string_view entry);

// Why `folder` cannot hold the socket (empty when it can): it must be a
// folder of the effective user that no one else may enter. With `create`,
// a missing folder is made (0700) first.
std::string PrivateFolderProblem(const std::string& folder, bool create);

}  // namespace tallyleaf::host::service
