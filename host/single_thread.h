// Whether this process runs one thread only: a fork must happen then, since
// a lock another thread holds at the fork stays held in the child for ever.
#pragma once

#include <chrono>

namespace tallyleaf::host {

bool SingleThreaded();

// Waits, up to `limit`, until the process is one thread again (threads
// pango starts to find fonts end on their own, soon after a print); true
// once it is.
bool WaitUntilSingleThreaded(std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace tallyleaf::host
