// The host's entry: what the tallyleaf program runs when it prints in its
// own process, and what the print service runs in each of its children.
#pragma once

namespace tallyleaf::host {

// main's work: parses the command line, runs the command, answers the
// exit status.
int RunHost(int argc, char** argv);

}  // namespace tallyleaf::host

// The same, by a name the launcher finds with dlsym.
extern "C" int tallyleaf_host_main(int argc, char** argv);
