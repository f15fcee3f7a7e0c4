// The print service (tallyleaf serve): a process that has printed once, so
// its libraries are loaded, its fonts found and its definition's texts
// shaped, and that runs each print handed to it in a child forked from that
// state, with the client's command line, environment, folder, streams,
// umask, nice value and limits. A print costs a fraction of a process of its own and
// does exactly what that process would.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tallyleaf::host::service {

// Runs the host's command line, as main would.
using HostMain = std::function<int(int argc, char** argv)>;

struct ServeOptions {
    std::chrono::seconds idleTimeout{600};  // 0: never
    bool detach = false;                    // return once ready, serving in the background
    std::string warmUpReport = "RentSummary";
    bool warmUp = true;
};

// Serves until SIGTERM, SIGINT or SIGHUP, or until idle for the timeout.
// The exit status of the command.
int Serve(const ServeOptions& options, const HostMain& host);

}  // namespace tallyleaf::host::service
