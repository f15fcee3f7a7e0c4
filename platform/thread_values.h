// ThreadValues: the store of one thread's PerThread values, shared by the
// two ways a thread finds its store (platform/thread_state.cpp, and
// platform/windows/thread_state.cpp in the DLL).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tallyleaf::platform {

class ThreadValues {
public:
    ThreadValues() = default;
    ThreadValues(const ThreadValues&) = delete;
    ThreadValues& operator=(const ThreadValues&) = delete;
    ~ThreadValues() { Clear(); }

    void* Find(std::size_t slot) const { return slot < values_.size() ? values_[slot].get() : nullptr; }
    void* Keep(std::size_t slot, std::shared_ptr<void> value);

    // Releases every value, the latest made first, until none is left.
    void Clear();

private:
    std::vector<std::shared_ptr<void>> values_;  // by slot
    std::vector<std::size_t> made_;              // slots in the order their values were made
};

}  // namespace tallyleaf::platform
