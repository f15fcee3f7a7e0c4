// Counting the process's threads in /proc.
#include "host/single_thread.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace tallyleaf::host {

// Counts the entries of /proc/self/task, one for each thread, and can poll that count until it is
// one or the time is up; a failed listing counts as not single-threaded.
bool SingleThreaded() {
    std::error_code error;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++threads;
    return !error && threads == 1;
}

bool WaitUntilSingleThreaded(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!SingleThreaded()) {
        // Tested after a count, so even a zero limit looks once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tallyleaf::host
