// What a print client and the print service say to each other over their
// socket. The client sends one request: its command line, environment,
// umask, nice value and resource limits, with its working folder and standard streams
// as descriptors; the service answers when the print has started (with the
// process that runs it, so the client can pass on signals) and again when
// it has ended (its exit status, or the signal that ended it). Both ends are
// the same program on the same machine, so numbers go in its own byte order.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace tallyleaf::host::service {

struct ResourceLimit {
    std::uint32_t resource = 0;
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

struct PrintRequest {
    std::vector<std::string> arguments;    // argv, the program's name first
    std::vector<std::string> environment;  // "NAME=VALUE"
    std::uint32_t umask = 022;
    std::int32_t niceness = 0;         // -20 to 19
    std::uint64_t ignoredSignals = 0;  // bit N-1 for signal N the client ignores
    std::vector<ResourceLimit> limits;
};

// A request as the service received it, with the client's descriptors:
// its working folder, and stdin, stdout and stderr (closed ones are -1).
struct ReceivedRequest {
    PrintRequest request;
    platform::FileDescriptor folder;
    std::array<platform::FileDescriptor, 3> streams;
};

// Sends `request` with the descriptor of the working folder and the
// standard streams that are open. False when the socket failed.
bool SendRequest(int socket, const PrintRequest& request, int folder, const std::array<int, 3>& streams);

// The request read from `socket`; nullopt for a broken or oversized one.
std::optional<ReceivedRequest> ReceiveRequest(int socket);

struct Answer {
    enum class Kind : std::uint32_t {
        Started = 1,    // value: the process that runs the print
        Exited = 2,     // value: its exit status
        Signalled = 3,  // value: the signal that ended it
        Refused = 4,    // value: 0; nothing was started, the client prints itself
    };
    Kind kind = Kind::Refused;
    std::int32_t value = 0;
};

bool SendAnswer(int socket, const Answer& answer);

// The next answer; nullopt when the socket ended or broke.
std::optional<Answer> ReceiveAnswer(int socket);

// The resource limits a request carries, as this process has them.
std::vector<ResourceLimit> CurrentLimits();

// This process's nice value.
std::int32_t CurrentNiceness();

// The signals this process ignores (SIG_IGN), as in a request: a command
// started under nohup, or in the background by a script, ignores some, and
// so must its print.
std::uint64_t CurrentlyIgnoredSignals();

// The signals a request may say are ignored: 1 to 64 but SIGKILL and
// SIGSTOP, which cannot be.
bool IgnorableSignal(int signal);

}  // namespace tallyleaf::host::service
