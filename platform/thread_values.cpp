// ThreadValues, and the slot numbers of the module's PerThread objects.
#include "platform/thread_values.h"

#include <atomic>

#include "platform/thread_state.h"

namespace tallyleaf::platform {

void* ThreadValues::Keep(std::size_t slot, std::shared_ptr<void> value) {
    if (slot >= values_.size()) values_.resize(slot + 1);
    values_[slot] = std::move(value);
    made_.push_back(slot);
    return values_[slot].get();
}

void ThreadValues::Clear() {
    while (!made_.empty()) {
        const std::size_t slot = made_.back();
        made_.pop_back();
        // Out of the store first: its destructor may read the state, and
        // then finds (and makes) a value of its own, released in turn.
        std::shared_ptr<void> value = std::move(values_[slot]);
        value.reset();
    }
}

namespace thread_state_detail {

std::size_t NewSlot() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

}  // namespace thread_state_detail
}  // namespace tallyleaf::platform
